#pragma once
// A sliding on/off switch: the knob (this object's RectTransform) rests flush against the left or
// the right end of the track (the parent's RectTransform). DoSwitch slides it to the other end in
// 0.1 s; pressed again mid-slide it turns back and slides to the far end of the new direction,
// so the knob never leaves the track. switchEndAction(atLeft) follows every rest.
#include <functional>
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

namespace Engine::Tweening { class Tween; }

namespace Kelo {

class SwitchButton final : public Engine::Behaviour {
public:
    static constexpr float kSlideSeconds = 0.1f;
    std::string_view TypeName() const override { return "Kelo.SwitchButton"; }

    Engine::RectTransform* toggleRect() const { return _toggle.Get(); }
    Engine::RectTransform* switchRect() const { return _track.Get(); }
    std::function<void(bool)> switchEndAction;
    void SetSwitchEndAction(std::function<void(bool)> action) { switchEndAction = std::move(action); }

    // Places the knob at once (killing a slide) and reports the rest.
    void SetSwitchState(bool toLeft);
    void DoSwitch();
    // The knob's local x flush against either end; 0 without knob or track.
    float RestX(bool left) const;
    bool sliding() const;

protected:
    void Awake() override;
    void OnDestroy() override { KillSlide(); }

private:
    void KillSlide();
    void Report(bool atLeft);

    Engine::Ref<Engine::RectTransform> _toggle;
    Engine::Ref<Engine::RectTransform> _track;
    std::shared_ptr<Engine::Tweening::Tween> _slide;
    bool _slideToLeft = false;
};

}  // namespace Kelo
