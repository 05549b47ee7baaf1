/*
 * Moves a target by the distance the pointer has travelled since the press, or calls upAction when
 * the release counts as a tap. OnPointerDown stores the pointer and target positions, OnDrag
 * places the target from these two, and OnPointerUp reads the _isDrag flag the last drag event
 * left. Drags and releases without an earlier press are ignored.
 */
#include "ui/Drag2D.h"

#include <cmath>

#include "platform/engine/GameObject.h"

namespace Kelo {

Engine::Transform* Drag2D::Target() const {
    if (Engine::Transform* t = moveTarget.Get()) return t;
    return &transform();
}

Engine::Vector3 Drag2D::ToWorld(const Engine::Vector2& screen) {
    if (screenToWorld) return screenToWorld(screen);
    return {screen.x, screen.y, 0};
}

void Drag2D::OnPointerDown(Engine::PointerEventData& e) {
    if (e.pointerId != 0) return;  // the primary pointer only
    _isDrag = false;
    _pressed = true;
    _originMousePos = {e.position.x, e.position.y, 0};
    _originPos = Target()->position();
}

void Drag2D::OnDrag(Engine::PointerEventData& e) {
    if (e.pointerId != 0 || !_pressed) return;
    _isDrag = true;
    const Engine::Vector3 now = ToWorld(e.position);
    // The press point is converted afresh each time, so a camera that moved during the drag shifts
    // both points alike.
    const Engine::Vector3 then = ToWorld({_originMousePos.x, _originMousePos.y});
    const float dx = now.x - then.x, dy = now.y - then.y;
    Engine::Transform* target = Target();
    Engine::Vector3 p = target->position();
    // Offsets start from the pressed position, not the current one, so repeated events do not add
    // up: pressed at x 5 with dx 2 gives 7, or 3 reversed.
    if (enableX && std::isfinite(dx)) p.x = reverseDragDirec ? _originPos.x - dx : _originPos.x + dx;
    if (enableY && std::isfinite(dy)) p.y = reverseDragDirec ? _originPos.y - dy : _originPos.y + dy;
    target->SetPosition(p);
    if (dx == 0) _isDrag = false;
}

void Drag2D::OnPointerUp(Engine::PointerEventData& e) {
    if (e.pointerId != 0 || !_pressed) return;
    _pressed = false;
    if (_isDrag) {
        _isDrag = false;
        return;
    }
    if (auto tap = upAction) tap();  // a copy: the call may destroy this component
}

void Drag2D::CopyAuthoredFields(const Component& source) {
    if (auto* s = dynamic_cast<const Drag2D*>(&source)) {
        enableX = s->enableX;
        enableY = s->enableY;
        reverseDragDirec = s->reverseDragDirec;
    }
}

}  // namespace Kelo
