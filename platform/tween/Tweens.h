#pragma once
// The scheduler: every playing tween is stepped once per frame after LateUpdate, by the frame's
// scaled time or, for tweens set to unscaled time, its unscaled time, times the global and the
// tween's own scale. It keeps a tween alive while it is active and drops it once it is killed.
// Tweens created while the scheduler steps (in a callback) are first stepped the next frame.
// Also holds the settings new tweens start from. Main thread only.
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/tween/Sequence.h"
#include "platform/tween/Tweener.h"

namespace Engine::Tweening {

struct TweenSettings {
    Ease defaultEase = Ease::OutQuad;
    LoopType defaultLoopType = LoopType::Restart;
    bool defaultAutoKill = true;
    bool defaultUnscaled = false;
    float timeScale = 1;
};

class Tweens {
public:
    Tweens() = delete;
    static TweenSettings& Settings();

    // Schedules a new tween (the factories below do it); a tween placed in a sequence is not.
    static void Add(const std::shared_ptr<Tween>& t);
    template <class T>
    static std::shared_ptr<Tweener<T>> To(typename Tweener<T>::Getter get, typename Tweener<T>::Setter set, T end,
                                          float duration) {
        auto t = std::make_shared<Tweener<T>>(std::move(get), std::move(set), end, duration);
        Add(t);
        return t;
    }
    static std::shared_ptr<Sequence> NewSequence();

    // One scheduler step; the player loop calls it with the frame's times.
    static void Update(float scaledDt, float unscaledDt);

    // Each returns how many tweens it reached. By target: the tweens bound to `target`.
    static int KillAll(bool complete = false);
    static int Kill(const Object* target, bool complete = false);
    static int Kill(std::string_view id, bool complete = false);
    static int PauseAll();
    static int PlayAll();
    static int Pause(const Object* target);
    static int Play(const Object* target);
    static bool IsTweening(const Object* target);
    static size_t TotalActiveTweens();
    static size_t TotalPlayingTweens();
    // Forgets every tween without calling anything and restores the settings (engine reset).
    static void Clear();
};

}  // namespace Engine::Tweening
