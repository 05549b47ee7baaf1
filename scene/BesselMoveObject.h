#pragma once
// Rides a DrawBesselCurve: it holds its own slot value and stands at that slot shifted back by
// the curve's value, so several objects slide along the curve together; or it places itself at its
// slot every frame (isOpenUpdate); or it is only a click target (isOnlyCollider). Following the
// curve keeps the x the object had when it started listening, plus offsetPos.x, so repeated
// notifications never make it drift. Main thread only.
#include <glm/vec3.hpp>

#include "platform/engine/Delegate.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/PointerEvents.h"
#include "scene/DrawBesselCurve.h"

namespace Bessel {

class BesselMoveObject final : public Engine::Behaviour,
                               public Engine::IPointerDownHandler,
                               public Engine::IPointerUpHandler,
                               public Engine::IPointerExitHandler {
public:
    std::string_view TypeName() const override { return "Bessel.BesselMoveObject"; }

    Engine::Ref<DrawBesselCurve> besselScripts;
    float movePosValue = 0;
    glm::vec3 offsetPos{0, 0, 0};
    bool isOnlyCollider = false;
    bool isOpenUpdate = false;
    Engine::Delegate<void()> NotifyClick;
    bool isClickDown = false;
    glm::vec3 vecTp{0, 0, 0};

    void NotifyModifyPosValue(float changeValue, float curPosValue);
    void SetPositionValue();

    void OnPointerDown(Engine::PointerEventData&) override { isClickDown = true; }
    void OnPointerExit(Engine::PointerEventData&) override { isClickDown = false; }
    void OnPointerUp(Engine::PointerEventData&) override;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    Engine::Delegate<void(float, float)> _listener;  // the one added to the curve, removed again
    float _baseX = 0;
};

}  // namespace Bessel
