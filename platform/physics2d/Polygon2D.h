#pragma once
// Simple polygons in the plane: point containment and triangulation by ear clipping. Any simple
// polygon is accepted (convex or concave, either winding); one whose edges cross or touch is
// refused with the edges named, never guessed at. Sizes are bounded: polygons come from authored
// data and scripts.
#include <cstdint>
#include <span>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "platform/engine/Result.h"

namespace Engine::Physics2D {

constexpr size_t kMaxPolygonVertices = 1024;

struct PolygonTriangles {
    std::vector<glm::vec2> vertices;  // the polygon's points, repeated points dropped
    std::vector<uint32_t> triangles;  // three indices into `vertices` each, in the polygon's winding
};

// Twice the signed area: positive when the points run anticlockwise.
double SignedArea2(std::span<const glm::vec2> polygon);

// Even-odd rule, so the winding does not matter; a point on an edge is inside.
bool ContainsPoint(std::span<const glm::vec2> polygon, const glm::vec2& p);

// Why `polygon` cannot be triangulated (too few or too many points, a point that is not finite,
// no area, crossing or touching edges), or success.
Result<void> ValidateSimplePolygon(std::span<const glm::vec2> polygon);

// Validates, then clips ears. Points that lie on a straight edge give no triangle of their own.
Result<PolygonTriangles> Triangulate(std::span<const glm::vec2> polygon);

}  // namespace Engine::Physics2D
