#include "ui/KeloImages.h"

#include <cmath>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Kelo {

using namespace Engine;

bool PolygonCollider2D::SetPoints(std::vector<glm::vec2> points) {
    for (const auto& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            Debug::LogError("[UI] PolygonCollider2D on '" + gameObject().Name() + "': a point is not a finite number");
            return false;
        }
    }
    if (points.size() > kMaxPoints) {
        Debug::LogWarning("[UI] PolygonCollider2D on '" + gameObject().Name() + "': " + std::to_string(points.size()) +
                          " points, only the first " + std::to_string(kMaxPoints) + " kept");
        points.resize(kMaxPoints);
    }
    _points = std::move(points);
    return true;
}

bool PolygonCollider2D::ContainsLocal(const glm::vec2& p) const {
    size_t n = _points.size();
    if (n < 3) return false;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        glm::vec2 a = _points[i] + offset, b = _points[j] + offset;
        if ((a.y > p.y) != (b.y > p.y)) {
            float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

bool PolygonCollider2D::OverlapPoint(const glm::vec2& world) const {
    Vector3 local = transform().InverseTransformPoint(Vector3(world, 0));
    return ContainsLocal({local.x, local.y});
}

void PolygonCollider2D::CopyAuthoredFields(const Component& source) {
    if (auto* c = dynamic_cast<const PolygonCollider2D*>(&source)) {
        _points = c->_points;
        offset = c->offset;
    }
}

PolygonCollider2D* KeloIrregularImage::polygon() const {
    if (!_polygon) _polygon = gameObject().GetComponent<PolygonCollider2D>();
    return _polygon.Get();
}

bool KeloIrregularImage::Raycast(const glm::vec2& screenPoint) const {
    if (!Image::Raycast(screenPoint)) return false;
    PolygonCollider2D* poly = polygon();
    if (!poly) return true;  // without its collider it is a plain image
    return poly->OverlapPoint(screenPoint);
}

}  // namespace Kelo
