#pragma once
// A tween changes one value over time: a duration, an easing, a delay, loops and callbacks. The
// scheduler (Tweens.h) steps every playing tween once per frame; a Sequence steps the tweens placed
// in it. A tween bound to a target object is killed, silently, the first step it finds the target
// destroyed, before any setter runs; the check runs again after every callback, because a
// callback may destroy anything (the target, the tween's owner) or kill any tween (itself too).
// Tweens are shared: scripts and components hold std::shared_ptr<Tween>; a killed tween stays a
// readable object that does nothing. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Object.h"
#include "platform/tween/Ease.h"

namespace Engine::Tweening {

enum class LoopType { Restart = 0, Yoyo = 1, Incremental = 2 };

class Sequence;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    using Callback = std::function<void()>;
    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // ---- settings (chainable; most take effect when the tween starts) ----
    Tween& SetEase(Ease ease);
    // Seconds before the tween starts; start values are read when it does.
    Tween& SetDelay(float seconds);
    // -1 loops forever; 0 and 1 both play once.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // true: driven by unscaled time (keeps running while game time is paused).
    Tween& SetUpdate(bool unscaledTime);
    // Completed tweens are killed unless this is false (they can then be restarted).
    Tween& SetAutoKill(bool autoKill);
    Tween& SetTimeScale(float scale);
    // Binds the tween to an object: it dies with it. Shortcut tweens bind their target already.
    Tween& SetTarget(Object* target);
    Tween& SetId(std::string id);
    Tween& OnStart(Callback f) { _onStart = std::move(f); return *this; }
    Tween& OnUpdate(Callback f) { _onUpdate = std::move(f); return *this; }
    Tween& OnStepComplete(Callback f) { _onStepComplete = std::move(f); return *this; }
    Tween& OnComplete(Callback f) { _onComplete = std::move(f); return *this; }
    Tween& OnKill(Callback f) { _onKill = std::move(f); return *this; }

    // ---- control ----
    void Pause() { _playing = false; }
    void Play() { _playing = true; }
    // Kills the tween; complete=true first jumps to its end (end values set, OnComplete called).
    void Kill(bool complete = false);
    // Jumps to the end of the last loop; does nothing on a tween that loops forever.
    void Complete();
    // Back to the start of the delay, playing; start values are read again.
    void Restart();
    // Moves to `seconds` of the whole tween (loops included, delay excluded) and plays or pauses.
    void Goto(float seconds, bool andPlay = false);

    // ---- state ----
    bool IsActive() const { return !_killed; }
    bool IsPlaying() const { return !_killed && _playing && !_complete; }
    bool IsComplete() const { return _complete; }
    bool IsInSequence() const { return _inSequence; }
    float Delay() const { return _delay; }
    // One loop, in seconds.
    virtual float Duration() const { return _duration; }
    // Every loop (infinite loops: -1).
    float FullDuration() const;
    // Seconds played, loops included, delay excluded.
    float Elapsed() const { return _elapsed; }
    int CompletedLoops() const;
    bool IsUnscaled() const { return _unscaled; }
    float TimeScale() const { return _timeScale; }
    int Loops() const { return _loops; }
    LoopType GetLoopType() const { return _loopType; }
    Ease GetEase() const { return _ease; }
    const std::string& Id() const { return _id; }
    // The bound object (null when none or destroyed) and whether one was bound.
    Object* Target() const { return _target.Get(); }
    bool HasTarget() const { return _hasTarget; }
    bool TargetAlive() const { return !_hasTarget || static_cast<bool>(_target); }

    // Scheduler only: advances by `dt` seconds of its own time (scale applied by the caller).
    void Step(float dt);

protected:
    explicit Tween(float duration);
    // Reads start values; false when the target cannot be read (the tween is killed).
    virtual bool Startup() { return true; }
    // Sets the value for normalised time `t` (0..1, before easing) of loop `loop`; `backwards` on
    // the odd loops of a yoyo.
    virtual void Apply(float t, int loop, bool backwards) = 0;
    // A callback that guards itself: false when the tween was killed or its target died meanwhile.
    bool Fire(const Callback& f);
    void SetDuration(float d) { _duration = d > 0 ? d : 0; }
    // Sequences re-place children; a child's own progress is reset there.
    void ResetProgress();
    // Moves the tween to `elapsed` (clamped to its full duration) and runs its callbacks.
    void MoveTo(float elapsed);
    bool _started = false;

private:
    friend class Sequence;
    // Killed without a notice (the target died); the callbacks are dropped.
    void MarkKilled();
    void ReleaseCallbacks();

    float _duration;
    float _delay = 0;
    float _delayLeft = 0;
    float _elapsed = 0;
    int _loops = 1;
    LoopType _loopType = LoopType::Restart;
    Ease _ease;
    bool _unscaled = false;
    bool _autoKill;
    float _timeScale = 1;
    bool _playing = true;
    bool _complete = false;
    bool _killed = false;
    bool _inSequence = false;
    bool _hasTarget = false;
    Ref<Object> _target;
    std::string _id;
    int _lastLoop = 0;
    Callback _onStart, _onUpdate, _onStepComplete, _onComplete, _onKill;
};

}  // namespace Engine::Tweening
