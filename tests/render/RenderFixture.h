#pragma once
// A 400 x 200 screen with a root canvas over it, and centred boxes placed on it.
#include <string>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"
#include "tests/support/EngineFixture.h"

namespace KeloTest {

class CanvasTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Engine::Screen::SetSize(400, 200);
        Engine::UISystem::Install();
        canvasObject = &Engine::GameObject::Create("Canvas");
        canvasObject->AddComponent<Engine::RectTransform>();
        canvasObject->AddComponent<Engine::Canvas>();
    }
    void TearDown() override {
        Engine::UISystem::Uninstall();
        EngineTest::TearDown();
    }
    // A child of `size` canvas units centred at `centre` (from the parent's centre).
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

    Engine::GameObject* canvasObject = nullptr;
};

}  // namespace KeloTest
