#pragma once
// Plays one clip at a time on its object. Each frame (Update, scaled or unscaled time) it moves the
// clip's time, sets the animated properties, and delivers every event the time passed, in time
// order, to the receivers on its object: each component that is an AnimationEventReceiver gets
// the event and answers whether it handled the name. A looping clip passes its events again each
// loop; a clip that does not loop stops at its end. A receiver may destroy anything, the animator
// and its object included, or start another clip: delivery re-checks after every call and stops
// when the animator is gone or its clip changed. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/AnimationClip.h"
#include "platform/engine/Component.h"

namespace Engine {

class AnimationEventReceiver {
public:
    virtual ~AnimationEventReceiver() = default;
    // True when this receiver has a method of e.functionName (the event reached it).
    virtual bool OnAnimationEvent(const AnimationEvent& e) = 0;
};

// Components whose float properties clips animate.
class AnimatedProperties {
public:
    virtual ~AnimatedProperties() = default;
    // False when the component has no such property.
    virtual bool SetAnimatedFloat(std::string_view property, float value) = 0;
};

class Animator final : public Behaviour {
public:
    static constexpr int kMaxLoopsPerStep = 100;
    std::string_view TypeName() const override { return "Engine.Animator"; }

    void AddClip(std::shared_ptr<const AnimationClip> clip);
    const AnimationClip* FindClip(std::string_view name) const;
    // Starts `name` at `normalizedTime` of its length; false (and nothing changes) for an unknown
    // clip. Events at the start time are delivered on the next step.
    bool Play(std::string_view name, float normalizedTime = 0);
    void Stop();
    bool isPlaying() const { return _clip != nullptr && _playing; }
    const std::string& currentClip() const;
    float time() const { return _time; }
    float speed = 1;
    bool useUnscaledTime = false;

    // Advances by `dt` seconds (Update calls it with the frame's time).
    void Step(float dt);

protected:
    void Update() override;

private:
    void Sample();
    // Delivers events in [from, to] (from exclusive unless `inclusive`); false when delivery stopped.
    bool Deliver(float from, float to, bool inclusive);

    std::vector<std::shared_ptr<const AnimationClip>> _clips;
    std::shared_ptr<const AnimationClip> _clip;
    float _time = 0;
    bool _playing = false;
    bool _fresh = false;     // the clip just started: events at its start time are due
    unsigned _generation = 0;  // bumped by Play and Stop, so a receiver's restart ends the old delivery
};

// Registers "Engine.Animator" and "Engine.SkeletonGraphic" with the component registry (their
// clips and animations are given in code). Once per process.
void RegisterAnimComponents();

}  // namespace Engine
