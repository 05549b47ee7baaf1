// The blur passes: sizes after down-sampling, and pixel values of blurred checkerboards checked
// against sums of the kernel's weights worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "platform/render/Blur.h"
#include "platform/render/RenderTexture.h"
#include "ui/ShowScreenShot.h"

namespace {

using namespace Engine::Render;

// A checkerboard of 1-texel cells: white where x + y is even, black elsewhere, opaque.
std::vector<uint8_t> Checkerboard(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = ((x + y) % 2 == 0) ? 255 : 0;
            p[3] = 255;
        }
    return px;
}

uint8_t Red(const std::vector<uint8_t>& px, int w, int x, int y) { return px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }

TEST(BlurSizes, DownSampledSizesNeverFallBelowOne) {
    struct Case { int size, downSample, expected; };
    const Case cases[] = {
        {1080, 1, 540}, {1920, 1, 960}, {1920, 0, 1920}, {1000, 3, 125}, {3, 1, 1}, {2, 1, 1},
        {1, 1, 1},      {1, 5, 1},      {0, 0, 1},       {-4, 1, 1},     {5, -2, 5}, {7, 40, 1}, {8192, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " >> " << c.downSample);
        EXPECT_EQ(DownSampledSize(c.size, c.downSample), c.expected);
    }
}

TEST(BlurSizes, TheBlurredTextureHasTheDownSampledSizeAndNoTemporaryOutlivesIt) {
    struct Case { int w, h, downSample, iterations, ew, eh; };
    const Case cases[] = {
        {1080, 1920, 1, 2, 540, 960}, {1080, 1920, 1, 0, 540, 960}, {64, 48, 2, 3, 16, 12},
        {1, 1, 1, 2, 1, 1},           {3, 2, 4, 1, 1, 1},           {5, 1, 0, 1, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " down " << c.downSample << " iterations " << c.iterations);
        auto source = Engine::RenderTexture::Create(c.w, c.h);
        const size_t before = Engine::RenderTexture::LiveCount();
        auto blurred = Kelo::ShowScreenShot::Blur(*source, c.downSample, 2, c.iterations);
        ASSERT_TRUE(blurred);
        EXPECT_EQ(blurred->width(), c.ew);
        EXPECT_EQ(blurred->height(), c.eh);
        EXPECT_EQ(Engine::RenderTexture::LiveCount(), before + 1);
        Engine::RenderTexture::Release(blurred);
        Engine::RenderTexture::Release(source);
    }
}

TEST(BlurPasses, OneHorizontalPassOverACheckerboardGivesTheKernelsSums) {
    const int w = 8, h = 2;
    auto src = Checkerboard(w, h);
    std::vector<uint8_t> out(src.size(), 7);
    ASSERT_TRUE(RunBlurPass(BlurPass::Horizontal, {src.data(), w, h}, {out.data(), w, h}, 1));
    // Inside, a white texel keeps the even taps (0.324 + 2 * 0.0855 = 0.495 of 255 = 126.2) and a
    // black one gets the odd taps (2 * 0.232 + 2 * 0.0205 = 0.505, 128.8). At x = 0 the taps left of
    // the border read x = 0 (white): 0.0205 + 0.0855 + 0.232 + 0.324 + 0.0855 = 0.7475, 190.6.
    struct Case { int x, y, expected; };
    const Case cases[] = {{3, 1, 126}, {4, 0, 126}, {3, 0, 129}, {4, 1, 129}, {0, 0, 191}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(Red(out, w, c.x, c.y), c.expected);
        EXPECT_EQ(out[(size_t(c.y) * w + size_t(c.x)) * 4 + 3], 255);  // opaque stays opaque
    }
}

TEST(BlurPasses, AWholeBlurOfACheckerboardMeetsInTheMiddle) {
    const int w = 12, h = 12;
    auto source = Engine::RenderTexture::Create(w, h);
    auto board = Checkerboard(w, h);
    std::copy(board.begin(), board.end(), source->Target().rgba);
    // No down-sampling, spread 1, one iteration: along x as above (126 / 129), then along y the
    // same weights over a column alternating 126 and 129: white 0.495 * 126 + 0.505 * 129 = 127.5
    // (128), black 0.495 * 129 + 0.505 * 126 = 127.49 (127).
    auto blurred = Kelo::ShowScreenShot::Blur(*source, 0, 1, 1);
    ASSERT_TRUE(blurred);
    std::vector<uint8_t> px(blurred->View().rgba, blurred->View().rgba + size_t(w) * h * 4);
    EXPECT_EQ(Red(px, w, 6, 6), 128);
    EXPECT_EQ(Red(px, w, 5, 6), 127);
    EXPECT_EQ(Red(px, w, 4, 5), 127);

    // Down-sampled once, each texel averages a 2 x 2 block: 127.5, rounded to 128; with no
    // iterations that copy is the result.
    auto halved = Kelo::ShowScreenShot::Blur(*source, 1, 2, 0);
    ASSERT_EQ(halved->width(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(halved->View().rgba[(size_t(y) * 6 + size_t(x)) * 4], 128) << x << "," << y;
    Engine::RenderTexture::ReleaseAll();
}

TEST(BlurPasses, MismatchedOrEmptyPicturesAreRefused) {
    std::vector<uint8_t> a(4 * 4 * 4, 0), b(2 * 2 * 4, 0);
    EXPECT_FALSE(RunBlurPass(BlurPass::Horizontal, {a.data(), 4, 4}, {b.data(), 2, 2}, 1));
    EXPECT_FALSE(RunBlurPass(BlurPass::Vertical, {nullptr, 0, 0}, {b.data(), 2, 2}, 1));
    EXPECT_FALSE(RunBlurPass(BlurPass::DownSample, {a.data(), 4, 4}, {b.data(), 0, 2}, 1));
    EXPECT_TRUE(RunBlurPass(BlurPass::DownSample, {a.data(), 4, 4}, {b.data(), 2, 2}, 1));
}

}  // namespace
