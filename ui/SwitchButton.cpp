/*
 * Moves the knob between two rest positions computed from the knob and track rectangles, at once
 * in SetSwitchState or by a tween in DoSwitch. Both kill a running slide first, and both end in
 * Report.
 */
#include "ui/SwitchButton.h"

#include "platform/engine/GameObject.h"
#include "platform/tween/Shortcuts.h"

namespace Kelo {

void SwitchButton::Awake() {
    _toggle = Engine::Ref<Engine::RectTransform>(transform().AsRect());
    Engine::GameObject* parent = gameObject().parent();
    _track = Engine::Ref<Engine::RectTransform>(parent ? parent->transform().AsRect() : nullptr);
}

// Measured from the track's pivot to the knob's. A 40 wide knob on a 100 wide track, pivots
// centred, rests at -30 and 30.
float SwitchButton::RestX(bool left) const {
    auto* knob = _toggle.Get();
    auto* track = _track.Get();
    if (!knob || !track) return 0;
    const float kw = knob->rect().width, tw = track->rect().width;
    const float kp = knob->pivot().x, tp = track->pivot().x;
    if (left) return kp * kw - tp * tw;
    return tw - (kw - kp * kw) - tp * tw;
}

bool SwitchButton::sliding() const { return _slide && _slide->IsActive(); }

void SwitchButton::KillSlide() {
    if (_slide) _slide->Kill();
    _slide.reset();
}

void SwitchButton::Report(bool atLeft) {
    if (auto action = switchEndAction) action(atLeft);  // a copy: the call may replace or destroy it
}

void SwitchButton::SetSwitchState(bool toLeft) {
    KillSlide();
    if (auto* knob = _toggle.Get()) knob->SetLocalPosition({RestX(toLeft), 0, 0});
    Report(toLeft);
}

void SwitchButton::DoSwitch() {
    auto* knob = _toggle.Get();
    auto* track = _track.Get();
    if (!knob || !track) return;
    bool toLeft;
    if (sliding()) {
        toLeft = !_slideToLeft;  // pressed again mid-slide: turn back
    } else {
        const float tw = track->rect().width, kw = knob->rect().width;
        const float centre = knob->localPosition().x + (0.5f - knob->pivot().x) * kw;
        // Distance of the knob's centre from the track's left end: at x 30 in that example it is
        // 80, past the middle, so the knob goes left.
        const float fromLeft = centre + track->pivot().x * tw;
        toLeft = fromLeft > tw / 2;
    }
    KillSlide();
    _slideToLeft = toLeft;
    _slide = Engine::Tweening::DOLocalMoveAxis(*knob, 0, RestX(toLeft), kSlideSeconds);
    Engine::Ref<SwitchButton> self(this);
    _slide->OnComplete([self, toLeft] {
        if (SwitchButton* s = self.Get()) {
            // Cleared before the report, so an action that calls DoSwitch starts from rest.
            s->_slide.reset();
            s->Report(toLeft);
        }
    });
}

}  // namespace Kelo
