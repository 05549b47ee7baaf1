// Graphics fill their own meshes: simple, sliced and filled images, raw images; meshes are
// rebuilt when a field or the rectangle changes and read as plain numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/assets/Sprite.h"
#include "platform/assets/Texture2D.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;

namespace {

// Images are centred on the canvas, so a 100x50 one has local corners at (-50, -25) and (50, 25).
// The expected vertex positions below are all in these local units.
class Meshes : public KeloTest::UiTest {
protected:
    // An opaque white texture with four bytes per pixel. The sizes are widened before multiplying
    // so that the product is not computed in int. The caller owns the texture and must keep it
    // alive while a sprite or image made from its raw pointer is in use.
    std::unique_ptr<Texture2D> Texture(int w, int h) {
        return std::make_unique<Texture2D>("tex", w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 255));
    }
    Image& ImageOf(glm::vec2 size) { return Box("Image", *canvasObject, {0, 0}, size).AddComponent<Image>(); }
    // Collects the distinct x positions, so edges shared by neighbouring quads count once. This
    // relies on shared edges having exactly equal floats.
    static std::set<float> Xs(const UIMesh& m) {
        std::set<float> s;
        for (auto& v : m.vertices) s.insert(v.position.x);
        return s;
    }
    static std::set<float> Ys(const UIMesh& m) {
        std::set<float> s;
        for (auto& v : m.vertices) s.insert(v.position.y);
        return s;
    }
};

// The sprite is the right half of a 32x16 texture, so u runs from 16/32 = 0.5 to 1 while v covers
// the full height. The indices form two triangles that share the diagonal from vertex 0 to vertex
// 2.
TEST_F(Meshes, SimpleImageIsOneQuadWithTheSpritesUvs) {
    auto tex = Texture(32, 16);
    Sprite sprite("s", tex.get(), {16, 0, 16, 16});
    auto& img = ImageOf({100, 50});
    img.SetSprite(&sprite);
    img.SetColor({1, 0, 0, 1});
    UISystem::Update();
    const UIMesh& m = img.mesh();
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    // Bottom-left, top-left, top-right, bottom-right; v runs from the texture's top row.
    EXPECT_EQ(m.vertices[0], (UIVertex{{-50, -25, 0}, {1, 0, 0, 1}, {0.5f, 1}}));
    EXPECT_EQ(m.vertices[1], (UIVertex{{-50, 25, 0}, {1, 0, 0, 1}, {0.5f, 0}}));
    EXPECT_EQ(m.vertices[2], (UIVertex{{50, 25, 0}, {1, 0, 0, 1}, {1, 0}}));
    EXPECT_EQ(m.vertices[3], (UIVertex{{50, -25, 0}, {1, 0, 0, 1}, {1, 1}}));
    // The same address as the texture's own pixels: the image refers to them and makes no copy.
    EXPECT_EQ(img.mainTexture().rgba, tex->Pixels().data());
}

// `xs` and `ys` are the grid lines expected in the mesh, and `quads` is how many cells between
// them are filled.
struct SliceCase {
    const char* name;
    glm::vec2 size;
    bool fillCenter;
    size_t quads;
    std::set<float> xs, ys;
};

