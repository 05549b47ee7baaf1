/*
 * Samples curves by linear interpolation and fills clips in the order that sampling and playback
 * rely on. Bindings get their keys sorted on entry because the sampler scans for the first key at
 * or after the time. A refused event or binding leaves the clip as it was.
 */
#include "platform/anim/AnimationClip.h"

#include <algorithm>
#include <cmath>

namespace Engine {

float AnimationCurve::Evaluate(float t) const {
    if (keys.empty()) return 0;
    // The negated test also sends a NaN time to the first value.
    if (!(t > keys.front().time)) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].time) {
            const Key &a = keys[i - 1], &b = keys[i];
            // Keys (0, 0) and (2, 10) at t = 0.5 give 0 + 10 * 0.5 / 2 = 2.5.
            return b.time > a.time ? a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time) : b.value;
        }
    return keys.back().value;
}

Result<void> AnimationClip::AddEvent(AnimationEvent e) {
    if (events.size() >= kMaxEvents)
        return Fail("clip '" + name + "' has " + std::to_string(kMaxEvents) + " events already");
    // Checked against the length at this moment, so set the length before adding events.
    if (!std::isfinite(e.time) || e.time < 0 || e.time > length)
        return Fail("clip '" + name + "': event '" + e.functionName + "' at " + std::to_string(e.time) +
                    " s is outside the clip (0.." + std::to_string(length) + " s)");
    // The upper bound places an event after those of equal time, so ties fire in the order they
    // were added.
    auto at = std::upper_bound(events.begin(), events.end(), e.time,
                               [](float t, const AnimationEvent& x) { return t < x.time; });
    events.insert(at, std::move(e));
    return {};
}

Result<void> AnimationClip::AddBinding(AnimationBinding b) {
    if (bindings.size() >= kMaxBindings)
        return Fail("clip '" + name + "' has " + std::to_string(kMaxBindings) + " bindings already");
    std::sort(b.curve.keys.begin(), b.curve.keys.end(), [](const auto& x, const auto& y) { return x.time < y.time; });
    bindings.push_back(std::move(b));
    return {};
}

}  // namespace Engine
