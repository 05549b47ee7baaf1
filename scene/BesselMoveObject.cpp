/*
 * Places an object on a curve by its movePosValue, in one of two ways: polling the curve every
 * frame when isOpenUpdate is set, or reacting to the curve's change notifications. The two exclude
 * each other, and the collider-only mode never subscribes. Pointer clicks are passed on to a
 * replaceable handler.
 */
#include "scene/BesselMoveObject.h"

#include <mutex>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Transform.h"

namespace Bessel {

using namespace Engine;

void BesselMoveObject::Awake() {
    // Notified moves keep this starting x and take only y and z from the curve.
    _baseX = transform().position().x;
    if (DrawBesselCurve* curve = besselScripts.Get(); curve && !isOnlyCollider) {
        // weak: a notification that reaches it during its own destruction calls nothing
        _listener = Delegate<void(float, float)>::BindWeak(Ref<BesselMoveObject>(this),
                                                           &BesselMoveObject::NotifyModifyPosValue);
        curve->NotifyModifyPosValue.Add(_listener);
    }
}

void BesselMoveObject::OnDestroy() {
    movePosValue = 0;
    // The listener is empty if Awake never subscribed, so there is nothing to remove then.
    if (DrawBesselCurve* curve = besselScripts.Get(); curve && _listener) curve->NotifyModifyPosValue.Remove(_listener);
    _listener = {};
}

void BesselMoveObject::Update() {
    if (!isOpenUpdate) return;
    if (DrawBesselCurve* curve = besselScripts.Get()) transform().SetPosition(curve->GetCurPos(movePosValue));
}

void BesselMoveObject::NotifyModifyPosValue(float /*changeValue*/, float curPosValue) {
    DrawBesselCurve* curve = besselScripts.Get();
    if (!curve || isOpenUpdate || isOnlyCollider) return;
    // Skipped while the curve plays by itself with a moveObject of its own.
    if (curve->isAutoPlay && curve->moveObject) return;
    // movePosValue acts as a fixed offset and is not changed: 0.25 with a notified 0.5 gives 0.75,
    // while 0.75 with 0.5 gives 1.25 and is ignored.
    float p = movePosValue + curPosValue;
    if (!(p >= 0 && p <= 1)) return;  // outside the curve (or not a number): stay put
    glm::vec3 c = curve->GetCurPos(p);
    vecTp = {_baseX + offsetPos.x, c.y + offsetPos.y, c.z + offsetPos.z};
    transform().SetPosition(vecTp);
}

void BesselMoveObject::SetPositionValue() {
    DrawBesselCurve* curve = besselScripts.Get();
    if (!curve) return;
    glm::vec3 c = curve->GetCurPos(movePosValue);
    // Keeps the current x and applies no offsetPos, unlike a notified move.
    transform().SetPosition({transform().position().x, c.y, c.z});
}

void BesselMoveObject::OnPointerUp(PointerEventData&) {
    bool click = isClickDown;
    // Cleared before the handler runs, so one press cannot count as two clicks.
    isClickDown = false;
    if (click && NotifyClick) {
        auto f = NotifyClick;  // it may replace itself or destroy this object
        KeepAlive keep;
        f();
    }
}

void RegisterSceneComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Register<DrawBesselCurve>("Bessel.DrawBesselCurve");
        ComponentRegistry::Register<BesselMoveObject>("Bessel.BesselMoveObject");
    });
}

}  // namespace Bessel
