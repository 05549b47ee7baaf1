// The avatar's shapes: positions, texture coordinates and triangles for each head type.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "tests/support/EngineFixture.h"
#include "ui/Head.h"

namespace {

using Kelo::Head;
using HT = Head::HeadType;

class HeadTest : public KeloTest::EngineTest {
protected:
    Head& NewHead(int tw, int th) {
        textures.push_back(std::make_unique<Engine::Texture2D>("pic", tw, th, std::vector<uint8_t>(size_t(tw) * th * 4, 200)));
        auto& go = Engine::GameObject::Create("Head");
        go.AddComponent<Engine::RectTransform>();
        auto& head = go.AddComponent<Head>();
        head.SetTexture(Engine::Ref<Engine::Texture2D>(textures.back().get()));
        return head;
    }
    std::vector<std::unique_ptr<Engine::Texture2D>> textures;
};

TEST_F(HeadTest, ADefaultHeadIsARectCentredOnThePicturesTopLeftCorner) {
    auto& head = NewHead(613, 1334);
    EXPECT_EQ(head.GetHeadTypeString(), "Rect");
    Kelo::WidgetMesh m;
    head.BuildShape(m, 100, 50, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 4u);
    const float bu = 100.0f / 613, bv = 50.0f / 1334;
    const glm::vec2 pos[4] = {{-50, -25}, {-50, 25}, {50, 25}, {50, -25}};
    const glm::vec2 uv[4] = {{-bu / 2, 1 - bv / 2}, {-bu / 2, 1 + bv / 2}, {bu / 2, 1 + bv / 2}, {bu / 2, 1 - bv / 2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(m.vertices[i].position.x, pos[i].x, 1e-4);
        EXPECT_NEAR(m.vertices[i].position.y, pos[i].y, 1e-4);
        EXPECT_NEAR(m.vertices[i].uv.x, uv[i].x, 1e-6);
        EXPECT_NEAR(m.vertices[i].uv.y, uv[i].y, 1e-6);
    }
    EXPECT_EQ(m.triangles, (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
}

TEST_F(HeadTest, CircleOfThirtyRimVertices) {
    auto& head = NewHead(613, 1334);
    head.SetHeadType(HT::Circle);
    head.SetCenterPosition({306.5f, 300});
    Kelo::WidgetMesh m;
    head.BuildShape(m, 200, 200, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 31u);
    EXPECT_NEAR(m.vertices[0].uv.x, 0.5f, 1e-6);
    EXPECT_NEAR(m.vertices[0].uv.y, 1 - 300.0f / 1334, 1e-6);
    EXPECT_NEAR(m.vertices[1].position.x, 100, 1e-4);  // radius W x pivot
    EXPECT_NEAR(m.vertices[1].uv.x, 0.5f + 100.0f / 613, 1e-6);
    for (int k = 0; k < 30; ++k) EXPECT_NEAR(glm::length(glm::vec2(m.vertices[k + 1].position)), 100, 1e-3) << k;
    ASSERT_EQ(m.triangles.size(), 90u);
    EXPECT_EQ(std::vector<int32_t>(m.triangles.begin(), m.triangles.begin() + 3), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(std::vector<int32_t>(m.triangles.end() - 3, m.triangles.end()), (std::vector<int32_t>{30, 0, 1}));
    // the radius follows the pivot, as authored scenes expect
    head.BuildShape(m, 200, 200, {0.25f, 0.5f});
    EXPECT_NEAR(m.vertices[1].position.x, 50, 1e-4);
}

// A texture of half the origin size: the Rect crop keeps its texture extent, the Circle's doubles.
TEST_F(HeadTest, TextureSmallerThanTheOriginSize) {
    struct Case { HT type; float extentFull, extentHalf; };
    for (const Case& c : {Case{HT::Rect, 100.0f / 600, 100.0f / 600}, Case{HT::Circle, 100.0f / 600, 200.0f / 600}}) {
        SCOPED_TRACE(Head::HeadTypeName(c.type));
        for (auto [tw, expected] : {std::pair{600, c.extentFull}, std::pair{300, c.extentHalf}}) {
            auto& head = NewHead(tw, 2 * tw);
            head.SetTextureOriginSize({600, 1200});
            head.SetHeadType(c.type);
            Kelo::WidgetMesh m;
            head.BuildShape(m, 100, 100, {0.5f, 0.5f});
            float minU = 1e9f, maxU = -1e9f;
            for (auto& v : m.vertices) minU = std::min(minU, v.uv.x), maxU = std::max(maxU, v.uv.x);
            EXPECT_NEAR(maxU - minU, expected, 1e-5) << tw;
        }
    }
}

TEST_F(HeadTest, ParallelogramFullAndPolygon) {
    auto& head = NewHead(613, 1334);
    head.SetCenterPosition({306.5f, 667});
    head.SetFactor(2);
    Kelo::WidgetMesh m;
    head.SetHeadType(HT::Parallelogram);
    EXPECT_EQ(head.GetHeadTypeString(), "Parallelogram");
    head.BuildShape(m, 100, 50, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_NEAR(m.vertices[1].position.x, -50 + 20, 1e-4);
    EXPECT_NEAR(m.vertices[3].position.x, 50 - 20, 1e-4);
    const float bu = 2 * 100.0f / 613;
    EXPECT_NEAR(m.vertices[1].uv.x, 0.5f - bu / 2 + 20.0f / 613, 1e-5);  // the slant ignores the zoom
    EXPECT_NEAR(m.vertices[3].uv.x, 0.5f + bu / 2 - 20.0f / 613, 1e-5);

    head.SetHeadType(HT::Full);
    head.BuildShape(m, 100, 50, {0.5f, 0.5f});
    const glm::vec2 full[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.vertices[i].uv, full[i]) << i;

    head.SetHeadType(HT::Polygon);
    EXPECT_TRUE(head.IsPolygon());
    head.BuildShape(m, 100, 50, {0.5f, 0.5f});
    EXPECT_EQ(m.vertices.size(), 4u);  // no saved polygon: the Rect shape
    // a triangle naming a vertex the list lacks is dropped; the others stay in order
    head.SetPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 1, 2, 2, 3, 0, 0, 3, 9, 1});
    head.BuildShape(m, 100, 50, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.triangles, (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_NEAR(m.vertices[2].uv.x, 0.5f + 2 * 10.0f / 613, 1e-6);
    EXPECT_NEAR(m.vertices[2].uv.y, 0.5f + 2 * 10.0f / 1334, 1e-5);
}

TEST_F(HeadTest, NoTextureDrawsNothingAndAZeroOriginSizeUsesTheTexture) {
    auto& head = NewHead(200, 400);
    head.SetTextureOriginSize({0, std::nanf("")});
    head.SetCenterPosition({100, 100});
    Kelo::WidgetMesh m;
    head.BuildShape(m, 10, 10, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_NEAR(m.vertices[0].uv.x, 0.5f - 10.0f / 200 / 2, 1e-6);
    EXPECT_NEAR(m.vertices[0].uv.y, 0.75f - 10.0f / 400 / 2, 1e-6);
    for (auto& v : m.vertices) EXPECT_TRUE(std::isfinite(v.uv.x) && std::isfinite(v.uv.y));
    head.SetTexture({});
    head.BuildShape(m, 10, 10, {0.5f, 0.5f});
    EXPECT_TRUE(m.vertices.empty());
}

}  // namespace
