// SDL's mouse and window events as the window module hands them to the host: pointer positions
// in frame pixels from the bottom-left, only the left button, resizes and close requests.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/host/window/SdlEvents.h"

namespace {

using KeloHost::TranslateSdlEvent;
using KeloHost::WindowView;

// Hand-built SDL events go through TranslateSdlEvent in a table test, which checks both whether an
// event is taken and the host event it becomes. With KELO_WINDOW_MODULE defined, two more tests
// load the window module with dlopen and reach its functions through the table its entry point
// returns. One removes DISPLAY and expects failures that are reported; the other needs a display,
// so it starts its own binary again under xvfb-run and does the clipboard work in that child. Both
// call through pointers into the module, so dlclose comes last.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// `state` is the mask of held buttons. The table uses 0 for a hover and the left mask for a drag,
// and both must come out as the same move event.
SDL_Event Motion(int x, int y, Uint32 state) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}
// The two data fields carry the new size for a size change; close and focus events leave them at
// 0.
SDL_Event Window(Uint8 event, int w = 0, int h = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = w;
    e.window.data2 = h;
    return e;
}

SDL_Event Key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    return e;
}
// Starts from Key so the key symbol stays set; only the type differs from a press.
SDL_Event Released(SDL_Keycode sym) {
    SDL_Event e = Key(sym);
    e.type = SDL_KEYUP;
    return e;
}
// A held key arrives from SDL as further key-down events with a nonzero repeat. Backspace must let
// these through, while the console key must drop them so that holding it doesn't toggle again.
SDL_Event Repeated(SDL_Keycode sym) {
    SDL_Event e = Key(sym);
    e.key.repeat = 1;
    return e;
}
// The text is copied into the fixed array inside the event, so a longer string would be cut to
// fit, with its terminator kept.
SDL_Event Typed(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return e;
}

// One row of the table: an event, the view it is translated in, and the result. `expected` counts
// only when `taken` is true, so refused rows leave it empty.
struct Case {
    const char* what;
    SDL_Event event;
    WindowView view;
    bool taken;
    KeloWindowEvent expected;
};

TEST(WindowEvents, SdlEventsBecomeTheHostsEvents) {
    // SDL counts y from the top and the host from the bottom, so y = 20 in a 360-high frame
    // becomes 360 - 20 = 340, and y = 0 becomes 360 rather than 359.
    const WindowView same{640, 360, 640, 360};
    // Scaling comes before the flip: (100, 60) doubles to (200, 120), and 720 - 120 gives y = 600.
    const WindowView doubled{640, 360, 1280, 720};  // a frame twice the window's coordinates (high density)
    const Case cases[] = {
        {"left press", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), same, true, {KeloWindowPointerDown, 10, 340, 0, 0, 0, {}}},
        {"left release", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 639, 0), same, true, {KeloWindowPointerUp, 639, 360, 0, 0, 0, {}}},
        {"scaled press", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 60), doubled, true, {KeloWindowPointerDown, 200, 600, 0, 0, 0, {}}},
        {"right press", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20), same, false, {}},
        {"middle release", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 10, 20), same, false, {}},
        {"hover", Motion(320, 180, 0), same, true, {KeloWindowPointerMove, 320, 180, 0, 0, 0, {}}},
        {"drag", Motion(5, 355, SDL_BUTTON_LMASK), same, true, {KeloWindowPointerMove, 5, 5, 0, 0, 0, {}}},
        {"resize", Window(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), same, true, {KeloWindowResized, 0, 0, 800, 600, 0, {}}},
        {"minimised to nothing", Window(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0), same, false, {}},
        {"close button", Window(SDL_WINDOWEVENT_CLOSE), same, true, {KeloWindowCloseRequested, 0, 0, 0, 0, 0, {}}},
        {"focus", Window(SDL_WINDOWEVENT_FOCUS_GAINED), same, false, {}},
        {"quit", [] { SDL_Event e{}; e.type = SDL_QUIT; return e; }(), same, true, {KeloWindowCloseRequested, 0, 0, 0, 0, 0, {}}},
        {"other key", Key(SDLK_a), same, false, {}},
        {"backspace", Key(SDLK_BACKSPACE), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyBackspace, {}}},
        {"return", Key(SDLK_RETURN), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyReturn, {}}},
        {"keypad enter", Key(SDLK_KP_ENTER), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyReturn, {}}},
        {"escape", Key(SDLK_ESCAPE), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyEscape, {}}},
        {"escape released", Released(SDLK_ESCAPE), same, true, {KeloWindowKeyUp, 0, 0, 0, 0, KeloWindowKeyEscape, {}}},
        {"tab", Key(SDLK_TAB), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyTab, {}}},
        {"left", Key(SDLK_LEFT), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyArrowLeft, {}}},
        {"right released", Released(SDLK_RIGHT), same, true, {KeloWindowKeyUp, 0, 0, 0, 0, KeloWindowKeyArrowRight, {}}},
        {"up", Key(SDLK_UP), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyArrowUp, {}}},
        {"down", Key(SDLK_DOWN), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyArrowDown, {}}},
        {"home", Key(SDLK_HOME), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyHome, {}}},
        {"end", Key(SDLK_END), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyEnd, {}}},
        {"delete", Key(SDLK_DELETE), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyDelete, {}}},
        {"held backspace repeats", Repeated(SDLK_BACKSPACE), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyBackspace, {}}},
        {"console key", Key(SDLK_F12), same, true, {KeloWindowKeyDown, 0, 0, 0, 0, KeloWindowKeyConsole, {}}},
        {"console key held: toggles once", Repeated(SDLK_F12), same, false, {}},
        {"console key released", Released(SDLK_F12), same, true, {KeloWindowKeyUp, 0, 0, 0, 0, KeloWindowKeyConsole, {}}},
        {"other key released", Released(SDLK_a), same, false, {}},
        {"typed text", Typed("日本"), same, true, {KeloWindowTextInput, 0, 0, 0, 0, 0, "日本"}},
        {"empty text", Typed(""), same, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeloWindowEvent out{};
        // A wrong answer here ends the whole test, so the rows after it don't run; the field
        // checks below only record a failure and go on.
        ASSERT_EQ(TranslateSdlEvent(c.event, c.view, out), c.taken);
        if (!c.taken) continue;
        EXPECT_EQ(out.kind, c.expected.kind);
        EXPECT_FLOAT_EQ(out.x, c.expected.x);
        EXPECT_FLOAT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.width, c.expected.width);
        EXPECT_EQ(out.height, c.expected.height);
        EXPECT_EQ(out.key, c.expected.key);
        EXPECT_STREQ(out.text, c.expected.text);
    }
}

