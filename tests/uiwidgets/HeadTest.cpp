// The avatar's shapes: positions, texture coordinates and triangles for each head type.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Transform.h"
#include "platform/physics2d/PolygonCollider2D.h"
#include "tests/support/EngineFixture.h"
#include "ui/Head.h"

namespace {

using Kelo::Head;
using HT = Head::HeadType;

// Tests choose a head's type, centre and factor and then call BuildShape with a size and pivot,
// which fills a mesh without any frame. The textures are held by pointer so that they keep their
// addresses when the vector grows, since heads refer to them by address.
class HeadTest : public KeloTest::EngineTest {
protected:
    // Only the size of the texture matters to the shapes. The pixels are a uniform fill of four
    // bytes each.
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
    // These are the rectangle's shares of the picture's width and height. The centre position is
    // counted from the top left while v runs upwards, so a centre of (0, 0) becomes u 0, v 1. The
    // rectangle then reaches from about -0.082 to 0.082 in u and from 0.981 to 1.019 in v, without
    // being cut to the picture.
    const float bu = 100.0f / 613, bv = 50.0f / 1334;
    // The order is bottom left, top left, top right, bottom right, and the index list checked
    // below relies on it.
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
    // Half the picture's width gives u 0.5. The 300 is counted downwards, so v is 1 - 300/1334,
    // about 0.775.
    head.SetCenterPosition({306.5f, 300});
    Kelo::WidgetMesh m;
    head.BuildShape(m, 200, 200, {0.5f, 0.5f});
    // Vertex 0 is the centre and vertices 1 to 30 are the rim.
    ASSERT_EQ(m.vertices.size(), 31u);
    EXPECT_NEAR(m.vertices[0].uv.x, 0.5f, 1e-6);
    EXPECT_NEAR(m.vertices[0].uv.y, 1 - 300.0f / 1334, 1e-6);
    EXPECT_NEAR(m.vertices[1].position.x, 100, 1e-4);  // radius W x pivot
    // The radius of 100 is divided by the picture's width, giving 0.5 + 0.163 = 0.663 at the rim's
    // rightmost vertex.
    EXPECT_NEAR(m.vertices[1].uv.x, 0.5f + 100.0f / 613, 1e-6);
    for (int k = 0; k < 30; ++k) EXPECT_NEAR(glm::length(glm::vec2(m.vertices[k + 1].position)), 100, 1e-3) << k;
    ASSERT_EQ(m.triangles.size(), 90u);
    // Triangle k joins rim vertex k, the centre and the next rim vertex. The last one closes the
    // circle by going back to vertex 1 instead of a vertex 31.
    EXPECT_EQ(std::vector<int32_t>(m.triangles.begin(), m.triangles.begin() + 3), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(std::vector<int32_t>(m.triangles.end() - 3, m.triangles.end()), (std::vector<int32_t>{30, 0, 1}));
    // the radius follows the pivot, as authored scenes expect
    head.BuildShape(m, 200, 200, {0.25f, 0.5f});
    EXPECT_NEAR(m.vertices[1].position.x, 50, 1e-4);
}

// A texture of half the origin size: the Rect crop keeps its texture extent, the Circle's doubles.
TEST_F(HeadTest, TextureSmallerThanTheOriginSize) {
    struct Case { HT type; float extentFull, extentHalf; };
    // A 100-wide shape covers 100/600 of the full texture. On the 300-wide one the circle divides
    // by the real width, 100/300 = 200/600, while the rectangle still divides by the origin size.
    for (const Case& c : {Case{HT::Rect, 100.0f / 600, 100.0f / 600}, Case{HT::Circle, 100.0f / 600, 200.0f / 600}}) {
        SCOPED_TRACE(Head::HeadTypeName(c.type));
        for (auto [tw, expected] : {std::pair{600, c.extentFull}, std::pair{300, c.extentHalf}}) {
            auto& head = NewHead(tw, 2 * tw);
            head.SetTextureOriginSize({600, 1200});
            head.SetHeadType(c.type);
            Kelo::WidgetMesh m;
            head.BuildShape(m, 100, 100, {0.5f, 0.5f});
            float minU = 1e9f, maxU = -1e9f;
            // The rim vertices are 12 degrees apart starting at 0, so one lies at exactly 180
            // degrees and the extent is the full diameter.
            for (auto& v : m.vertices) minU = std::min(minU, v.uv.x), maxU = std::max(maxU, v.uv.x);
            EXPECT_NEAR(maxU - minU, expected, 1e-5) << tw;
        }
    }
}

TEST_F(HeadTest, ParallelogramFullAndPolygon) {
    auto& head = NewHead(613, 1334);
    head.SetCenterPosition({306.5f, 667});
    // A factor of 2 makes the shape take in twice as much of the picture in each direction, while
    // its positions stay as they are.
    head.SetFactor(2);
    Kelo::WidgetMesh m;
    head.SetHeadType(HT::Parallelogram);
    EXPECT_EQ(head.GetHeadTypeString(), "Parallelogram");
    head.BuildShape(m, 100, 50, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 4u);
    // The slant moves the top left corner right by 20 and the bottom right corner left by 20; the
    // other two corners are not checked here.
    EXPECT_NEAR(m.vertices[1].position.x, -50 + 20, 1e-4);
    EXPECT_NEAR(m.vertices[3].position.x, 50 - 20, 1e-4);
    // This is the doubled width share, about 0.326. The slant adds 20/613 and not 40/613, so
    // vertex 1 lands at 0.5 - 0.163 + 0.033, about 0.37.
    const float bu = 2 * 100.0f / 613;
    EXPECT_NEAR(m.vertices[1].uv.x, 0.5f - bu / 2 + 20.0f / 613, 1e-5);  // the slant ignores the zoom
    EXPECT_NEAR(m.vertices[3].uv.x, 0.5f + bu / 2 - 20.0f / 613, 1e-5);

    // The centre and factor set above are still in place, and Full has to ignore both.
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
    // A saved point is an offset from the centre, scaled by the factor: (10, 10) adds 20/613 to u
    // and 20/1334 to v.
    EXPECT_NEAR(m.vertices[2].uv.x, 0.5f + 2 * 10.0f / 613, 1e-6);
    EXPECT_NEAR(m.vertices[2].uv.y, 0.5f + 2 * 10.0f / 1334, 1e-5);
}

TEST_F(HeadTest, NoTextureDrawsNothingAndAZeroOriginSizeUsesTheTexture) {
    auto& head = NewHead(200, 400);
    // Each side falls back separately: the zero width to 200 and the NaN height to 400. The centre
    // (100, 100) is then u 0.5 and v 1 - 100/400 = 0.75.
    head.SetTextureOriginSize({0, std::nanf("")});
    head.SetCenterPosition({100, 100});
    Kelo::WidgetMesh m;
    head.BuildShape(m, 10, 10, {0.5f, 0.5f});
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_NEAR(m.vertices[0].uv.x, 0.5f - 10.0f / 200 / 2, 1e-6);
    EXPECT_NEAR(m.vertices[0].uv.y, 0.75f - 10.0f / 400 / 2, 1e-6);
    for (auto& v : m.vertices) EXPECT_TRUE(std::isfinite(v.uv.x) && std::isfinite(v.uv.y));
    head.SetTexture({});
    // The same mesh is passed again with its four vertices still inside, so an empty result shows
    // that BuildShape clears what it is given.
    head.BuildShape(m, 10, 10, {0.5f, 0.5f});
    EXPECT_TRUE(m.vertices.empty());
}

// Twice the area covered by the saved triangles (each counted positive).
double SavedArea2(const Head& head) {
    const auto& v = head.polygonVerts();
    const auto& t = head.polygonTris();
    double sum = 0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        glm::vec2 a = v[size_t(t[i])], b = v[size_t(t[i + 1])], c = v[size_t(t[i + 2])];
        sum += std::abs(double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x));
    }
    return sum;
}

