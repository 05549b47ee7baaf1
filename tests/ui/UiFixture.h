#pragma once
// A screen, a root canvas over it and helpers that place UI objects by anchors and size.
#include <string>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"
#include "tests/support/EngineFixture.h"

namespace KeloTest {

class UiTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Engine::Screen::SetSize(400, 200);
        Engine::UISystem::Install();
        canvasObject = &Engine::GameObject::Create("Canvas");
        canvasObject->AddComponent<Engine::RectTransform>();
        canvas = &canvasObject->AddComponent<Engine::Canvas>();
    }
    void TearDown() override {
        Engine::UISystem::Uninstall();
        EngineTest::TearDown();
    }
public:
    // A child with a RectTransform: anchors, pivot, anchored position and size delta.
    static Engine::GameObject& Node(const std::string& name, Engine::GameObject& parent, glm::vec2 anchorMin,
                                    glm::vec2 anchorMax, glm::vec2 pivot, glm::vec2 pos, glm::vec2 size) {
        auto& go = Engine::GameObject::Create(name, &parent);
        auto& rt = go.AddComponent<Engine::RectTransform>();
        rt.SetAnchorMin(anchorMin);
        rt.SetAnchorMax(anchorMax);
        rt.SetPivot(pivot);
        rt.SetSizeDelta(size);
        rt.SetAnchoredPosition(pos);
        return go;
    }
    // A centred child of a fixed size at `centre` (canvas units from the parent's centre).
    static Engine::GameObject& Box(const std::string& name, Engine::GameObject& parent, glm::vec2 centre, glm::vec2 size) {
        return Node(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, centre, size);
    }
    static Engine::Rect ScreenRectOf(Engine::GameObject& go) {
        return Engine::UISystem::ScreenRect(*dynamic_cast<Engine::RectTransform*>(&go.transform()));
    }
protected:
    // One frame with pointer input queued before it (the input stage delivers it).
    void Click(glm::vec2 p) {
        Engine::PointerInput::Down(p);
        Engine::PointerInput::Up(p);
        Step();
    }

    Engine::GameObject* canvasObject = nullptr;
    Engine::Canvas* canvas = nullptr;
};

inline void ExpectRect(const Engine::Rect& r, const Engine::Rect& want, const std::string& what) {
    EXPECT_NEAR(r.x, want.x, 1e-3) << what;
    EXPECT_NEAR(r.y, want.y, 1e-3) << what;
    EXPECT_NEAR(r.width, want.width, 1e-3) << what;
    EXPECT_NEAR(r.height, want.height, 1e-3) << what;
}

}  // namespace KeloTest
