/*
 * Keeps one list of scheduled tweens and steps it from a frame hook that the first Add installs.
 * Update and the bulk kill, pause and play calls walk a copy of the list, because callbacks can
 * add or kill tweens meanwhile; Prune then drops from the real list what was killed or moved into
 * a sequence. The copy's shared pointers also keep its tweens alive until the walk ends.
 */
#include "platform/tween/Tweens.h"

#include <algorithm>
#include <vector>

#include "platform/engine/FrameHooks.h"
#include "platform/engine/Time.h"

namespace Engine::Tweening {

namespace {
struct State {
    TweenSettings settings;
    std::vector<std::shared_ptr<Tween>> tweens;  // scheduled, in creation order
    bool hooked = false;
};
// Built on first use, so it does not depend on the order in which static objects are initialised.
State& S() {
    static State s;
    return s;
}

// The player loop's tween stage (after LateUpdate); installed with the first tween.
void Hook() {
    if (S().hooked) return;
    S().hooked = true;
    FrameHooks::Add(FrameStage::PostLateUpdate, [] {
        Tweens::Update(static_cast<float>(Time::deltaTime()), static_cast<float>(Time::unscaledDeltaTime()));
    });
}

void Prune() {
    auto& v = S().tweens;
    // Completed tweens with auto-kill off are still active, so they stay listed and can be
    // restarted.
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto& t) { return !t->IsActive() || t->IsInSequence(); }),
            v.end());
}

// Runs `act` on a snapshot of the scheduled tweens that `pick` selects; counts them.
template <class Pick, class Act>
int Each(Pick pick, Act act) {
    auto snapshot = S().tweens;
    int n = 0;
    // Checked again at each tween, since acting on an earlier one may have killed this one.
    for (auto& t : snapshot)
        if (t->IsActive() && !t->IsInSequence() && pick(*t)) {
            ++n;
            act(*t);
        }
    Prune();
    return n;
}
}  // namespace

TweenSettings& Tweens::Settings() { return S().settings; }

void Tweens::Add(const std::shared_ptr<Tween>& t) {
    if (!t) return;
    Hook();
    S().tweens.push_back(t);
}

std::shared_ptr<Sequence> Tweens::NewSequence() {
    auto s = std::make_shared<Sequence>();
    Add(s);
    return s;
}

void Tweens::Update(float scaledDt, float unscaledDt) {
    const float global = S().settings.timeScale;
    auto snapshot = S().tweens;  // tweens created by a callback wait for the next frame
    for (auto& t : snapshot) {
        if (!t->IsActive() || t->IsInSequence()) continue;
        // A 0.02 s frame at global scale 0.5 and own scale 2 gives 0.02 * 0.5 * 2 = 0.02 s.
        float dt = (t->IsUnscaled() ? unscaledDt : scaledDt) * global * t->TimeScale();
        t->Step(dt);
    }
    Prune();
}

int Tweens::KillAll(bool complete) {
    return Each([](const Tween&) { return true; }, [complete](Tween& t) { t.Kill(complete); });
}
int Tweens::Kill(const Object* target, bool complete) {
    // Target() is null for a destroyed target too, so a null argument is turned away instead of
    // matching such tweens.
    if (!target) return 0;
    return Each([target](const Tween& t) { return t.HasTarget() && t.Target() == target; },
                [complete](Tween& t) { t.Kill(complete); });
}
int Tweens::Kill(std::string_view id, bool complete) {
    return Each([id](const Tween& t) { return t.Id() == id; }, [complete](Tween& t) { t.Kill(complete); });
}
int Tweens::PauseAll() {
    return Each([](const Tween& t) { return t.IsPlaying(); }, [](Tween& t) { t.Pause(); });
}
int Tweens::PlayAll() {
    return Each([](const Tween& t) { return !t.IsPlaying() && !t.IsComplete(); }, [](Tween& t) { t.Play(); });
}
int Tweens::Pause(const Object* target) {
    if (!target) return 0;
    return Each([target](const Tween& t) { return t.Target() == target && t.IsPlaying(); }, [](Tween& t) { t.Pause(); });
}
int Tweens::Play(const Object* target) {
    if (!target) return 0;
    return Each([target](const Tween& t) { return t.Target() == target && !t.IsPlaying() && !t.IsComplete(); },
                [](Tween& t) { t.Play(); });
}
bool Tweens::IsTweening(const Object* target) {
    if (!target) return false;
    for (auto& t : S().tweens)
        if (t->IsPlaying() && t->Target() == target) return true;
    return false;
}
size_t Tweens::TotalActiveTweens() {
    Prune();
    return S().tweens.size();
}
size_t Tweens::TotalPlayingTweens() {
    size_t n = 0;
    for (auto& t : S().tweens)
        if (t->IsPlaying()) ++n;
    return n;
}
void Tweens::Clear() {
    // The tweens are not marked killed: one held elsewhere still reports itself active but is no
    // longer stepped from here. The hooked flag stays set, so the frame hook is not added a second
    // time.
    S().tweens.clear();
    S().settings = TweenSettings{};
}

}  // namespace Engine::Tweening
