#pragma once
// Where a key of the window goes. The console key shows or hides the debug console. While a text
// field of the debug GUI has the keyboard, presses go to the GUI; otherwise the editing keys go to
// the canvas's focused input field. Releases always reach the GUI, so no key stays held there.
#include <cstdint>
#include <optional>

#include "apps/host/window/WindowApi.h"
#include "platform/debuggui/DebugGui.h"
#include "platform/ui/InputField.h"

namespace KeloHost {

struct WindowKeyRoute {
    bool toggleConsole = false;
    std::optional<Engine::DebugGui::Key> gui;  // with the press (true) or release (false) in guiDown
    bool guiDown = false;
    std::optional<Engine::InputField::Key> field;
};

inline std::optional<Engine::DebugGui::Key> GuiKeyOf(int32_t key) {
    using K = Engine::DebugGui::Key;
    switch (key) {
        case KeloWindowKeyBackspace: return K::Backspace;
        case KeloWindowKeyReturn: return K::Enter;
        case KeloWindowKeyEscape: return K::Escape;
        case KeloWindowKeyTab: return K::Tab;
        case KeloWindowKeyArrowLeft: return K::Left;
        case KeloWindowKeyArrowRight: return K::Right;
        case KeloWindowKeyArrowUp: return K::Up;
        case KeloWindowKeyArrowDown: return K::Down;
        case KeloWindowKeyHome: return K::Home;
        case KeloWindowKeyEnd: return K::End;
        case KeloWindowKeyDelete: return K::Delete;
        default: return std::nullopt;
    }
}

inline std::optional<Engine::InputField::Key> FieldKeyOf(int32_t key) {
    using K = Engine::InputField::Key;
    switch (key) {
        case KeloWindowKeyBackspace: return K::Backspace;
        case KeloWindowKeyReturn: return K::Return;
        case KeloWindowKeyEscape: return K::Escape;
        default: return std::nullopt;
    }
}

inline WindowKeyRoute RouteWindowKey(int32_t kind, int32_t key, bool guiHasKeyboard) {
    WindowKeyRoute r;
    if (key == KeloWindowKeyConsole) {
        r.toggleConsole = kind == KeloWindowKeyDown;
        return r;
    }
    if (kind == KeloWindowKeyUp) {
        r.gui = GuiKeyOf(key);
        return r;
    }
    if (kind != KeloWindowKeyDown) return r;
    if (guiHasKeyboard) {
        r.gui = GuiKeyOf(key);
        r.guiDown = true;
    } else {
        r.field = FieldKeyOf(key);
    }
    return r;
}

}  // namespace KeloHost
