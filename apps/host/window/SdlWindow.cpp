// The window module: one SDL2 window showing the software renderer's frames through a streaming
// texture, and SDL's message box as the native two-button dialog.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/host/window/SdlEvents.h"
#include "apps/host/window/WindowApi.h"

struct KeloWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    int frameWidth = 0, frameHeight = 0;  // the last frame presented (mouse positions map onto it)
};

namespace {

void CopyError(const char* what, char* error, int32_t size) {
    if (!error || size <= 0) return;
    std::snprintf(error, size_t(size), "%s: %s", what, SDL_GetError());
}

void Close(KeloWindow* w) {
    if (!w) return;
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
    // The video subsystem stays up until the process ends: quitting it unloads the X11 and
    // D-Bus libraries SDL opened, which leaves their one-time allocations unowned.
}

KeloWindow* Open(const char* title, int32_t width, int32_t height, char* error, int32_t errorSize) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        CopyError("no display for the window", error, errorSize);
        return nullptr;
    }
    // SDL falls back to its off-screen driver when it finds no display; a window nobody can see
    // is no window, unless that driver was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        if (error && errorSize > 0)
            std::snprintf(error, size_t(errorSize), "no display for the window (SDL found only its '%s' video driver; "
                          "is DISPLAY set?)", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    auto* w = new KeloWindow;
    w->frameWidth = width;
    w->frameHeight = height;
    w->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!w->window) {
        CopyError("cannot create the window", error, errorSize);
        Close(w);
        return nullptr;
    }
    // The frame is drawn in software already; SDL's software renderer only scales it into the
    // window, and loads no GPU driver (a virtual display has none).
    w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
    if (!w->renderer) {
        CopyError("cannot create the window's renderer", error, errorSize);
        Close(w);
        return nullptr;
    }
    return w;
}

int32_t Poll(KeloWindow* w, KeloWindowEvent* out, int32_t capacity) {
    int32_t n = 0;
    SDL_Event e;
    while (n < capacity && SDL_PollEvent(&e)) {
        KeloHost::WindowView view{0, 0, w->frameWidth, w->frameHeight};
        SDL_GetWindowSize(w->window, &view.windowWidth, &view.windowHeight);
        if (KeloHost::TranslateSdlEvent(e, view, out[n])) ++n;
    }
    return n;
}

void Present(KeloWindow* w, const uint8_t* rgba, int32_t width, int32_t height) {
    if (!w || !rgba || width <= 0 || height <= 0) return;
    if (!w->texture || w->textureWidth != width || w->textureHeight != height) {
        if (w->texture) SDL_DestroyTexture(w->texture);
        w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!w->texture) return;
        w->textureWidth = width;
        w->textureHeight = height;
    }
    w->frameWidth = width;
    w->frameHeight = height;
    SDL_UpdateTexture(w->texture, nullptr, rgba, width * 4);
    SDL_RenderClear(w->renderer);
    SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    SDL_RenderPresent(w->renderer);
}

int32_t ShowTwoButtonDialogImpl(const char* title, const char* text, const char* okLabel, const char* cancelLabel) {
    const bool started = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    // Enter chooses ok, Escape cancels; the buttons read left to right as cancel, ok.
    SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, cancelLabel ? cancelLabel : "Cancel"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, okLabel ? okLabel : "OK"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = title ? title : "";
    data.message = text ? text : "";
    data.numbuttons = 2;
    data.buttons = buttons;
    int chosen = -1;
    const bool shown = SDL_ShowMessageBox(&data, &chosen) == 0;
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!shown) return -1;
    return chosen == 1 ? 1 : 0;  // closing the box counts as cancel
}

// SDL's clipboard belongs to its video subsystem, which is up only while a window is open: without
// one the host logs the text instead.
int32_t SetClipboardText(const char* utf8) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !utf8) return 0;
    return SDL_SetClipboardText(utf8) == 0 ? 1 : 0;
}

int32_t GetClipboardText(char* out, int32_t size) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !out || size <= 0 || !SDL_HasClipboardText()) return -1;
    char* text = SDL_GetClipboardText();
    if (!text) return -1;
    size_t n = std::strlen(text);
    if (n > size_t(size) - 1) {
        n = size_t(size) - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // not inside a character
    }
    std::memcpy(out, text, n);
    out[n] = 0;
    SDL_free(text);
    return int32_t(n);
}

constexpr KeloWindowApi kApi{kKeloWindowApiVersion, Open, Poll, Present, Close, ShowTwoButtonDialogImpl,
                             SetClipboardText, GetClipboardText};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KeloWindowApi* KeloWindowModule() { return &kApi; }

// The dialog by name as well, for a native-dialog backend that loads this module with dlsym.
extern "C" __attribute__((visibility("default"))) bool ShowTwoButtonDialog(const char* title, const char* text,
                                                                           const char* okLabel, const char* cancelLabel) {
    return ShowTwoButtonDialogImpl(title, text, okLabel, cancelLabel) == 1;
}
