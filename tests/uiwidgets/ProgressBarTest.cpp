// The progress bar's vertex list for every fill method and origin, from a 100 x 100 pixel
// sprite at 100 pixels per unit over its whole texture: the bar is the unit square and each
// texture coordinate equals its position, so every case checks both.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Sprite.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "tests/support/EngineFixture.h"
#include "ui/ProgressBar.h"

namespace {

using Kelo::ProgressBar;
using Quad = std::vector<glm::vec2>;  // the corners 0..3 of each quad, one after the other

class ProgressBarTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        texture = std::make_unique<Engine::Texture2D>("bar", 100, 100, std::vector<uint8_t>(100 * 100 * 4, 255));
        sprite = std::make_unique<Engine::Sprite>("bar", Engine::Ref<Engine::Texture2D>(texture.get()), glm::vec4(0, 0, 100, 100));
    }
    ProgressBar& NewBar() {
        auto& go = Engine::GameObject::Create("Bar");
        go.AddComponent<Engine::RectTransform>();
        auto& bar = go.AddComponent<ProgressBar>();
        bar.SetSprite(Engine::Ref<Engine::Sprite>(sprite.get()));
        Step();  // started: the mesh exists from here on
        return bar;
    }
    std::unique_ptr<Engine::Texture2D> texture;
    std::unique_ptr<Engine::Sprite> sprite;
};

void ExpectMesh(const Kelo::WidgetMesh& m, const Quad& corners) {
    ASSERT_EQ(m.vertices.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(m.vertices[i].position.x, corners[i].x, 1e-5);
        EXPECT_NEAR(m.vertices[i].position.y, corners[i].y, 1e-5);
        EXPECT_EQ(m.vertices[i].position.z, 0.0f);
        EXPECT_NEAR(m.vertices[i].uv.x, corners[i].x, 1e-5);
        EXPECT_NEAR(m.vertices[i].uv.y, corners[i].y, 1e-5);
    }
    std::vector<int32_t> tris;
    for (int32_t n = 0; n < int32_t(corners.size()); n += 4) tris.insert(tris.end(), {n, n + 1, n + 2, n + 2, n + 3, n});
    EXPECT_EQ(m.triangles, tris);
}

const float kSliver = std::tan(0.0005f * 1.5707964f);

TEST_F(ProgressBarTest, FillAmountsToVertices) {
    struct Case {
        int method, origin;
        bool clockwise;
        float fill;
        Quad corners;
    };
    const Case kCases[] = {
        {0, 0, true, 0.25f, {{0, 0}, {0, 1}, {0.25f, 1}, {0.25f, 0}}},         // from the left
        {0, 1, true, 0.25f, {{0.75f, 0}, {0.75f, 1}, {1, 1}, {1, 0}}},         // from the right
        {0, 2, true, 0.25f, {{0, 0}, {0, 1}, {0.25f, 1}, {0.25f, 0}}},         // any other origin: the left
        {1, 0, true, 0.5f, {{0, 0}, {0, 0.5f}, {1, 0.5f}, {1, 0}}},            // from the bottom
        {1, 1, true, 0.5f, {{0, 0.5f}, {0, 1}, {1, 1}, {1, 0.5f}}},            // from the top
        {0, 0, true, 0.00002f, {{0, 0}, {0, 1}, {0.00002f, 1}, {0.00002f, 0}}}, // a sliver
        {4, 0, true, 0.00002f, {}},                                             // radial cuts below 0.001 are empty
        {0, 0, true, 0.000005f, {}},                                            // an empty bar
        {4, 0, true, 0.25f, {{0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}},     // the bottom-left quarter, whole
        {4, 0, true, 0.125f, {{0, 0}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0}}},       // half of it, touching the bottom
        {4, 0, true, 0.5f, {{0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}, {0, 0.5f}, {0, 1}, {0.5f, 1}, {0.5f, 0.5f}}},
        {4, 0, false, 0.25f, {{0.5f, 0}, {0.5f, 0.5f}, {1, 0.5f}, {1, 0}}},    // anticlockwise: the bottom-right one
        {2, 0, true, 1, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},                      // full: the plain quad
        {2, 0, false, 0.9995f, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},               // above 0.999 uninverted: whole
        {2, 0, true, 0.9995f, {{0, 0}, {0, 1}, {1, 1}, {1, kSliver}}},          // inverted: very slightly open
        {2, 0, true, 0.5f, {{0, 0}, {0, 1}, {1, 1}, {1, 1}}},                   // half a right angle from the pivot
        {3, 0, true, 0.5f, {{0, 0}, {0, 1}, {0.5f, 1}, {0.5f, 0}}},             // the left half
        {3, 1, true, 0.5f, {{0, 0.5f}, {0, 1}, {1, 1}, {1, 0.5f}}},             // the top half
        {7, 0, true, 0.5f, {}},                                                 // an unknown method below 1
        {7, 0, true, 1, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},                      // ... and at 1
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " origin " << c.origin << " clockwise " << c.clockwise
                                        << " fill " << c.fill);
        auto& bar = NewBar();
        bar.SetFillMethod(c.method);
        bar.SetFillOrigin(c.origin);
        bar.SetFillClockwise(c.clockwise);
        bar.SetFillAmount(c.fill);
        bar.SetBarDirty();
        ExpectMesh(bar.meshData(), c.corners);
    }
}

