// The window's keys: the console key toggles the console once per press, presses go to the debug
// GUI while one of its fields has the keyboard and to the canvas's input field otherwise, and
// releases always reach the GUI.
#include <gtest/gtest.h>

#include "apps/host/WindowKeys.h"

namespace {

using GuiKey = Engine::DebugGui::Key;
using FieldKey = Engine::InputField::Key;
using KeloHost::RouteWindowKey;

// Checks, row by row, where a window key event is sent. RouteWindowKey takes the kind of event,
// the key and whether the debug GUI holds the keyboard, and returns a console toggle, a GUI key
// with its direction and a canvas field key. Each row lists the full expected result, and an empty
// optional means that nothing goes to that target. No row expects more than one target.
struct Case {
    const char* what;
    // Plain integers, so that a row can also hold a key that has no name, such as 99.
    int32_t kind, key;
    bool guiHasKeyboard;
    bool toggle;
    std::optional<GuiKey> gui;
    // Counts only when gui holds a key; the other rows carry false as a filler.
    bool guiDown;
    std::optional<FieldKey> field;
};

TEST(WindowKeys, EachKeyGoesWhereTheKeyboardIs) {
    // The rows come in pairs that differ in little. Backspace goes to the canvas field or to the
    // GUI depending only on the keyboard flag, and Return typed into the field becomes a release
    // for the GUI when the kind changes to key up.
    const Case cases[] = {
        {"console key pressed", KeloWindowKeyDown, KeloWindowKeyConsole, false, true, {}, false, {}},
        {"console key pressed while a GUI field types", KeloWindowKeyDown, KeloWindowKeyConsole, true, true, {}, false, {}},
        {"console key released", KeloWindowKeyUp, KeloWindowKeyConsole, false, false, {}, false, {}},
        {"backspace to the canvas field", KeloWindowKeyDown, KeloWindowKeyBackspace, false, false, {}, false, FieldKey::Backspace},
        {"return to the canvas field", KeloWindowKeyDown, KeloWindowKeyReturn, false, false, {}, false, FieldKey::Return},
        {"escape to the canvas field", KeloWindowKeyDown, KeloWindowKeyEscape, false, false, {}, false, FieldKey::Escape},
        {"tab without a GUI field goes nowhere", KeloWindowKeyDown, KeloWindowKeyTab, false, false, {}, false, {}},
        {"backspace to the GUI", KeloWindowKeyDown, KeloWindowKeyBackspace, true, false, GuiKey::Backspace, true, {}},
        {"return to the GUI", KeloWindowKeyDown, KeloWindowKeyReturn, true, false, GuiKey::Enter, true, {}},
        {"escape to the GUI", KeloWindowKeyDown, KeloWindowKeyEscape, true, false, GuiKey::Escape, true, {}},
        {"tab to the GUI", KeloWindowKeyDown, KeloWindowKeyTab, true, false, GuiKey::Tab, true, {}},
        {"left to the GUI", KeloWindowKeyDown, KeloWindowKeyArrowLeft, true, false, GuiKey::Left, true, {}},
        {"right to the GUI", KeloWindowKeyDown, KeloWindowKeyArrowRight, true, false, GuiKey::Right, true, {}},
        {"up to the GUI", KeloWindowKeyDown, KeloWindowKeyArrowUp, true, false, GuiKey::Up, true, {}},
        {"down to the GUI", KeloWindowKeyDown, KeloWindowKeyArrowDown, true, false, GuiKey::Down, true, {}},
        {"home to the GUI", KeloWindowKeyDown, KeloWindowKeyHome, true, false, GuiKey::Home, true, {}},
        {"end to the GUI", KeloWindowKeyDown, KeloWindowKeyEnd, true, false, GuiKey::End, true, {}},
        {"delete to the GUI", KeloWindowKeyDown, KeloWindowKeyDelete, true, false, GuiKey::Delete, true, {}},
        {"a release reaches the GUI that lost the keyboard", KeloWindowKeyUp, KeloWindowKeyDelete, false, false, GuiKey::Delete, false, {}},
        {"a release never types in the canvas field", KeloWindowKeyUp, KeloWindowKeyReturn, false, false, GuiKey::Enter, false, {}},
        {"an unknown key", KeloWindowKeyDown, 99, true, false, {}, false, {}},
        {"not a key event", KeloWindowTextInput, KeloWindowKeyReturn, false, false, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = RouteWindowKey(c.kind, c.key, c.guiHasKeyboard);
        EXPECT_EQ(r.toggleConsole, c.toggle);
        // Compares optionals: two empty ones are equal, and an empty one differs from any key, so
        // an unexpected target fails as much as a missing one.
        EXPECT_EQ(r.gui, c.gui);
        // The direction has no meaning without a GUI key. Whether there should have been one is
        // settled by the check above.
        if (r.gui) {
            EXPECT_EQ(r.guiDown, c.guiDown);
        }
        EXPECT_EQ(r.field, c.field);
    }
}

}  // namespace
