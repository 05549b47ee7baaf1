/*
 * Drives a tween along its timeline: Step uses up the delay, runs Startup the first time and
 * passes the new elapsed time to MoveTo, which turns it into a loop number and a fraction 0..1 for
 * the virtual Apply. Complete and Goto also end in MoveTo, after starting the tween if needed.
 * Callbacks go through Fire, apart from OnKill, which Kill calls itself. A callback can kill the
 * tween, so the steps after a Fire run only if it returned true.
 */
#include "platform/tween/Tween.h"

#include <cmath>
#include <exception>
#include <string>

#include "platform/engine/Debug.h"
#include "platform/tween/Sequence.h"
#include "platform/tween/Tweens.h"

namespace Engine::Tweening {

namespace {
// A step that crosses more loops than this (a tiny looping tween after a long pause) jumps over the
// rest instead of replaying each one.
constexpr int kMaxLoopsPerStep = 1000;
}  // namespace

// The defaults are read here, so changing the settings later leaves existing tweens as they are. A
// negative or NaN duration becomes 0.
Tween::Tween(float duration)
    : _duration(duration > 0 ? duration : 0),
      _ease(Tweens::Settings().defaultEase),
      _unscaled(Tweens::Settings().defaultUnscaled),
      _autoKill(Tweens::Settings().defaultAutoKill) {
    _loopType = Tweens::Settings().defaultLoopType;
}

Tween& Tween::SetEase(Ease ease) {
    _ease = ease == Ease::Unset ? Tweens::Settings().defaultEase : ease;
    return *this;
}
Tween& Tween::SetDelay(float seconds) {
    _delay = seconds > 0 ? seconds : 0;
    if (!_started) _delayLeft = _delay;
    return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
    _loops = loops < 0 ? -1 : (loops == 0 ? 1 : loops);
    _loopType = type;
    return *this;
}
Tween& Tween::SetUpdate(bool unscaledTime) { _unscaled = unscaledTime; return *this; }
Tween& Tween::SetAutoKill(bool autoKill) { _autoKill = autoKill; return *this; }
// Zero freezes the tween, since the scheduler multiplies its time by this scale; negative, NaN and
// infinite scales end up as zero too.
Tween& Tween::SetTimeScale(float scale) { _timeScale = std::isfinite(scale) && scale > 0 ? scale : 0; return *this; }
Tween& Tween::SetTarget(Object* target) {
    _target = Ref<Object>(target);
    // Kept apart from the Ref so that TargetAlive can tell a destroyed target from a tween that
    // was never bound.
    _hasTarget = target != nullptr;
    return *this;
}
Tween& Tween::SetId(std::string id) { _id = std::move(id); return *this; }

float Tween::FullDuration() const {
    if (_loops < 0) return -1;
    return Duration() * static_cast<float>(_loops);
}

// With 2-second loops, 5 elapsed seconds give floor(5 / 2) = 2. A zero duration cannot be divided
// by, so there the completed flag decides.
int Tween::CompletedLoops() const {
    float d = Duration();
    if (d <= 0) return _complete ? (_loops < 0 ? 1 : _loops) : 0;
    int n = static_cast<int>(std::floor(_elapsed / d));
    return _loops < 0 ? n : std::min(n, _loops);
}

bool Tween::Fire(const Callback& callback) {
    if (callback && !_killed) {
        auto self = shared_from_this();  // the callback may drop the last other owner
        Callback f = callback;           // and kill this tween, which drops the member it runs from
        KeepAlive keep;
        try {
            f();
        } catch (const std::exception& e) {
            Debug::LogError(std::string("[Tween] a callback failed: ") + e.what());
        }
    }
    if (!_killed && !TargetAlive()) MarkKilled();  // died in the callback: silently, no more calls
    return !_killed;
}

void Tween::Kill(bool complete) {
    if (_killed) return;
    auto self = shared_from_this();
    // Complete may already kill the tween through auto-kill, with OnKill called there; the second
    // check keeps OnKill from running twice.
    if (complete && !_complete) Complete();
    if (_killed) return;
    _killed = true;
    if (auto* seq = dynamic_cast<Sequence*>(this)) seq->KillChildren();
    // Moved out first because ReleaseCallbacks empties the member, and called directly because
    // Fire refuses a killed tween.
    Callback onKill = std::move(_onKill);
    ReleaseCallbacks();
    if (onKill && TargetAlive()) {
        KeepAlive keep;
        try {
            onKill();
        } catch (const std::exception& e) {
            Debug::LogError(std::string("[Tween] a callback failed: ") + e.what());
        }
    }
}

void Tween::MarkKilled() {
    _killed = true;
    if (auto* seq = dynamic_cast<Sequence*>(this)) seq->KillChildren();
    ReleaseCallbacks();
}

void Tween::ReleaseCallbacks() {
    // a killed tween calls nothing again; dropping the callbacks also frees what they hold (a Lua
    // function that holds the tween itself, for one)
    _onStart = _onUpdate = _onStepComplete = _onComplete = _onKill = nullptr;
    if (auto* seq = dynamic_cast<Sequence*>(this))
        for (auto& e : seq->_entries) e.callback = nullptr;
}

void Tween::Complete() {
    if (_killed || _complete || _loops < 0) return;
    if (!TargetAlive()) { MarkKilled(); return; }
    auto self = shared_from_this();
    if (!_started) {
        _started = true;
        _delayLeft = 0;
        if (!Startup()) { MarkKilled(); return; }
        if (!Fire(_onStart)) return;
    }
    MoveTo(FullDuration());
}

void Tween::Restart() {
    if (_killed) return;
    _delayLeft = _delay;
    _playing = true;
    _complete = false;
    _lastLoop = 0;
    _elapsed = 0;
    if (auto* seq = dynamic_cast<Sequence*>(this)) seq->Rewind(-1);
    if (_started && TargetAlive()) Apply(0, 0, false);
}

void Tween::Goto(float seconds, bool andPlay) {
    if (_killed) return;
    if (!TargetAlive()) { MarkKilled(); return; }
    auto self = shared_from_this();
    if (!_started) {
        _started = true;
        _delayLeft = 0;
        if (!Startup()) { MarkKilled(); return; }
        if (!Fire(_onStart)) return;
    }
    if (seconds < _elapsed) {  // backwards: loops are not replayed
        _complete = false;
        float d = Duration();
        // With 2-second loops, going back from 5 to 3 seconds sets this to floor(3 / 2) = 1, the
        // loop MoveTo lands in, so no loop end is run again.
        _lastLoop = d > 0 ? static_cast<int>(std::floor(std::max(seconds, 0.0f) / d)) : 0;
    }
    MoveTo(seconds);
    if (!_killed) _playing = andPlay;
}

// Leaves _started alone, so the start values already read are kept for the next run.
void Tween::ResetProgress() {
    _elapsed = 0;
    _lastLoop = 0;
    _complete = false;
    if (auto* seq = dynamic_cast<Sequence*>(this)) seq->Rewind(-1);
}

void Tween::Step(float dt) {
    if (_killed || !_playing || _complete || _inSequence) return;
    if (!TargetAlive()) { MarkKilled(); return; }
    if (!(dt >= 0)) dt = 0;
    auto self = shared_from_this();
    if (_delayLeft > 0) {
        _delayLeft -= dt;
        if (_delayLeft > 0) return;
        // The time past the delay is not lost: 0.1 s left and a step of 0.25 s give the tween 0.15
        // s.
        dt = -_delayLeft;
        _delayLeft = 0;
    }
    if (!_started) {
        _started = true;
        if (!Startup()) { MarkKilled(); return; }
        if (!Fire(_onStart)) return;
    }
    MoveTo(_elapsed + dt);
}

// Three 2-second loops at 5 seconds: loop = 2 and t = 0.5, and if _lastLoop was 0, loops 0 and 1
// are finished first. At 6 seconds the division gives loop 3, which is pulled back to loop 2 with
// t = 1, so the end is not taken for the start of another loop.
void Tween::MoveTo(float elapsed) {
    const bool infinite = _loops < 0;
    const int loopCount = infinite ? 0 : _loops;
    const float d = Duration();
    if (!(elapsed > 0)) elapsed = 0;
    if (!infinite) elapsed = std::min(elapsed, d * static_cast<float>(loopCount));
    int loop = 0;
    float t = 1;
    if (d > 0) {
        loop = static_cast<int>(std::floor(elapsed / d));
        if (!infinite && loop >= loopCount) {
            loop = loopCount - 1;
            t = 1;
        } else {
            t = (elapsed - static_cast<float>(loop) * d) / d;
        }
    } else if (!infinite) {
        loop = loopCount - 1;
    }
    auto backwards = [this](int l) { return _loopType == LoopType::Yoyo && (l % 2) == 1; };
    if (loop - _lastLoop > kMaxLoopsPerStep) _lastLoop = loop - 1;
    while (_lastLoop < loop) {  // finish each loop passed, so its end is set and its callbacks run
        Apply(1, _lastLoop, backwards(_lastLoop));
        if (!TargetAlive()) { MarkKilled(); return; }
        ++_lastLoop;
        if (!Fire(_onStepComplete)) return;
        if (auto* seq = dynamic_cast<Sequence*>(this)) {
            // a yoyo walks back over its children; other loops replay them from the start
            if (_loopType == LoopType::Yoyo) seq->_prevLocal = backwards(_lastLoop) ? seq->Duration() : 0;
            else seq->Rewind(-1);
        }
    }
    _lastLoop = loop;
    _elapsed = elapsed;
    Apply(t, loop, backwards(loop));
    if (_killed) return;
    if (!TargetAlive()) { MarkKilled(); return; }
    if (!Fire(_onUpdate)) return;
    const bool done = !infinite && (d <= 0 || elapsed >= d * static_cast<float>(loopCount));
    if (done && !_complete) {
        _complete = true;
        // The while loop above stops short of the last loop, so its step callback fires here:
        // three loops played in order give two calls there and one here.
        if (!Fire(_onStepComplete)) return;
        if (!Fire(_onComplete)) return;
        // A child of a sequence stays alive after its end because the sequence may replay it.
        if (_autoKill && !_inSequence) Kill();
    } else if (!done) {
        _complete = false;
    }
}

}  // namespace Engine::Tweening
