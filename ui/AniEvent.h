#pragma once
// Hands the animation events named "Event" on its object to a script callback, with the event's
// text argument.
#include <functional>
#include <string>

#include "platform/anim/Animator.h"
#include "platform/engine/Component.h"

namespace Kelo {

class AniEvent final : public Engine::Behaviour, public Engine::AnimationEventReceiver {
public:
    std::string_view TypeName() const override { return "Kelo.AniEvent"; }
    std::function<void(std::string)> mEvent;

    void Event(const std::string& value) {
        if (auto f = mEvent) f(value);  // a copy: the callback may replace itself or destroy us
    }
    bool OnAnimationEvent(const Engine::AnimationEvent& e) override {
        if (e.functionName != "Event") return false;
        Event(e.stringParameter);
        return true;
    }

protected:
    void OnDestroy() override { mEvent = nullptr; }  // drops what the script closure holds
};

}  // namespace Kelo
