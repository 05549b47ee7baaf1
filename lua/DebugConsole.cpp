/*
 * Keeps one debug console on a scene object that survives scene loads, and draws the debug options
 * in the left half of the screen. Open creates the object on first use; later calls find it
 * through a static Ref and make it visible again. Start installs the visibility hooks in
 * DebugOptions and registers the drawing callback, and OnDestroy takes both back. Draw groups the
 * options by category and calls their press or set functions, any of which may end the console in
 * the middle of a frame.
 */
#include "lua/DebugConsole.h"

#include <algorithm>

#include "log/DebugOptions.h"
#include "lua/DataPanel.h"
#include "platform/debuggui/DebugGui.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/ui/Screen.h"

namespace Kelo {

namespace Gui = Engine::DebugGui;

namespace {
// A Ref rather than a pointer, so it tests false once the console is destroyed and Open can then
// make a new one.
Engine::Ref<DebugConsole>& Instance() {
    static Engine::Ref<DebugConsole> instance;
    return instance;
}
const std::vector<std::string> kLatinFonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
const std::vector<std::string> kCjkFonts = {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"};
}  // namespace

DebugConsole* DebugConsole::Current() { return Instance().Get(); }

DebugConsole& DebugConsole::Open(bool withDataPanel) {
    // Comes first because Start uses the GUI without asking whether it is open.
    Gui::Gui::Open(kLatinFonts, kCjkFonts);
    if (!Instance()) {
        auto& go = Engine::GameObject::Create("DebugConsole");
        Engine::DontDestroyOnLoad(go);
        Instance() = &go.AddComponent<DebugConsole>();
    }
    DebugConsole& console = *Instance().Get();
    console.visible = true;
    if (withDataPanel) console.ShowDataPanel();
    return console;
}

// With no console yet, toggling creates one, and it starts visible.
void DebugConsole::Toggle() {
    if (auto* c = Current()) c->visible = !c->visible;
    else Open(false);
}

void DebugConsole::ShowDataPanel() {
    // While a data panel is alive, further calls do nothing.
    if (_data) return;
    _data = &gameObject().AddComponent<DataPanel>();
}

void DebugConsole::Start() {
    Gui::Gui::RequireGlyphs("清除账号");
    // The hooks look the console up through Current instead of capturing this, and are set before
    // OnStartup runs so that they are already in place for it.
    DebugOptions::PanelVisible = [] { return Current() && Current()->visible; };
    DebugOptions::HidePanel = [] {
        if (auto* c = Current()) c->visible = false;
    };
    DebugOptions::OnStartup();
    _panel = Gui::Gui::AddPanel([ref = Engine::Ref<DebugConsole>(this)] {
        if (ref && ref->visible) ref->Draw();
    });
}

void DebugConsole::OnDestroy() {
    if (_panel) Gui::Gui::RemovePanel(_panel);
    // The hooks are static, so they would outlive the console if they were left set.
    DebugOptions::PanelVisible = nullptr;
    DebugOptions::HidePanel = nullptr;
}

void DebugConsole::Draw() {
    Engine::Ref<DebugConsole> self(this);
    const float w = float(Engine::Screen::width()), h = float(Engine::Screen::height());
    if (Gui::Begin("Debug Console", {0, 0}, {w * 0.5f, h})) {
        DebugOptions& options = DebugOptions::Current();
        std::vector<std::string> categories;  // in the order the options first name them
        for (const auto& option : DebugOptions::Options())
            if (std::find(categories.begin(), categories.end(), option.category) == categories.end())
                categories.push_back(option.category);
        int id = 0;
        for (const auto& category : categories) {
            if (!self) break;
            if (!Gui::CollapsingHeader(category, true)) continue;
            int inRow = 0;  // buttons share a row, four at most
            for (const auto& option : DebugOptions::Options()) {
                if (option.category != category || !self) continue;
                Gui::PushId(id++);
                if (option.kind == DebugOptions::Kind::Button) {
                    // Buttons 2 to 4 join the row; at the fifth inRow is 4, so a new row begins. A
                    // text field resets the count, and the button after it starts its own row.
                    if (inRow % 4 != 0) Gui::SameLine();
                    ++inRow;
                    if (Gui::Button(option.name)) option.press(options);  // may hide or restart
                } else {
                    inRow = 0;
                    auto [it, fresh] = _fields.try_emplace(option.name);
                    // The option is read just the first time its field is drawn. After that the
                    // edited text is kept across frames and is not refreshed from the option.
                    if (fresh) it->second = option.get(options);
                    std::string value = it->second;
                    const bool enter = Gui::InputText(option.name, value);
                    Gui::SameLine();
                    const bool apply = Gui::Button("Apply");
                    // Stored before set is called, because the setter may destroy the console and
                    // _fields with it.
                    _fields[option.name] = value;
                    if (enter || apply) option.set(options, value);
                }
                Gui::PopId();
            }
        }
        // self is tested first, since _data is a member and must not be read once the console is
        // gone.
        if (self && !_data && Gui::Button("DataPanel")) ShowDataPanel();
    }
    Gui::End();
}

}  // namespace Kelo
