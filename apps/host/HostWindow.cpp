/*
 * Bridges the host and a separately loaded window module through a table of C functions. Open
 * loads the module, checks its version and creates the window; Pump then turns the module's events
 * into engine input, and Present renders the canvas and passes the pixels over. The object owns
 * both the module handle and the window, and its destructor gives them back.
 */
#include "apps/host/HostWindow.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "apps/host/Screenshot.h"
#include "apps/host/WindowKeys.h"
#include "apps/host/window/WindowApi.h"
#include "lua/DebugConsole.h"
#include "platform/debuggui/DebugGui.h"
#include "platform/engine/Debug.h"
#include "platform/render/RgbaImage.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"

namespace KeloHost {

std::string WindowModulePath() {
    std::error_code ec;
    // On Linux this link names the running executable. If it cannot be read, the current folder is
    // searched instead.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto dir = ec ? std::filesystem::current_path() : exe.parent_path();
    return (dir / "libkelo_window.so").string();
}

std::unique_ptr<HostWindow> HostWindow::Open(const std::string& title, int width, int height, std::string& error) {
    const std::string path = WindowModulePath();
    // RTLD_NODELETE keeps the module's code mapped after dlclose, so pointers into it that are
    // still held elsewhere do not dangle. RTLD_LOCAL keeps its symbols from resolving those of
    // other libraries.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        const char* why = dlerror();
        error = "cannot load the window module '" + path + "': " + (why ? why : "unknown reason");
        return nullptr;
    }
    auto entry = reinterpret_cast<KeloWindowModuleFn>(dlsym(module, "KeloWindowModule"));
    const KeloWindowApi* api = entry ? entry() : nullptr;
    // The version is compared before any function in the table is called, since another version
    // may lay the table out differently.
    if (!api || api->version != kKeloWindowApiVersion) {
        error = "the window module '" + path + "' is not version " + std::to_string(kKeloWindowApiVersion) + " of the window interface";
        dlclose(module);
        return nullptr;
    }
    char reason[512] = {};
    KeloWindow* window = api->open(title.c_str(), width, height, reason, sizeof reason);
    if (!window) {
        // The buffer starts zeroed, so an empty first character means the module gave no reason.
        error = reason[0] ? reason : "the window did not open";
        dlclose(module);
        return nullptr;
    }
    // make_unique cannot reach the private constructor, hence the plain new.
    std::unique_ptr<HostWindow> w(new HostWindow);
    w->_module = module;
    w->_api = api;
    w->_window = window;
    return w;
}

int HostWindow::ShowTwoButtonDialog(const std::string& title, const std::string& text, const std::string& ok,
                                    const std::string& cancel) {
    return _api->showTwoButtonDialog(title.c_str(), text.c_str(), ok.c_str(), cancel.c_str());
}

HostWindow::~HostWindow() {
    // The window goes first, because closing it calls into the module.
    if (_window) _api->close(_window);
    if (_module) dlclose(_module);
}

bool HostWindow::Pump() {
    KeloWindowEvent events[256];
    bool open = true;
    // One call takes at most 256 events. A close request does not end the loop, so events after it
    // in the batch are still delivered.
    int32_t n = _api->poll(_window, events, 256);
    for (int32_t i = 0; i < n; ++i) {
        const KeloWindowEvent& e = events[i];
        const glm::vec2 p(e.x, e.y);
        switch (e.kind) {
            case KeloWindowPointerDown: Engine::PointerInput::Down(p); break;
            case KeloWindowPointerUp: Engine::PointerInput::Up(p); break;
            case KeloWindowPointerMove: Engine::PointerInput::Move(p); break;
            case KeloWindowResized:
                Engine::Screen::SetSize(e.width, e.height);
                Engine::Debug::Log("[Host] Window resized to " + std::to_string(Engine::Screen::width()) + "x" +
                                   std::to_string(Engine::Screen::height()));
                break;
            case KeloWindowTextInput: {
                // The text may fill the whole array without a terminating zero, so its length is
                // bounded by the array's size.
                const std::string_view text(e.text, strnlen(e.text, sizeof e.text));
                if (Engine::DebugGui::Gui::WantsKeyboard()) Engine::DebugGui::Gui::TextInput(text);
                else Engine::InputField::QueueText(text);
                break;
            }
            case KeloWindowKeyDown:
            case KeloWindowKeyUp: {
                const WindowKeyRoute r = RouteWindowKey(e.kind, e.key, Engine::DebugGui::Gui::WantsKeyboard());
                if (r.toggleConsole) Kelo::DebugConsole::Toggle();
                if (r.gui) Engine::DebugGui::Gui::KeyEvent(*r.gui, r.guiDown);
                if (r.field) Engine::InputField::QueueKey(*r.field);
                break;
            }
            case KeloWindowCloseRequested: open = false; break;
            default: break;
        }
    }
    return open;
}

bool HostWindow::SetClipboard(const std::string& text) { return _api->setClipboardText(text.c_str()) == 1; }

void HostWindow::Present() {
    RenderFrame(_frame);
    _api->present(_window, _frame.Pixels().data(), _frame.Width(), _frame.Height());
}

}  // namespace KeloHost
