#pragma once
// Tweens and callbacks placed on one time line and played as one tween. A placed tween is no
// longer stepped on its own; its delay counts from its place. Callbacks run when the time line
// passes their time, in either direction (so a yoyo passes them again on the way back). Entries
// are placed before the sequence starts; later placements are refused with a warning.
#include <memory>
#include <vector>

#include "platform/tween/Tween.h"

namespace Engine::Tweening {

class Sequence final : public Tween {
public:
    Sequence();
    // At the end of the time line.
    Sequence& Append(const std::shared_ptr<Tween>& t);
    // At the same time as the last appended or inserted entry.
    Sequence& Join(const std::shared_ptr<Tween>& t);
    // At `seconds` from the start.
    Sequence& Insert(float seconds, const std::shared_ptr<Tween>& t);
    // At the start, moving everything placed so far later by its length.
    Sequence& Prepend(const std::shared_ptr<Tween>& t);
    Sequence& AppendInterval(float seconds);
    Sequence& PrependInterval(float seconds);
    Sequence& AppendCallback(Callback f);
    Sequence& InsertCallback(float seconds, Callback f);
    Sequence& PrependCallback(Callback f);

    size_t EntryCount() const { return _entries.size(); }
    // Placed entries (children are readable, e.g. to kill one of them).
    bool Contains(const Tween* t) const;

protected:
    void Apply(float t, int loop, bool backwards) override;

private:
    struct Entry {
        float at = 0;
        std::shared_ptr<Tween> tween;  // or
        Callback callback;
        float applied = -1;  // child time of its last move; unchanged ones are not moved again
    };
    bool Placeable(const std::shared_ptr<Tween>& t, const char* what) const;
    void Place(float at, const std::shared_ptr<Tween>& t);
    void Grow(float end);
    void KillChildren();
    void Rewind(float prevLocal);
    friend class Tween;

    std::vector<Entry> _entries;
    float _lastPlaced = 0;
    float _prevLocal = -1;  // time line position of the last Apply; -1 before the first
};

}  // namespace Engine::Tweening
