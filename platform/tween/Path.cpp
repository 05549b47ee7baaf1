/*
 * Samples a path into a polyline once, at construction, and answers position queries by arc
 * length. The constructor fills the samples and a parallel table of running lengths; PointAt
 * searches that table and interpolates between two samples. There is at least one sample, which
 * PointAt relies on.
 */
#include "platform/tween/Path.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace Engine::Tweening {

// Gives p1 at t = 0 and p2 at t = 1, so neighbouring segments meet at their shared waypoint.
glm::vec3 PathShape::CatmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3,
                                float t) {
    float t2 = t * t, t3 = t2 * t;
    return 0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

PathShape::PathShape(std::vector<glm::vec3> waypoints, PathType type, int resolution) {
    if (waypoints.size() > kMaxWaypoints) waypoints.resize(kMaxWaypoints);
    for (auto& p : waypoints)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) p = glm::vec3(0);
    if (waypoints.empty()) waypoints.push_back(glm::vec3(0));
    const size_t n = waypoints.size();
    if (type == PathType::Linear || n < 2) {
        _samples = waypoints;
    } else {
        int res = std::clamp(resolution, 1, kMaxResolution);
        _samples.push_back(waypoints[0]);
        for (size_t i = 0; i + 1 < n; ++i) {
            // the ends repeat themselves as their outer neighbours
            const glm::vec3& p0 = waypoints[i == 0 ? 0 : i - 1];
            const glm::vec3& p3 = waypoints[std::min(i + 2, n - 1)];
            // k starts at 1 because the segment before already added its end point: 3 waypoints at
            // resolution 10 give 1 + 2 * 10 = 21 samples.
            for (int k = 1; k <= res; ++k)
                _samples.push_back(CatmullRom(p0, waypoints[i], waypoints[i + 1], p3, float(k) / float(res)));
        }
    }
    _cumulative.assign(_samples.size(), 0);
    for (size_t i = 1; i < _samples.size(); ++i)
        _cumulative[i] = _cumulative[i - 1] + glm::distance(_samples[i - 1], _samples[i]);
    _length = _cumulative.back();
}

glm::vec3 PathShape::PointAt(float f) const {
    if (!(_length > 0)) return _samples.front();
    if (!(f > 0)) return _samples.front();
    if (f >= 1) return _samples.back();
    float d = f * _length;
    auto it = std::upper_bound(_cumulative.begin(), _cumulative.end(), d);
    // With running lengths 0, 3, 4 and f = 0.5, d is 2 and k is 1, so the point lies 2/3 along the
    // first piece. The clamp keeps k - 1 and k valid when rounding brings d up to the full length.
    size_t k = std::clamp<size_t>(size_t(it - _cumulative.begin()), 1, _samples.size() - 1);
    float a = _cumulative[k - 1], b = _cumulative[k];
    float t = b > a ? (d - a) / (b - a) : 0;
    return _samples[k - 1] + (_samples[k] - _samples[k - 1]) * t;
}

}  // namespace Engine::Tweening