// Borders of 10 on a 100x60 image put lines at -50, -40, 40 and 50, which makes nine quads, or
// eight without the centre. In a 10x10 image the two borders need 20 units, so each shrinks to 5;
// they meet at 0, the middle vanishes and four corner quads remain.
TEST_F(Meshes, SlicedImageKeepsItsBordersAndStretchesTheCentre) {
    auto tex = Texture(30, 30);
    Sprite sprite("s", tex.get(), {0, 0, 30, 30}, {0.5f, 0.5f}, {10, 10, 10, 10});
    const SliceCase cases[] = {
        {"wide", {100, 60}, true, 9, {-50, -40, 40, 50}, {-30, -20, 20, 30}},
        {"hollow", {100, 60}, false, 8, {-50, -40, 40, 50}, {-30, -20, 20, 30}},
        {"smaller than its borders", {10, 10}, true, 4, {-5, 0, 5}, {-5, 0, 5}},
    };
    for (const auto& c : cases) {
        auto& img = ImageOf(c.size);
        img.SetSprite(&sprite);
        img.SetType(Image::Type::Sliced);
        img.SetFillCenter(c.fillCenter);
        UISystem::Update();
        EXPECT_EQ(img.mesh().vertices.size(), c.quads * 4) << c.name;
        EXPECT_EQ(Xs(img.mesh()), c.xs) << c.name;
        EXPECT_EQ(Ys(img.mesh()), c.ys) << c.name;
        // Switches the finished image off, since the next case builds a new one at the same spot.
        img.gameObject().SetActive(false);
    }
    // The corner quad's UVs cover exactly the border's pixels.
    auto& img = ImageOf({100, 60});
    img.SetSprite(&sprite);
    img.SetType(Image::Type::Sliced);
    UISystem::Update();
    // The first quad is the bottom-left corner, and vertex 1 of a quad is its top left. Ten of 30
    // pixels up from the bottom gives v = 1 - 1/3, because v counts from the top row.
    const UIVertex& topLeftOfFirst = img.mesh().vertices[1];
    EXPECT_NEAR(topLeftOfFirst.uv.y, 1 - 10.0f / 30, 1e-6);
    EXPECT_NEAR(img.mesh().vertices[2].uv.x, 10.0f / 30, 1e-6);
}

// `origin` picks the edge the fill grows from: 0 is left or bottom, 1 is right or top. `uMin` and
// `uMax` bound the part of the texture still shown.
struct FillCase {
    const char* name;
    Image::FillMethod method;
    int origin;
    float amount;
    glm::vec2 min, max;  // the filled quad in local units
    float uMin, uMax;
};

// A quarter of 100 units is 25, so filling from the right leaves x 25 to 50 with u 0.75 to 1: the
// picture is cut, not squeezed. Vertical fills leave u whole; a fifth of 50 is 10, so the top
// strip spans y 15 to 25.
TEST_F(Meshes, LinearFillsCutTheQuadAndItsUvs) {
    const FillCase cases[] = {
        {"left quarter", Image::FillMethod::Horizontal, 0, 0.25f, {-50, -25}, {-25, 25}, 0, 0.25f},
        {"right quarter", Image::FillMethod::Horizontal, 1, 0.25f, {25, -25}, {50, 25}, 0.75f, 1},
        {"bottom half", Image::FillMethod::Vertical, 0, 0.5f, {-50, -25}, {50, 0}, 0, 1},
        {"top fifth", Image::FillMethod::Vertical, 1, 0.2f, {-50, 15}, {50, 25}, 0, 1},
    };
    for (const auto& c : cases) {
        auto& img = ImageOf({100, 50});
        img.SetType(Image::Type::Filled);
        img.SetFillMethod(c.method);
        img.SetFillOrigin(c.origin);
        img.SetFillAmount(c.amount);
        UISystem::Update();
        const UIMesh& m = img.mesh();
        ASSERT_EQ(m.vertices.size(), 4u) << c.name;
        // Vertices 0 and 2 are opposite corners, so these two are enough to pin down the
        // rectangle.
        EXPECT_NEAR(m.vertices[0].position.x, c.min.x, 1e-4) << c.name;
        EXPECT_NEAR(m.vertices[0].position.y, c.min.y, 1e-4) << c.name;
        EXPECT_NEAR(m.vertices[2].position.x, c.max.x, 1e-4) << c.name;
        EXPECT_NEAR(m.vertices[2].position.y, c.max.y, 1e-4) << c.name;
        EXPECT_NEAR(m.vertices[0].uv.x, c.uMin, 1e-4) << c.name;
        EXPECT_NEAR(m.vertices[2].uv.x, c.uMax, 1e-4) << c.name;
        img.gameObject().SetActive(false);
    }
}