TEST_F(HeadTest, SavePolygonTriangulatesTheColliderInLocalSpace) {
    struct Case {
        const char* name;
        std::vector<glm::vec2> outline;
        double area2;  // 0: refused
        const char* error;
    };
    // The square is 20 x 20, doubled to 800. The L is 200 + 100 = 300, doubled to 600. The bow
    // tie's sides cross and the last outline is a straight line, so neither can be cut into
    // triangles.
    const Case cases[] = {
        {"square", {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}, 800, nullptr},
        {"concave L, clockwise", {{0, 0}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}}, 600, nullptr},
        {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0, "cross"},
        {"no area", {{0, 0}, {5, 0}, {10, 0}}, 0, "SavePolygon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& head = NewHead(64, 64);
        // moved, scaled and turned: the saved points come back in the graphic's own space
        head.transform().SetLocalPosition({300, -40, 0});
        head.transform().SetLocalScale({2, 3, 1});
        head.transform().SetLocalRotation(glm::angleAxis(0.7f, glm::vec3(0, 0, 1)));
        auto& collider = head.gameObject().AddComponent<Engine::PolygonCollider2D>();
        // The collider accepts every outline, the bad ones included, so a refusal can only come
        // from SavePolygon.
        ASSERT_TRUE(collider.SetPoints(c.outline));
        // An earlier polygon is planted first. Success has to replace it, and failure has to leave
        // its three points and indices as they were.
        head.SetPolygon({{1, 2}, {3, 4}, {5, 7}}, {0, 1, 2});
        auto r = head.SavePolygon();
        if (!c.error) {
            ASSERT_TRUE(r) << r.Error();
            ASSERT_EQ(head.polygonVerts().size(), c.outline.size());
            for (size_t i = 0; i < c.outline.size(); ++i) {
                EXPECT_NEAR(head.polygonVerts()[i].x, c.outline[i].x, 1e-3) << i;
                EXPECT_NEAR(head.polygonVerts()[i].y, c.outline[i].y, 1e-3) << i;
            }
            // Cutting up a simple outline of n points takes n - 2 triangles: 6 indices for the
            // square and 12 for the L.
            EXPECT_EQ(head.polygonTris().size(), 3 * (c.outline.size() - 2));
            // The count alone would not notice a triangle flipped across the notch of the L, but
            // counted as positive it would push the sum above 600.
            EXPECT_NEAR(SavedArea2(head), c.area2, 1e-2);
            head.SetHeadType(HT::Polygon);
            Kelo::WidgetMesh m;
            head.BuildShape(m, 10, 10, {0.5f, 0.5f});
            EXPECT_EQ(m.vertices.size(), c.outline.size());
            EXPECT_EQ(m.triangles, head.polygonTris());
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.Error().find(c.error), std::string::npos) << r.Error();
            EXPECT_EQ(head.polygonVerts().size(), 3u);  // the saved polygon is kept
            EXPECT_EQ(head.polygonTris(), (std::vector<int32_t>{0, 1, 2}));
        }
    }
    // This head has no collider at all, which has its own error text.
    auto& bare = NewHead(64, 64);
    auto r = bare.SavePolygon();
    ASSERT_FALSE(r);
    EXPECT_NE(r.Error().find("no PolygonCollider2D"), std::string::npos) << r.Error();
}

