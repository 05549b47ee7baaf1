// SDL's mouse and window events as the window module hands them to the host: pointer positions
// in frame pixels from the bottom-left, only the left button, resizes and close requests.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "apps/host/window/SdlEvents.h"

namespace {

using KeloHost::TranslateSdlEvent;
using KeloHost::WindowView;

SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event Motion(int x, int y, Uint32 state) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}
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
SDL_Event Typed(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return e;
}

struct Case {
    const char* what;
    SDL_Event event;
    WindowView view;
    bool taken;
    KeloWindowEvent expected;
};

TEST(WindowEvents, SdlEventsBecomeTheHostsEvents) {
    const WindowView same{640, 360, 640, 360};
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
        {"typed text", Typed("日本"), same, true, {KeloWindowTextInput, 0, 0, 0, 0, 0, "日本"}},
        {"empty text", Typed(""), same, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeloWindowEvent out{};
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
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    void* module = dlopen(KELO_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto entry = reinterpret_cast<KeloWindowModuleFn>(dlsym(module, "KeloWindowModule"));
    auto named = reinterpret_cast<KeloShowTwoButtonDialogFn>(dlsym(module, "ShowTwoButtonDialog"));
    ASSERT_TRUE(entry && named);
    const KeloWindowApi* api = entry();
    ASSERT_EQ(api->version, kKeloWindowApiVersion);
    EXPECT_EQ(api->showTwoButtonDialog("Update", "Download 3 MB?", "Download", "Later"), -1);
    EXPECT_FALSE(named("Update", "Download 3 MB?", "Download", "Later"));
    char error[256] = {};
    EXPECT_EQ(api->open("Kelo", 320, 200, error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("no display for the window"), std::string::npos) << error;
    dlclose(module);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}
#endif

}  // namespace