// A quarter of a full turn covers exactly one quadrant of the image. The bounds allow a small
// tolerance because the vertices come from computed angles.
TEST_F(Meshes, RadialFillSweepsFromItsOriginAndNothingAtZero) {
    auto& img = ImageOf({100, 50});
    img.SetType(Image::Type::Filled);
    img.SetFillMethod(Image::FillMethod::Radial360);
    img.SetFillOrigin(0);  // bottom, clockwise: the bottom-left quadrant first
    img.SetFillAmount(0.25f);
    UISystem::Update();
    const UIMesh& m = img.mesh();
    ASSERT_GT(m.indices.size(), 0u);
    // The bounds alone would also accept a mesh shrunk to the centre, so the furthest x is tracked
    // to show that the fill extends to the edge.
    float minX = 0;
    for (auto& v : m.vertices) {
        EXPECT_LE(v.position.x, 1e-3f);
        EXPECT_LE(v.position.y, 1e-3f);
        EXPECT_GE(v.position.x, -50 - 1e-3f);
        EXPECT_GE(v.position.y, -25 - 1e-3f);
        minX = std::min(minX, v.position.x);
    }
    EXPECT_NEAR(minX, -50, 1e-3);  // the sweep reached the left edge
    img.SetFillClockwise(false);    // now the bottom-right quadrant
    UISystem::Update();
    for (auto& v : img.mesh().vertices) EXPECT_GE(v.position.x, -1e-3f);
    img.SetFillAmount(0);
    UISystem::Update();
    // An amount of 0 yields no vertices at all instead of a quad with no area.
    EXPECT_TRUE(img.mesh().vertices.empty());
    img.SetFillAmount(7);  // clamped
    // The setter clamps straight away, so no update is needed before reading the amount.
    EXPECT_EQ(img.fillAmount(), 1);
}

// The UV rectangle is given from the bottom while the mesh's v counts from the top, so its lower
// edge 0.5 becomes 1 - 0.5 = 0.5 and its upper edge 1 becomes 0. These values are exact in binary,
// which allows plain equality.
TEST_F(Meshes, RawImageMapsItsUvRectAndMeshesFollowChanges) {
    auto tex = Texture(8, 8);
    auto& go = Box("Raw", *canvasObject, {0, 0}, {40, 20});
    auto& raw = go.AddComponent<RawImage>();
    raw.SetTexture(tex.get());
    raw.SetUvRect({0.25f, 0.5f, 0.5f, 0.5f});
    UISystem::Update();
    EXPECT_EQ(raw.mesh().vertices[0].uv, glm::vec2(0.25f, 0.5f));  // bottom-left
    EXPECT_EQ(raw.mesh().vertices[2].uv, glm::vec2(0.75f, 0.0f));  // top-right
    EXPECT_FALSE(raw.IsDirty());

    // A size change marks the graphic out of date; the next update rebuilds it.
    dynamic_cast<RectTransform*>(&go.transform())->SetSizeDelta({60, 20});
    EXPECT_TRUE(raw.IsDirty());
    // Until the update runs, the mesh keeps the old geometry: half of 40 is 20. Afterwards it is
    // half of 60.
    EXPECT_EQ(raw.mesh().vertices[2].position.x, 20);
    UISystem::Update();
    EXPECT_EQ(raw.mesh().vertices[2].position.x, 30);
    raw.SetColor({0, 1, 0, 1});
    UISystem::Update();
    EXPECT_EQ(raw.mesh().vertices[0].color, Color(0, 1, 0, 1));
    // A destroyed texture leaves a plain quad, never a dangling read.
    tex.reset();
    EXPECT_EQ(raw.mainTexture().rgba, nullptr);
}

}  // namespace
