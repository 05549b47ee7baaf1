// The runner as a device would present it: the demo screen early in the run, the simulated
// screen's options (size, safe area, orientation) as the scripts read them, bad option values,
// and the live window on a virtual display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/render/RgbaImage.h"
#include "tests/support/EngineFixture.h"

namespace {

#if defined(KELO_HOST_EXE)
struct HostResult {
    int code = -1;
    std::string output;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs kelo-host on the demo with `args`; bounded by --frames in every call and by `timeout`.
HostResult Host(const KeloTest::TempDir& dir, const std::string& args, const std::string& prefix = {}) {
    const std::string log = (dir / "log.txt").string();
    std::string cmd = prefix + "timeout 120 " + Quote(KELO_HOST_EXE) + " --package " + Quote(KELO_DEMO_PACKAGE) +
                      " --persistent " + Quote((dir / "p").string()) + " " + args + " > " + Quote(log) + " 2>&1";
    HostResult r;
    int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

bool Near(const uint8_t* px, int r, int g, int b, int tolerance = 12) {
    return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance;
}

int CountNear(const Engine::Render::RgbaImage& img, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += Near(img.At(x, y), r, g, b, tolerance);
    return n;
}

Engine::Render::RgbaImage Shot(const KeloTest::TempDir& dir, int frames) {
    const std::string png = (dir / ("frame" + std::to_string(frames) + ".png")).string();
    HostResult r = Host(dir, "--screenshot " + Quote(png) + " --frames " + std::to_string(frames));
    EXPECT_EQ(r.code, 0) << r.output;
    Engine::Render::RgbaImage img;
    std::string error;
    EXPECT_TRUE(Engine::Render::ReadPng(png, img, error)) << error;
    return img;
}

// By the fifth frame the launcher's welcome screen is up (title, and a subtitle in two scripts);
// once the launcher hands over, the demo screen at 1280x720: the panel is 720x440 around the
// centre, the button 300x80 at (640, 350) from the top, the progress track 600x36 with its top
// edge at 442.
TEST(HostRun, TheWelcomeScreenByTheFifthFrameThenTheDemoScreen) {
    KeloTest::TempDir dir;
    Engine::Render::RgbaImage welcome = Shot(dir, 5);
    ASSERT_EQ(welcome.Width(), 1280);
    ASSERT_EQ(welcome.Height(), 720);
    EXPECT_TRUE(Near(welcome.At(5, 5), 0x14, 0x24, 0x3B)) << "the welcome background";
    EXPECT_GT(CountNear(welcome, 400, 170, 880, 250, 255, 255, 255, 40), 200) << "the title";
    EXPECT_GT(CountNear(welcome, 500, 262, 780, 300, 0x9F, 0xB4, 0xD9, 40), 100) << "the subtitle";

    Engine::Render::RgbaImage img = Shot(dir, 12);
    ASSERT_EQ(img.Width(), 1280);
    EXPECT_TRUE(Near(img.At(5, 5), 0x1B, 0x22, 0x33)) << "background";
    EXPECT_TRUE(Near(img.At(300, 300), 0x2C, 0x3A, 0x57)) << "panel";
    EXPECT_TRUE(Near(img.At(500, 320), 0x4C, 0xAF, 0x50)) << "button";
    EXPECT_TRUE(Near(img.At(346, 460), 0xF2, 0xC1, 0x4E)) << "the bar has started filling";
    EXPECT_TRUE(Near(img.At(930, 460), 0x11, 0x18, 0x27)) << "and is far from full";
    EXPECT_GT(CountNear(img, 400, 150, 880, 230, 255, 255, 255, 40), 200) << "title text";
}

// Each case runs a script that prints what the engine reports for the simulated screen.
struct ScreenCase {
    const char* args;
    const char* expected;  // width height safe-area orientation dpi
};
constexpr ScreenCase kScreenCases[] = {
    {"", "1280 720 0,0,1280,720 3 96"},
    {"--screen 720x1280 --dpi 320", "720 1280 0,0,720,1280 1 320"},
    {"--screen 720x1280 --safe-area 0,60,720,1160", "720 1280 0,60,720,1160 1 96"},
    {"--screen 2400x1080 --safe-area 120,0,2160,1080", "2400 1080 120,0,2160,1080 3 96"},
    {"--screen 800x800", "800 800 0,0,800,800 3 96"},
};

TEST(HostRun, TheScriptsReadTheSimulatedScreen) {
    KeloTest::TempDir dir;
    const std::string script = (dir / "screen.lua").string();
    std::ofstream(script) << "local s = Engine.Screen\n"
                             "local a = s.safeArea\n"
                             "print(string.format('SCREEN %d %d %d,%d,%d,%d %d %d', s.width, s.height, a.x, a.y, a.width, "
                             "a.height, s.orientation, s.dpi))\n"
                             "assert(Engine.ScreenOrientation.Portrait == 1 and Engine.ScreenOrientation.LandscapeLeft == 3)\n";
    for (const auto& c : kScreenCases) {
        SCOPED_TRACE(c.args);
        HostResult r = Host(dir, std::string(c.args) + " --script " + Quote(script));
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("SCREEN ") + c.expected), std::string::npos) << r.output;
    }
}

struct BadCase {
    const char* args;
    const char* message;
};
constexpr BadCase kBadCases[] = {
    {"--safe-area 1,2,3", "--safe-area '1,2,3' is not X,Y,W,H"},
    {"--safe-area a,b,c,d", "--safe-area 'a,b,c,d'"},
    {"--safe-area 0,0,0,10", "inside the 1280x720 screen"},
    {"--safe-area 0,0,1281,720", "inside the 1280x720 screen"},
    {"--safe-area -1,0,10,10", "--safe-area '-1,0,10,10'"},
    {"--safe-area 0,0,10,10,5", "--safe-area '0,0,10,10,5'"},
    {"--screen 720x1280 --safe-area 0,0,1280,720", "inside the 720x1280 screen"},
    {"--screen 10x10", "--screen '10x10'"},
    {"--screen wide", "--screen 'wide'"},
    {"--dpi 0", "--dpi 0 is not from 1 to 2000"},
};

TEST(HostRun, BadScreenValuesStopWithAReason) {
    KeloTest::TempDir dir;
    for (const auto& c : kBadCases) {
        SCOPED_TRACE(c.args);
        HostResult r = Host(dir, std::string(c.args) + " --frames 1");
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(HostRun, WindowWithoutADisplaySaysWhy) {
    KeloTest::TempDir dir;
    HostResult r = Host(dir, "--window --frames 10", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ");
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("kelo-host: --window: "), std::string::npos) << r.output;
}

TEST(HostRun, WindowShowsFramesOnAVirtualDisplay) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    KeloTest::TempDir dir;
    // Under the leak checker: libdbus (which SDL opens for the desktop's services) keeps a
    // one-time allocation it frees only in a shutdown SDL 2.26 does not call.
    std::ofstream((dir / "lsan.txt").string()) << "leak:libdbus-1.so\n";
    HostResult r = Host(dir, "--window --frames 10",
                        "LSAN_OPTIONS=suppressions=" + Quote((dir / "lsan.txt").string()) + " xvfb-run -a -s '-screen 0 1280x720x24' ");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("[Host] Stopping after 10 frames"), std::string::npos) << r.output;
}
#endif

}  // namespace
