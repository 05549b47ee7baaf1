#pragma once
// An animation clip: a length, whether it loops, float curves that drive named properties of
// components on the animated object, and named events at times. A clip is plain data, shared by
// every animator that plays it.
#include <string>
#include <vector>

#include "platform/engine/Result.h"

namespace Engine {

struct AnimationEvent {
    float time = 0;
    std::string functionName;     // which receiver method the event names ("Event", "OnAnimationEvent")
    std::string stringParameter;  // its argument
    float floatParameter = 0;
    int intParameter = 0;
};

// Linear between keys, held before the first and after the last.
struct AnimationCurve {
    struct Key {
        float time, value;
    };
    std::vector<Key> keys;
    float Evaluate(float t) const;
};

// A float property of a component on the animated object ("" path) or on a child ("Wing/Tip").
struct AnimationBinding {
    std::string path;
    std::string property;
    AnimationCurve curve;
};

struct AnimationClip {
    static constexpr size_t kMaxEvents = 1024;
    static constexpr size_t kMaxBindings = 256;

    std::string name;
    float length = 1;
    bool loop = false;
    std::vector<AnimationEvent> events;  // kept in time order by AddEvent
    std::vector<AnimationBinding> bindings;

    // Refused past kMaxEvents, or at a time outside 0..length or not a number.
    Result<void> AddEvent(AnimationEvent e);
    Result<void> AddBinding(AnimationBinding b);
};

}  // namespace Engine
