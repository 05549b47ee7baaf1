/*
 * Builds a time line of tweens and callbacks and plays it by moving its children itself. The
 * placing methods check a tween with Placeable, store it through Place and lengthen the sequence
 * with Grow. Apply turns the eased time into a time-line position, runs the callbacks passed since
 * the last position and brings the children along. User callbacks can kill the sequence or a child
 * midway, so Apply checks for that after each one.
 */
#include "platform/tween/Sequence.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine/Debug.h"

namespace Engine::Tweening {

// The length starts at 0 and grows with the entries; Linear keeps the time line running evenly.
Sequence::Sequence() : Tween(0) { SetEase(Ease::Linear); }

// Also searches nested sequences. The recursion ends because Placeable refuses a tween that
// already holds this sequence.
bool Sequence::Contains(const Tween* t) const {
    for (const auto& e : _entries) {
        if (!e.tween) continue;
        if (e.tween.get() == t) return true;
        if (auto* inner = dynamic_cast<const Sequence*>(e.tween.get()); inner && inner->Contains(t)) return true;
    }
    return false;
}

bool Sequence::Placeable(const std::shared_ptr<Tween>& t, const char* what) const {
    auto refuse = [what](const char* why) {
        Debug::LogWarning(std::string("[Sequence] ") + what + " refused: " + why);
        return false;
    };
    // The null test must come first, as the later tests dereference the tween.
    if (!t) return refuse("no tween");
    if (_started) return refuse("the sequence has started");
    if (t.get() == this) return refuse("a sequence cannot hold itself");
    if (t->IsInSequence()) return refuse("the tween is already in a sequence");
    if (!t->IsActive()) return refuse("the tween was killed");
    if (t->_started) return refuse("the tween has started");
    if (auto* s = dynamic_cast<const Sequence*>(t.get()); s && s->Contains(this)) return refuse("the tween holds this sequence");
    return true;
}

void Sequence::Grow(float end) {
    if (end > Duration()) SetDuration(end);
}

void Sequence::Place(float at, const std::shared_ptr<Tween>& t) {
    // The loop count is cut before Grow is given the tween's full duration at the end of this
    // method.
    if (t->_loops < 0) {
        Debug::LogWarning("[Sequence] a tween that loops forever plays once in a sequence");
        t->_loops = 1;
    }
    t->_inSequence = true;
    t->_playing = true;
    _entries.push_back({at, t, nullptr});
    _lastPlaced = at;
    Grow(at + t->Delay() + t->FullDuration());
}

Sequence& Sequence::Append(const std::shared_ptr<Tween>& t) {
    if (Placeable(t, "Append")) Place(Duration(), t);
    return *this;
}
Sequence& Sequence::Join(const std::shared_ptr<Tween>& t) {
    if (Placeable(t, "Join")) Place(_lastPlaced, t);
    return *this;
}
Sequence& Sequence::Insert(float seconds, const std::shared_ptr<Tween>& t) {
    if (Placeable(t, "Insert")) Place(std::max(seconds, 0.0f), t);
    return *this;
}
Sequence& Sequence::Prepend(const std::shared_ptr<Tween>& t) {
    if (!Placeable(t, "Prepend")) return *this;
    // Place cuts an endless loop count only later, so the maximum makes room for at least one
    // play. With a delay of 0.5 and a length of 1, the earlier entries move by 1.5.
    float shift = t->Delay() + std::max(t->FullDuration(), t->Duration());
    PrependInterval(shift);
    Place(0, t);
    return *this;
}
Sequence& Sequence::AppendInterval(float seconds) {
    // _lastPlaced stays as it is, so a Join after an interval still starts with the last placed
    // tween.
    if (seconds > 0 && !_started) Grow(Duration() + seconds);
    return *this;
}
Sequence& Sequence::PrependInterval(float seconds) {
    if (!(seconds > 0) || _started) return *this;
    for (auto& e : _entries) e.at += seconds;
    _lastPlaced += seconds;
    SetDuration(Duration() + seconds);
    return *this;
}
Sequence& Sequence::AppendCallback(Callback f) { return InsertCallback(Duration(), std::move(f)); }
Sequence& Sequence::InsertCallback(float seconds, Callback f) {
    if (_started) {
        Debug::LogWarning("[Sequence] InsertCallback refused: the sequence has started");
        return *this;
    }
    if (!f) return *this;
    float at = std::max(seconds, 0.0f);
    _entries.push_back({at, nullptr, std::move(f)});
    Grow(at);
    return *this;
}
Sequence& Sequence::PrependCallback(Callback f) { return InsertCallback(0, std::move(f)); }

void Sequence::KillChildren() {
    for (auto& e : _entries)
        if (e.tween && !e.tween->_killed) e.tween->MarkKilled();
}

// prevLocal decides which callbacks can run next: with -1 a forward walk includes one at time 0,
// with 0 it does not. Resetting `applied` lets each child be moved again, even to the time it had
// before.
void Sequence::Rewind(float prevLocal) {
    _prevLocal = prevLocal;
    for (auto& e : _entries) {
        e.applied = -1;
        if (e.tween) e.tween->ResetProgress();
    }
}

void Sequence::Apply(float t, int /*loop*/, bool backwards) {
    // Backwards flips the time before easing: for a length of 4 with Linear, t = 0.25 gives
    // position 3.
    const float local = Evaluate(GetEase(), backwards ? 1 - t : t) * Duration();
    const float prev = _prevLocal;
    const bool forward = local >= prev;
    _prevLocal = local;
    // Keeps the sequence alive until Apply returns, even if a callback drops the last outside
    // reference. It must therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    // Moves one placed tween to time-line position `to`; false: stop, the sequence died.
    auto move = [&](Entry& e, float to) -> bool {
        std::shared_ptr<Tween> c = e.tween;
        if (c->_killed) return true;
        if (!c->TargetAlive()) { c->MarkKilled(); return true; }
        float ct = to - e.at - c->_delay;
        if (ct < 0) {
            // This happens once per walk back: `applied` becomes 0, so the next call leaves the
            // child alone.
            if (c->_started && e.applied > 0) ct = 0;  // walked back before its start: rest at its start
            else return true;
        }
        // Startup waits until the time line reaches the child, so a path tween, for example,
        // begins where earlier entries left its target.
        if (!c->_started) {
            c->_started = true;
            if (!c->Startup()) { c->MarkKilled(); return true; }
            c->Fire(c->_onStart);
            if (_killed || !TargetAlive()) return false;
            if (c->_killed) return true;
        }
        float full = c->FullDuration();
        // A step past the end still lands on it: a child of length 1 at time 1.3 is moved to 1.
        if (full >= 0) ct = std::min(ct, full);
        if (ct == e.applied) return true;
        e.applied = ct;
        c->MoveTo(ct);
        return !_killed && TargetAlive();
    };
    // Indices in time-line order (placement order among equals), reversed when walking back;
    // indices, because a callback may kill or destroy anything while the walk goes on.
    std::vector<size_t> tweens, callbacks;
    for (size_t i = 0; i < _entries.size(); ++i) {
        const Entry& e = _entries[i];
        if (e.tween) tweens.push_back(i);
        else if (forward ? (e.at > prev && e.at <= local) : (e.at >= local && e.at < prev)) callbacks.push_back(i);
    }
    auto byTime = [this](size_t a, size_t b) { return _entries[a].at < _entries[b].at; };
    std::stable_sort(tweens.begin(), tweens.end(), byTime);
    std::stable_sort(callbacks.begin(), callbacks.end(), byTime);
    if (!forward) {
        std::reverse(tweens.begin(), tweens.end());
        std::reverse(callbacks.begin(), callbacks.end());
    }
    // `before`: the callback about to run; a tween that starts at its time but was placed after
    // it waits for it
    auto moveAll = [&](float to, size_t before) -> bool {
        for (size_t i : tweens) {
            if (i >= _entries.size()) continue;
            // A callback and then a tween both appended at 2: the callback runs first, and the
            // final moveAll below starts the tween.
            if (i > before && _entries[i].at + _entries[i].tween->_delay == to && _entries[i].applied < 0) continue;
            if (!move(_entries[i], to)) return false;
        }
        return true;
    };
    // every tween reaches a callback's time before the callback runs, so events keep time order
    for (size_t i : callbacks) {
        if (i >= _entries.size()) continue;
        float at = _entries[i].at;
        if (!moveAll(at, i)) return;
        // The copy keeps the function alive while it runs, whatever it does to the entry.
        Callback f = _entries[i].callback;
        if (!Fire(f)) return;
    }
    // Passing the entry count as `before` means that no tween is held back in this last move.
    moveAll(local, _entries.size());
}

}  // namespace Engine::Tweening