TEST_F(HeadTest, MeshHeadRebuildsItsOwnMeshEachFrameAndCarriesTheTexture) {
    textures.push_back(std::make_unique<Engine::Texture2D>("a", 613, 1334, std::vector<uint8_t>(size_t(613) * 1334 * 4, 9)));
    textures.push_back(std::make_unique<Engine::Texture2D>("b", 100, 50, std::vector<uint8_t>(size_t(100) * 50 * 4, 9)));
    Engine::Ref<Engine::Texture2D> a(textures[0].get()), b(textures[1].get());
    auto& go = Engine::GameObject::Create("MeshHead");
    auto& rt = go.AddComponent<Engine::RectTransform>();
    // With the pivot in the middle, a width of 200 gives the circle a radius of 100.
    rt.SetSizeDelta({200, 200});
    auto& head = go.AddComponent<Kelo::MeshHead>();
    EXPECT_EQ(head.propertyBlockIfAny(), nullptr);  // made on first use
    head.SetHeadType(HT::Circle);
    head.SetCenterPosition({306.5f, 300});
    head.SetTextureDirty(a);
    // The block holds the texture straight after SetTextureDirty, before a frame has run.
    ASSERT_NE(head.propertyBlockIfAny(), nullptr);
    EXPECT_EQ(head.propertyBlockIfAny()->GetTexture("_MainTex").Get(), a.Get());
    Engine::Frame();

    struct Case {
        const char* step;
        Engine::Texture2D* texture;
        float rimU;  // u of the rim vertex at angle 0
    };
    // SetTexture marks nothing dirty: the scene mesh and the block follow at the next frame anyway
    const Case cases[] = {{"first frame", a.Get(), 0.5f + 100.0f / 613}, {"texture swapped", b.Get(), 0.5f + 100.0f / 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        if (c.texture == b.Get()) {
            head.SetTexture(b);
            Engine::Frame();
        }
        const auto& m = head.sceneMesh();
        ASSERT_EQ(m.vertices.size(), 31u);
        EXPECT_EQ(m.triangles.size(), 90u);
        EXPECT_NEAR(m.vertices[1].position.x, 100, 1e-4);
        EXPECT_NEAR(m.vertices[1].uv.x, c.rimU, 1e-5);
        EXPECT_NEAR(m.vertices[0].uv.y, 1 - 300.0f / 1334, 1e-5);
        EXPECT_EQ(head.propertyBlockIfAny()->GetTexture("_MainTex").Get(), c.texture);
    }
    head.SetTexture({});
    // UpdateShow is called directly in place of a frame and must drop the 31 vertices left from
    // the last case.
    head.UpdateShow(0);
    EXPECT_TRUE(head.sceneMesh().vertices.empty());
}

}  // namespace