// Origins outside 0..3 (negative too) draw as their value reduced into range.
TEST_F(ProgressBarTest, RadialOriginsOutOfRangeAreReduced) {
    struct Case { int method, origin, same; };
    for (const Case& c : {Case{4, 5, 1}, Case{4, -1, 3}, Case{3, -2, 2}, Case{2, 6, 2}, Case{4, -8, 0}}) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.origin);
        auto& a = NewBar();
        auto& b = NewBar();
        for (auto [bar, origin] : {std::pair{&a, c.origin}, std::pair{&b, c.same}}) {
            bar->SetFillMethod(c.method);
            bar->SetFillOrigin(origin);
            bar->SetFillAmount(0.3f);
            bar->SetBarDirty();
        }
        ASSERT_FALSE(b.meshData().vertices.empty());
        ASSERT_EQ(a.meshData().vertices.size(), b.meshData().vertices.size());
        for (size_t i = 0; i < a.meshData().vertices.size(); ++i) EXPECT_EQ(a.meshData().vertices[i].position, b.meshData().vertices[i].position);
    }
}

TEST_F(ProgressBarTest, SettersRebuildOnlyOnChange) {
    auto& bar = NewBar();
    bar.SetFillAmount(1.5f);
    EXPECT_EQ(bar.fillAmount(), 1.0f);
    bar.SetFillAmount(std::nanf(""));  // ignored
    EXPECT_EQ(bar.fillAmount(), 1.0f);
    bar.SetFillAmount(-3);
    EXPECT_EQ(bar.fillAmount(), 0.0f);
    EXPECT_TRUE(bar.meshData().vertices.empty());

    bar.SetFillMethod(3);
    bar.SetFillOrigin(3);
    bar.SetFillMethod(3);  // the same method keeps the origin
    EXPECT_EQ(bar.fillOrigin(), 3);
    bar.SetFillMethod(4);  // a different one resets it
    EXPECT_EQ(bar.fillOrigin(), 0);

    bar.SetFillMethod(0);
    bar.SetFillAmount(0.5f);
    bar.SetBarColor({1, 0.5f, 0, 2});
    ASSERT_EQ(bar.meshData().vertices.size(), 4u);
    EXPECT_EQ(bar.meshData().vertices[0].color, Kelo::Color32(255, 128, 0, 255));
}

