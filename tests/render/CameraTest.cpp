// Render textures (ownership, release once) and cameras drawing the canvas into them, plus the
// conversion between screen pixels and world units.
#include <gtest/gtest.h>

#include "platform/render/Camera.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "tests/render/RenderFixture.h"

namespace {

using namespace Engine;

class CameraTest : public KeloTest::CanvasTest {
protected:
    void TearDown() override {
        RenderTexture::ReleaseAll();
        CanvasTest::TearDown();
    }
    // A plain-coloured image of `size` canvas units centred at `centre`.
    GameObject& Block(const std::string& name, GameObject& parent, glm::vec2 centre, glm::vec2 size, glm::vec4 colour) {
        auto& go = Box(name, parent, centre, size);
        go.AddComponent<Image>().SetColor(colour);
        return go;
    }
    static const uint8_t* Pixel(const RenderTexture& rt, int x, int y) {
        return rt.View().rgba + (size_t(y) * size_t(rt.width()) + size_t(x)) * 4;
    }
};

TEST_F(CameraTest, ReleasingTwiceOrADeadTextureDoesNothing) {
    const size_t before = RenderTexture::LiveCount();
    auto rt = RenderTexture::Create(4, 3);
    Ref<Texture2D> colour = rt->texture();
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->Width(), 4);
    EXPECT_EQ(RenderTexture::LiveCount(), before + 1);
    Ref<RenderTexture> copy = rt;
    RenderTexture::Release(rt);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(colour);  // a raw image showing it shows nothing now
    RenderTexture::Release(copy);
    RenderTexture::ReleaseTemporary(nullptr);
    EXPECT_EQ(RenderTexture::LiveCount(), before);
}

TEST_F(CameraTest, SizesAreClampedIntoRange) {
    struct Case { int w, h, ew, eh; };
    const Case cases[] = {{0, 0, 1, 1}, {-5, 7, 1, 7}, {9000, 2, RenderTexture::kMaxSide, 2}};
    for (const Case& c : cases) {
        auto rt = RenderTexture::Create(c.w, c.h);
        EXPECT_EQ(rt->width(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(rt->height(), c.eh) << c.w << "x" << c.h;
    }
}

TEST_F(CameraTest, RendersTheCanvasIntoATextureARawImageShows) {
    // Screen 400 x 200; a red block on the left half, a blue one on the right, drawn at half size.
    Block("Red", *canvasObject, {-100, 0}, {200, 200}, {1, 0, 0, 1});
    auto& right = Block("Blue", *canvasObject, {100, 0}, {200, 200}, {0, 0, 1, 1});
    auto& camObject = GameObject::Create("Cam");
    auto& cam = camObject.AddComponent<Camera>();
    cam.backgroundColor = {0, 1, 0, 1};
    cam.targetTexture = RenderTexture::Create(200, 100);
    ASSERT_TRUE(cam.Render());
    struct Case { int x, y; uint8_t r, g, b; };
    const Case all[] = {{10, 50, 255, 0, 0}, {190, 50, 0, 0, 255}};
    for (const Case& c : all) {
        const uint8_t* p = Pixel(*cam.targetTexture, c.x, c.y);
        EXPECT_EQ(p[0], c.r) << c.x;
        EXPECT_EQ(p[1], c.g) << c.x;
        EXPECT_EQ(p[2], c.b) << c.x;
    }

    // Only the blue sub-tree: the left half keeps the background.
    cam.SetRoot(&right);
    ASSERT_TRUE(cam.Render());
    EXPECT_EQ(Pixel(*cam.targetTexture, 10, 50)[1], 255);
    EXPECT_EQ(Pixel(*cam.targetTexture, 190, 50)[2], 255);
    // The sub-tree gone: nothing of the canvas, not all of it.
    Engine::DestroyImmediate(&right);
    ASSERT_TRUE(cam.Render());
    EXPECT_EQ(Pixel(*cam.targetTexture, 190, 50)[1], 255);

    // The texture shown by a raw image on the canvas: the draw list reads its pixels.
    auto& shown = Box("Shown", *canvasObject, {0, 0}, {50, 50});
    auto& raw = shown.AddComponent<RawImage>();
    raw.SetTexture(cam.targetTexture->texture());
    EXPECT_EQ(raw.mainTexture().rgba, cam.targetTexture->View().rgba);

    // No target: nothing drawn.
    RenderTexture::Release(cam.targetTexture);
    EXPECT_FALSE(cam.Render());
}

TEST_F(CameraTest, ScreenAndWorldPointsThroughTheCameraAndWithout) {
    // Screen 400 x 200, orthographic size 5: 10 world units over 200 pixels, centre at (3, -2).
    auto& camObject = GameObject::Create("Cam");
    camObject.tag = "MainCamera";
    auto& cam = camObject.AddComponent<Camera>();
    camObject.transform().SetPosition({3, -2, -10});
    EXPECT_EQ(Camera::main(), &cam);
    struct Case { glm::vec3 screen, world; };
    const Case cases[] = {
        {{200, 100, 10}, {3, -2, 0}},
        {{0, 0, 10}, {-7, -7, 0}},
        {{400, 200, 10}, {13, 3, 0}},
        {{220, 80, 10}, {4, -3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "," << c.screen.y);
        glm::vec3 w = cam.ScreenToWorldPoint(c.screen);
        EXPECT_NEAR(w.x, c.world.x, 1e-4);
        EXPECT_NEAR(w.y, c.world.y, 1e-4);
        EXPECT_NEAR(w.z, c.world.z, 1e-4);
        glm::vec3 back = cam.WorldToScreenPoint(w);
        EXPECT_NEAR(back.x, c.screen.x, 1e-3);
        EXPECT_NEAR(back.y, c.screen.y, 1e-3);
    }
    // An overlay canvas has no camera: one to one.
    EXPECT_EQ(ScreenToWorldPoint(nullptr, {12, 34, 0}), glm::vec3(12, 34, 0));
    EXPECT_EQ(WorldToScreenPoint(nullptr, {12, 34, 0}), glm::vec3(12, 34, 0));
    camObject.tag = "Untagged";
    EXPECT_EQ(Camera::main(), nullptr);
}

}  // namespace
