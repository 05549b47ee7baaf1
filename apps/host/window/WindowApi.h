#pragma once
// The plain C boundary between kelo-host and its window module (libkelo_window.so, which links
// SDL2). The host loads the module only for --window, so a headless run never maps SDL2 or a
// display library. Positions are screen pixels of the rendered frame with the origin at the
// bottom-left corner, as pointer input takes them.
#include <cstdint>

extern "C" {

enum KeloWindowEventKind : int32_t {
    KeloWindowPointerDown = 1,
    KeloWindowPointerUp = 2,
    KeloWindowPointerMove = 3,  // with or without a pressed button: hover and drag
    KeloWindowResized = 4,      // width, height: the new drawable size in pixels
    KeloWindowCloseRequested = 5,
    KeloWindowTextInput = 6,    // text: typed characters, UTF-8, terminated
    KeloWindowKeyDown = 7,      // key: one of KeloWindowKey
    KeloWindowKeyUp = 8,        // key: one of KeloWindowKey, released
};

enum KeloWindowKey : int32_t {
    KeloWindowKeyBackspace = 1,
    KeloWindowKeyReturn = 2,
    KeloWindowKeyEscape = 3,
    KeloWindowKeyTab = 4,
    KeloWindowKeyArrowLeft = 5,
    KeloWindowKeyArrowRight = 6,
    KeloWindowKeyArrowUp = 7,
    KeloWindowKeyArrowDown = 8,
    KeloWindowKeyHome = 9,
    KeloWindowKeyEnd = 10,
    KeloWindowKeyDelete = 11,
    KeloWindowKeyConsole = 12,  // F12: shows or hides the debug console
};

struct KeloWindowEvent {
    int32_t kind;
    float x, y;
    int32_t width, height;
    int32_t key;
    char text[32];
};

struct KeloWindow;

// Bumped whenever a member changes, so an old module is refused instead of called wrongly.
constexpr int32_t kKeloWindowApiVersion = 3;

struct KeloWindowApi {
    int32_t version;
    // Opens a resizable window showing frames of width x height; none with a reason in `error`
    // (at most `errorSize` bytes, terminated) when there is no display.
    KeloWindow* (*open)(const char* title, int32_t width, int32_t height, char* error, int32_t errorSize);
    // Moves up to `capacity` pending events into `out`; returns how many.
    int32_t (*poll)(KeloWindow* window, KeloWindowEvent* out, int32_t capacity);
    // Shows an RGBA frame (rows from the top, `width` * 4 bytes each), scaled to the window.
    void (*present)(KeloWindow* window, const uint8_t* rgba, int32_t width, int32_t height);
    void (*close)(KeloWindow* window);
    // A native modal dialog with two buttons: 1 when ok was chosen, 0 for cancel (or Escape), -1
    // when no dialog can be shown (no display). Works with or without an open window.
    int32_t (*showTwoButtonDialog)(const char* title, const char* text, const char* okLabel, const char* cancelLabel);
    // The system clipboard, while a window is open: 1 when `utf8` was put there, 0 when not.
    int32_t (*setClipboardText)(const char* utf8);
    // The clipboard's text into `out` (at most `size` bytes, terminated, cut at a character);
    // its length, or -1 when there is no clipboard or no text on it.
    int32_t (*getClipboardText)(char* out, int32_t size);
};

// The module's exported symbols: the table, and the dialog on its own (true only for ok).
const KeloWindowApi* KeloWindowModule();
using KeloWindowModuleFn = const KeloWindowApi* (*)();
bool ShowTwoButtonDialog(const char* title, const char* text, const char* okLabel, const char* cancelLabel);
using KeloShowTwoButtonDialogFn = bool (*)(const char*, const char*, const char*, const char*);
}
