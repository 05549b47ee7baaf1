#pragma once
// The in-game debug console: every debug option as a button or a text field, grouped by
// category, and the data panel. Lives on its own scene object that survives scene loads.
#include <map>
#include <string>

#include "platform/engine/Component.h"

namespace Kelo {

class DataPanel;

class DebugConsole final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.DebugConsole"; }

    // Opens the debug GUI and the console (with the data panel when `withDataPanel`); the one
    // console of the process, made once.
    static DebugConsole& Open(bool withDataPanel);
    static DebugConsole* Current();
    // Shows or hides the panel (a key in a window does this).
    static void Toggle();

    bool visible = true;
    void Start() override;
    void OnDestroy() override;
    void Draw();
    void ShowDataPanel();

private:
    std::map<std::string, std::string> _fields;  // text being edited, by option name
    uint64_t _panel = 0;
    Engine::Ref<DataPanel> _data;
};

}  // namespace Kelo
