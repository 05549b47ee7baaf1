#pragma once
// --window: the frames shown live in a window of the window module, which the host loads only
// here (headless runs never load SDL2). Mouse input becomes pointer input, typing goes to the
// debug GUI's active field or else the focused input field, F12 shows or hides the debug
// console, a resize changes the screen, closing the window ends the run.
#include <memory>
#include <string>

#include "platform/render/RgbaImage.h"

struct KeloWindowApi;
struct KeloWindow;

namespace KeloHost {

class HostWindow {
public:
    // None with the reason (no module, an old module, no display) in `error`.
    static std::unique_ptr<HostWindow> Open(const std::string& title, int width, int height, std::string& error);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Hands the pending window events to pointer input and the screen; false once the window
    // was asked to close.
    bool Pump();
    // Draws the canvas as it stands and shows it.
    void Present();
    // A modal native message box: 1 ok, 0 cancel, -1 when none can be shown.
    // Puts `text` on the system clipboard; false when it could not.
    bool SetClipboard(const std::string& text);
    int ShowTwoButtonDialog(const std::string& title, const std::string& text, const std::string& ok, const std::string& cancel);

private:
    HostWindow() = default;
    void* _module = nullptr;
    const KeloWindowApi* _api = nullptr;
    KeloWindow* _window = nullptr;
    Engine::Render::RgbaImage _frame;  // reused: a frame of the same size allocates nothing
};

// Where the host looks for the module: beside its own executable.
std::string WindowModulePath();

}  // namespace KeloHost
