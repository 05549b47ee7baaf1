/*
 * Narrows an image's hit area to a polygon: the rectangle test runs first, and the collider is
 * asked only about points that pass it.
 */
#include "ui/KeloImages.h"

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Kelo {

using namespace Engine;

PolygonCollider2D* KeloIrregularImage::polygon() const {
    // A destroyed collider leaves the reference empty, so the lookup runs again.
    if (!_polygon) _polygon = gameObject().GetComponent<PolygonCollider2D>();
    return _polygon.Get();
}

bool KeloIrregularImage::Raycast(const glm::vec2& screenPoint) const {
    if (!Image::Raycast(screenPoint)) return false;
    PolygonCollider2D* poly = polygon();
    if (!poly) return true;  // without its collider it is a plain image
    return poly->OverlapPoint({screenPoint.x, screenPoint.y, 0});
}

}  // namespace Kelo