#ifdef KELO_WINDOW_MODULE
// Without a display the dialog says it could not ask, rather than answering for the player.
TEST(WindowModule, TheDialogWithoutADisplayCannotAsk) {
    // Copied into a string because the pointer from getenv may not survive the change to the
    // environment. Unset and empty are treated alike, and neither is put back at the end.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
    // the module's symbols out of the global scope, so they are looked up with dlsym.
    void* module = dlopen(KELO_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto entry = reinterpret_cast<KeloWindowModuleFn>(dlsym(module, "KeloWindowModule"));
    auto named = reinterpret_cast<KeloShowTwoButtonDialogFn>(dlsym(module, "ShowTwoButtonDialog"));
    ASSERT_TRUE(entry && named);
    const KeloWindowApi* api = entry();
    // Checked before any function in the table is called, since another version could lay the
    // table out differently.
    ASSERT_EQ(api->version, kKeloWindowApiVersion);
    // The table's function answers -1 when it could not ask, while the function exported by name
    // answers false for the same call.
    EXPECT_EQ(api->showTwoButtonDialog("Update", "Download 3 MB?", "Download", "Later"), -1);
    EXPECT_FALSE(named("Update", "Download 3 MB?", "Download", "Later"));
    char error[256] = {};
    EXPECT_EQ(api->open("Kelo", 320, 200, error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("no display for the window"), std::string::npos) << error;
    dlclose(module);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

// The clipboard through the module on a virtual display: the test runs itself again under
// xvfb-run (the first run only starts it), opens a window, copies and reads back.
TEST(WindowModule, TheClipboardHoldsWhatWasCopied) {
    // The variable is set only in the command below, so the child skips this block and does not
    // start another child.
    if (!std::getenv("KELO_CLIPBOARD_CHILD")) {
        if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
        char self[4096] = {};
        // readlink adds no terminator; reading one byte less than the zeroed buffer holds leaves
        // one in place.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        // No leak check in the child: libdbus (which SDL opens) keeps a one-time allocation.
        const std::string command = "KELO_CLIPBOARD_CHILD=1 ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0 timeout 60 xvfb-run -a -s '-screen 0 640x480x24' '" +
                                    std::string(self) + "' --gtest_filter=WindowModule.TheClipboardHoldsWhatWasCopied 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string output;
        char buffer[4096];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        // The pipe is read to its end first, so the child can't block on a full pipe while pclose
        // waits for it. A run stopped by the 60 s timeout gives a nonzero status too.
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << output;
        // Exit status 0 is not enough: a filter that matches nothing, or a skipped test, also
        // exits with 0 but reports 0 tests passed. Renaming this test without changing the filter
        // in the command fails here.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    void* module = dlopen(KELO_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto entry = reinterpret_cast<KeloWindowModuleFn>(dlsym(module, "KeloWindowModule"));
    ASSERT_TRUE(entry);
    const KeloWindowApi* api = entry();
    ASSERT_EQ(api->version, kKeloWindowApiVersion);
    char text[16] = {};
    // These two calls must stay before open, as they check the answers given while no window
    // exists.
    EXPECT_EQ(api->setClipboardText("before the window"), 0) << "no clipboard without a window";
    EXPECT_EQ(api->getClipboardText(text, sizeof text), -1);
    char error[256] = {};
    KeloWindow* window = api->open("Kelo", 320, 200, error, sizeof error);
    ASSERT_TRUE(window) << error;
    // `size` is the capacity handed to the reader, terminator included, and a null `read` means
    // that reading must report -1.
    struct Case {
        const char* copied;
        int32_t size;
        const char* read;
    };
    const Case cases[] = {
        {"9f3c2a-device-id", 64, "9f3c2a-device-id"},
        {"设备 id 42", 64, "设备 id 42"},
        {"设备 id 42", 5, "设"},  // cut before a character that does not fit
        {"", 64, nullptr},
    };
    // The rows share one window and each copy replaces the last, so the empty row also shows that
    // the earlier text is no longer returned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied);
        ASSERT_EQ(api->setClipboardText(c.copied), 1);
        // Exactly `size` bytes, filled with 'x', so that a missing terminator is not hidden by
        // zeroed memory.
        std::vector<char> out(size_t(c.size), 'x');
        const int32_t n = api->getClipboardText(out.data(), c.size);
        if (!c.read) {
            EXPECT_EQ(n, -1);
            continue;
        }
        // The count is in bytes, without the terminator, of what was written and not of what was
        // copied. With 5 bytes, 4 are left for text; the first character takes 3 and the second
        // would need 6 in all, so the result is 3 out of 12.
        EXPECT_EQ(n, int32_t(std::strlen(c.read)));
        EXPECT_STREQ(out.data(), c.read);
    }
    // The window is closed while the module's code is still loaded.
    api->close(window);
    dlclose(module);
}
#endif

}  // namespace
