#pragma once
// Drags a scene object with the primary pointer pressed on this object's hit area, and reports a
// tap. The pointer's travel is turned into world units by screenToWorld (the main camera's
// conversion; by default one world unit per screen pixel). A drag that has not moved x at all
// is still a tap on release, even when it moved y: this is how the game's screens use it.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"
#include "platform/ui/PointerEvents.h"

namespace Kelo {

class Drag2D final : public Engine::Behaviour,
                     public Engine::IPointerDownHandler,
                     public Engine::IDragHandler,
                     public Engine::IPointerUpHandler {
public:
    std::string_view TypeName() const override { return "Kelo.Drag2D"; }

    // Screen pixels (origin bottom-left) to a world position.
    static inline std::function<Engine::Vector3(const Engine::Vector2&)> screenToWorld;

    // What is dragged; none: this object.
    Engine::Ref<Engine::Transform> moveTarget;
    bool enableX = true;
    bool enableY = true;
    bool reverseDragDirec = false;
    std::function<void()> upAction;
    bool isDrag() const { return _isDrag; }
    const Engine::Vector3& originMousePos() const { return _originMousePos; }
    const Engine::Vector3& originPos() const { return _originPos; }

    void OnPointerDown(Engine::PointerEventData& e) override;
    void OnDrag(Engine::PointerEventData& e) override;
    void OnPointerUp(Engine::PointerEventData& e) override;

    void CopyAuthoredFields(const Component& source) override;

private:
    Engine::Transform* Target() const;
    static Engine::Vector3 ToWorld(const Engine::Vector2& screen);

    bool _isDrag = false;
    bool _pressed = false;
    Engine::Vector3 _originMousePos{0, 0, 0};
    Engine::Vector3 _originPos{0, 0, 0};
};

}  // namespace Kelo
