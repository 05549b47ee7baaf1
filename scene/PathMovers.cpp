/*
 * Builds one sequence from the live waypoints: a path, a chain of turns and a scaling, all on this
 * object's transform. Start runs it once, and a further Fly replaces the flight still under way.
 */
#include "scene/PathMovers.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/tween/Sequence.h"
#include "platform/tween/Shortcuts.h"
#include "platform/tween/Tweens.h"

namespace Kelo {

using namespace Engine::Tweening;

bool CommonPathMono::flying() const { return _flight && _flight->IsActive(); }

void CommonPathMono::Fly() {
    // Stopped first, so that two sequences never drive the same transform.
    if (_flight) _flight->Kill();
    _flight.reset();
    _turns.clear();
    Engine::Transform& t = transform();
    t.SetLocalScale(defaultScale);
    std::vector<Engine::Vector3> points;
    std::vector<Engine::Quaternion> rotations;
    for (const auto& w : ListTrans) {
        if (points.size() >= kMaxWaypoints) break;
        if (auto* p = w.Get()) {  // destroyed waypoints are skipped
            points.push_back(p->position());
            rotations.push_back(p->rotation());
        }
    }
    if (points.size() < 2) return;
    // A negative, NaN or infinite time becomes 0.
    const float total = std::isfinite(time) && time > 0 ? time : 0;
    std::vector<float> d(points.size() - 1);
    float D = 0;
    // Straight distances between waypoints stand for the segment lengths.
    for (size_t k = 0; k + 1 < points.size(); ++k) D += d[k] = glm::length(points[k + 1] - points[k]);
    auto seq = Tweens::NewSequence();
    auto path = DOPath(t, points, total, PathType::CatmullRom, 10);
    path->SetDelay(std::isfinite(Delaytime) && Delaytime > 0 ? Delaytime : 0);
    seq->Append(path);
    float at = 0;
    // Segments of 1 and 3 with a time of 2 give turns {0, 0.5} and {0.5, 1.5}.
    for (size_t k = 0; k < d.size(); ++k) {
        // coincident waypoints (no length): the turns share the time evenly
        const float share = D > 0 && std::isfinite(D) ? d[k] / D : 1.0f / float(d.size());
        const float duration = share * total;
        _turns.push_back({at, duration});
        seq->Insert(at, DORotateQuaternion(t, rotations[k + 1], duration));
        at += duration;
    }
    seq->Insert(0, DOScale(t, targetScale, total));
    _flight = seq;
}

// Ends the flight before the transform it drives goes away.
void CommonPathMono::OnDestroy() {
    if (_flight) _flight->Kill();
    _flight.reset();
}

}  // namespace Kelo
