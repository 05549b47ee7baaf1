#pragma once
// A 400x200 screen with a root canvas, pointer input driven frame by frame on the manual clock,
// and a Lua manager stand-in whose click handler is a C++ function or the interpreter's
// ON_POINTER_CLICK.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Contracts.h"
#include "core/RuntimeRef.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"
#include "tests/support/EngineFixture.h"
#include "ui/KeloButton.h"
#include "ui/Overturn.h"

namespace KeloTest {

// Only the click handler matters here; the rest answers nothing.
class ClickOnlyLuaManager final : public Kelo::ILuaManager {
public:
    void Init(Engine::GameObject&) override {}
    void Free() override {}
    Kelo::LuaValues SimpleDoString(std::string_view, std::string_view) override { return {}; }
    Kelo::LuaValues SimpleDoString(const std::vector<uint8_t>&, std::string_view) override { return {}; }
    Kelo::LuaValues SimpleDoScript(std::string_view) override { return {}; }
    Kelo::LuaValues LoadConfig(std::string_view) override { return {}; }
    void RunScriptMain() override {}
    std::vector<uint8_t> LoadScript(std::string_view, bool) override { return {}; }
    void RunScriptFree() override {}
    void RunScriptQuit() override {}
    void Tick() override {}
    using ILuaManager::GetFunction;
    bool GetFunction(std::string_view, std::string_view, std::shared_ptr<Kelo::ILuaFunction>&) override { return false; }
    Kelo::ClickAction GetClickAction() override { return click ? click() : Kelo::ClickAction(); }
    Kelo::TextStyleCallback TextStyleAction() override { return style ? style() : Kelo::TextStyleCallback(); }
    std::function<Kelo::ClickAction()> click;
    std::function<Kelo::TextStyleCallback()> style;
};

class UiControlsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RegisterUIControls();  // templates clone the controls by type name
        Kelo::KeloButton::ResetThrottleClock();
        Kelo::KeloSelectableRegistry::Clear();
        Kelo::Overturn::Instance().Reset();
        Engine::PointerInput::Clear();
        Engine::Tweening::Tweens::Clear();
        Engine::Screen::SetSize(400, 200);
        Engine::UISystem::Install();
        canvasObject = &Engine::GameObject::Create("Canvas");
        canvasObject->AddComponent<Engine::RectTransform>();
        canvasObject->AddComponent<Engine::Canvas>();
        lua.click = [this] {
            return Kelo::ClickAction([this](Engine::Component* c, const std::string& kind) {
                heard.push_back(c->gameObject().Name() + ":" + kind);
                if (onHeard) onHeard(c);
            });
        };
        Kelo::RuntimeRef::SetLuaManager(&lua);
    }
    void TearDown() override {
        Kelo::RuntimeRef::SetLuaManager(nullptr);
        Engine::Tweening::Tweens::Clear();  // their callbacks capture the test's locals
        Engine::UISystem::Uninstall();
        Engine::PointerInput::Clear();
        Kelo::KeloSelectableRegistry::Clear();
        Kelo::Overturn::Instance().Reset();
        EngineTest::TearDown();
    }

public:
    // A centred child of `size` at `centre` (canvas units from the parent's centre; the screen
    // centre is (200, 100) at scale 1).
    static Engine::GameObject& Box(const std::string& name, Engine::GameObject& parent, glm::vec2 centre, glm::vec2 size) {
        auto& go = Engine::GameObject::Create(name, &parent);
        auto& rt = go.AddComponent<Engine::RectTransform>();
        rt.SetAnchorMin({0.5f, 0.5f});
        rt.SetAnchorMax({0.5f, 0.5f});
        rt.SetPivot({0.5f, 0.5f});
        rt.SetSizeDelta(size);
        rt.SetAnchoredPosition(centre);
        return go;
    }

protected:
    void Click(glm::vec2 p, double dtAfter = 1.0 / 60) {
        Engine::PointerInput::Down(p);
        Engine::PointerInput::Up(p);
        Step(dtAfter);
    }

    ClickOnlyLuaManager lua;
    std::vector<std::string> heard;           // what the global click handler got, in order
    std::function<void(Engine::Component*)> onHeard;
    Engine::GameObject* canvasObject = nullptr;
};

}  // namespace KeloTest
