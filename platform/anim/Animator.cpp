/*
 * Turns frame time into property values and event calls for the clip being played. A step works
 * out the new time, samples the curves at it and delivers the events between the old and new time;
 * for a looping clip, the loops passed are delivered before that sampling. Setters and receivers
 * are foreign code that may destroy the animator or call Play or Stop. Each pass therefore holds
 * its own reference to the clip and compares the generation it started with after every such call.
 */
#include "platform/anim/Animator.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "platform/anim/SkeletonGraphic.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"

namespace Engine {

namespace {
// Floor for the playing length: with a length of zero the loop in Step would never shrink the
// remaining time, and fmod would return NaN.
constexpr float kMinLength = 1e-4f;

// Returns a snapshot of references, so callers can go on iterating when a call adds or removes
// components; they must test each reference before use.
template <class I>
std::vector<Ref<Component>> ComponentsOf(GameObject& go) {
    std::vector<Ref<Component>> out;
    for (size_t i = 0; i < go.ComponentCount(); ++i) {
        Component& c = go.ComponentAt(i);
        if (!c.IsDestroyed() && dynamic_cast<I*>(&c)) out.emplace_back(&c);
    }
    return out;
}
}  // namespace

void Animator::AddClip(std::shared_ptr<const AnimationClip> clip) {
    if (!clip) return;
    for (auto& c : _clips)
        if (c->name == clip->name) {
            // A clip already playing under this name goes on unchanged, since _clip holds its own
            // reference; the new one is used from the next Play.
            c = std::move(clip);
            return;
        }
    _clips.push_back(std::move(clip));
}

const AnimationClip* Animator::FindClip(std::string_view name) const {
    for (auto& c : _clips)
        if (c->name == name) return c.get();
    return nullptr;
}

const std::string& Animator::currentClip() const {
    static const std::string kNone;
    return _clip ? _clip->name : kNone;
}

bool Animator::Play(std::string_view name, float normalizedTime) {
    std::shared_ptr<const AnimationClip> found;
    for (auto& c : _clips)
        if (c->name == name) found = c;
    if (!found) return false;
    // Bumped before Sample, so a pass of the previous clip that is still on the call stack stops
    // when control returns to it.
    ++_generation;
    _clip = std::move(found);
    float t = std::isfinite(normalizedTime) ? std::clamp(normalizedTime, 0.0f, 1.0f) : 0.0f;
    _time = t * std::max(_clip->length, kMinLength);
    _playing = true;
    _fresh = true;
    Sample();
    return true;
}

void Animator::Stop() {
    // The clip and its time are kept, so currentClip() and time() still answer after a stop.
    ++_generation;
    _playing = false;
}

void Animator::Update() { Step(static_cast<float>(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime())); }

void Animator::Sample() {
    if (!_clip) return;
    Ref<Animator> self(this);
    auto clip = _clip;
    const unsigned gen = _generation;
    for (const auto& b : clip->bindings) {
        GameObject* go = b.path.empty() ? &gameObject() : gameObject().FindChild(b.path);
        if (!go) continue;
        float value = b.curve.Evaluate(_time);
        // Each matching component is offered the value; the answer of one that lacks the property
        // is ignored.
        for (auto& ref : ComponentsOf<AnimatedProperties>(*go)) {
            if (!ref) continue;
            KeepAlive keep;
            dynamic_cast<AnimatedProperties*>(ref.Get())->SetAnimatedFloat(b.property, value);
            if (!self || _generation != gen) return;
        }
    }
}

bool Animator::Deliver(float from, float to, bool inclusive) {
    Ref<Animator> self(this);
    auto clip = _clip;  // a receiver may start another clip; this one stays readable
    const unsigned gen = _generation;
    for (size_t i = 0; i < clip->events.size(); ++i) {
        const AnimationEvent& e = clip->events[i];
        if (!((e.time > from || (inclusive && e.time >= from)) && e.time <= to)) continue;
        bool handled = false;
        for (auto& ref : ComponentsOf<AnimationEventReceiver>(gameObject())) {
            if (!ref) continue;
            KeepAlive keep;
            try {
                // The call stands left of the || so that a receiver is still called after an
                // earlier one has handled the event.
                handled = dynamic_cast<AnimationEventReceiver*>(ref.Get())->OnAnimationEvent(e) || handled;
            } catch (const std::exception& ex) {
                Debug::LogError("[Animator] event '" + e.functionName + "' of clip '" + clip->name + "' failed: " + ex.what());
            }
            // The reference is tested first, because _generation may not be read once the animator
            // is gone.
            if (!self || _generation != gen) return false;
        }
        if (!handled)
            Debug::LogWarning("[Animator] event '" + e.functionName + "' of clip '" + clip->name + "' on '" +
                              gameObject().Name() + "' has no receiver");
    }
    return true;
}

void Animator::Step(float dt) {
    if (!_clip || !_playing || !(dt > 0) || !std::isfinite(dt)) return;
    Ref<Animator> self(this);
    const unsigned gen = _generation;
    auto clip = _clip;
    const float len = std::max(clip->length, kMinLength);
    float from = _time;
    // A negative speed counts as zero: time stands still, though events due at the start are still
    // delivered.
    float to = _time + dt * std::max(speed, 0.0f);
    auto stopped = [&] { return !self || _generation != gen; };
    if (!clip->loop) {
        bool ends = to >= len;
        _time = std::min(to, len);
        Sample();
        if (stopped()) return;
        // Cleared only after the check above, or a Play made during sampling would lose the events
        // at its start time.
        bool fresh = _fresh;
        _fresh = false;
        if (!Deliver(from, _time, fresh)) return;
        // Cleared last, so receivers of the final events still see the clip playing, and a clip
        // they start is not stopped here.
        if (ends) _playing = false;
        return;
    }
    int loops = 0;
    // With length 2, time 1.5 and a move of 3, to is 4.5: this delivers (1.5, 2], then [0, 2], and
    // leaves 0.5 for the code below.
    while (to >= len && loops < kMaxLoopsPerStep) {  // the rest of each loop passed, then its start again
        bool fresh = _fresh;
        _fresh = true;
        if (!Deliver(from, len, fresh)) return;
        to -= len;
        from = 0;
        ++loops;
    }
    // Loops beyond the cap are dropped with their events: a move of 0.02 s over a length of 0.0001
    // s is 200 loops, of which 100 are delivered.
    if (to >= len) to = std::fmod(to, len);
    _time = to;
    Sample();
    if (stopped()) return;
    bool fresh = _fresh;
    _fresh = false;
    Deliver(from, _time, fresh);
}

void RegisterAnimComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Register<Animator>("Engine.Animator");
        ComponentRegistry::Register<SkeletonGraphic>("Engine.SkeletonGraphic");
    });
}

}  // namespace Engine