TEST_F(ProgressBarTest, BeforeStartNothingIsBuiltAndBarsDoNotShareState) {
    auto& go = Engine::GameObject::Create("Bar");
    go.AddComponent<Engine::RectTransform>();
    auto& early = go.AddComponent<ProgressBar>();
    early.SetSprite(Engine::Ref<Engine::Sprite>(sprite.get()));
    early.SetFillAmount(0.5f);
    EXPECT_FALSE(early.started());
    EXPECT_TRUE(early.meshData().vertices.empty());
    Step();
    ExpectMesh(early.meshData(), {{0, 0}, {0, 1}, {0.5f, 1}, {0.5f, 0}});

    auto& other = NewBar();
    other.SetFillMethod(4);
    other.SetFillAmount(0.125f);
    // the first bar's mesh is its own, though the corner scratch is shared
    ExpectMesh(early.meshData(), {{0, 0}, {0, 1}, {0.5f, 1}, {0.5f, 0}});

    // a sprite with no pixels per unit counts as none: degenerate quads at the origin
    Engine::Sprite flat("flat", Engine::Ref<Engine::Texture2D>(texture.get()), glm::vec4(0, 0, 100, 100), {0.5f, 0.5f}, {}, 0);
    other.SetSprite(Engine::Ref<Engine::Sprite>(&flat));
    other.SetFillMethod(0);
    other.SetFillAmount(1);
    other.SetBarDirty();
    ExpectMesh(other.meshData(), {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    EXPECT_EQ(other.mainTexture().rgba, nullptr);
    other.SetSprite({});
}

// A bar walked through fills (more quads, fewer, none, back) and colours holds exactly the mesh
// a bar built once at that fill holds: the storage it rewrites in place keeps nothing stale.
TEST_F(ProgressBarTest, RebuildingInPlaceMatchesABarBuiltFresh) {
    struct StepCase {
        float fill;
        Engine::Color color;
    };
    const StepCase steps[] = {{0.9f, {1, 1, 1, 1}}, {0.3f, {1, 1, 1, 1}}, {0.6f, {0.2f, 0.4f, 0.6f, 1}},
                              {0.05f, {0.2f, 0.4f, 0.6f, 1}}, {0.000001f, {1, 0, 0, 1}}, {0.8f, {1, 0, 0, 1}},
                              {1, {0, 1, 0, 0.5f}}, {0.45f, {0, 1, 0, 0.5f}}, {0.7f, {1, 1, 1, 1}}};
    for (int method = 0; method <= 4; ++method)
        for (int origin = 0; origin < 4; ++origin)
            for (bool clockwise : {true, false}) {
                SCOPED_TRACE("method " + std::to_string(method) + " origin " + std::to_string(origin) +
                             (clockwise ? " clockwise" : " anticlockwise"));
                auto& walked = NewBar();
                walked.SetFillMethod(method);
                walked.SetFillOrigin(origin);
                walked.SetFillClockwise(clockwise);
                for (const auto& st : steps) {
                    SCOPED_TRACE(st.fill);
                    walked.SetBarColor(st.color);
                    walked.SetFillAmount(st.fill);
                    auto& fresh = NewBar();
                    fresh.SetFillMethod(method);
                    fresh.SetFillOrigin(origin);
                    fresh.SetFillClockwise(clockwise);
                    fresh.SetBarColor(st.color);
                    fresh.SetFillAmount(st.fill);
                    const auto& a = walked.meshData();
                    const auto& b = fresh.meshData();
                    ASSERT_EQ(a.vertices.size(), b.vertices.size());
                    for (size_t i = 0; i < a.vertices.size(); ++i) {
                        EXPECT_EQ(a.vertices[i].position, b.vertices[i].position) << i;
                        EXPECT_EQ(a.vertices[i].uv, b.vertices[i].uv) << i;
                        EXPECT_EQ(a.vertices[i].color, b.vertices[i].color) << i;
                    }
                    EXPECT_EQ(a.triangles, b.triangles);
                    Engine::Destroy(&fresh.gameObject());
                }
            }
}

}  // namespace
