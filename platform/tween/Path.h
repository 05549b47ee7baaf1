#pragma once
// Paths a tween walks: waypoints joined by straight lines or a Catmull-Rom curve, sampled into a
// polyline and walked by arc length, so the walker's speed is even along the whole path.
#include <vector>

#include <glm/vec3.hpp>

namespace Engine::Tweening {

enum class PathType { Linear = 0, CatmullRom = 1 };

class PathShape {
public:
    static constexpr int kMaxResolution = 100;
    static constexpr size_t kMaxWaypoints = 4096;
    // `resolution`: samples per segment of a curve (clamped to 1..kMaxResolution; straight lines
    // need none). Waypoints past kMaxWaypoints are dropped.
    PathShape(std::vector<glm::vec3> waypoints, PathType type, int resolution);

    // The point at arc-length fraction `f` (clamped to 0..1). A path of one point, or of
    // coincident points, rests on its first point.
    glm::vec3 PointAt(float f) const;
    float Length() const { return _length; }
    const std::vector<glm::vec3>& Samples() const { return _samples; }

    // The curve through p1..p2 with neighbours p0 and p3, at t in 0..1.
    static glm::vec3 CatmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3,
                                float t);

private:
    std::vector<glm::vec3> _samples;
    std::vector<float> _cumulative;  // arc length up to each sample
    float _length = 0;
};

}  // namespace Engine::Tweening
