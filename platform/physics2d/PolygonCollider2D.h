#pragma once
// A 2D polygon collider: an authored outline in the local plane of its object (offset added),
// asked whether a world point lies inside and for its triangulated mesh in world space. There is
// no physics body here, so the mesh is the transform's placement of the outline. The outline is
// kept as given; a self-intersecting one is stored but answers no mesh, with the reason.
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "platform/engine/Component.h"
#include "platform/engine/Result.h"
#include "platform/physics2d/Polygon2D.h"

namespace Engine {

struct ColliderMesh {
    std::vector<glm::vec3> vertices;  // world space
    std::vector<uint32_t> triangles;
};

class PolygonCollider2D final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.PolygonCollider2D"; }

    const std::vector<glm::vec2>& points() const { return _points; }
    // Refused (and the outline kept) past kMaxPolygonVertices points or with a non-finite point.
    Result<void> SetPoints(std::vector<glm::vec2> points);
    const glm::vec2& offset() const { return _offset; }
    void SetOffset(const glm::vec2& o) { _offset = o; }

    // The outline with the offset, in local space.
    std::vector<glm::vec2> LocalOutline() const;
    // Whether a world point (projected on the object's plane) lies inside the outline.
    bool OverlapPoint(const glm::vec3& worldPoint) const;
    // The triangulated outline placed by the transform.
    Result<ColliderMesh> CreateMesh() const;

    void CopyAuthoredFields(const Component& source) override;

private:
    std::vector<glm::vec2> _points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    glm::vec2 _offset{0, 0};
};

// Registers "Engine.PolygonCollider2D" with its authored fields ("points": [[x, y], ...],
// "offset": [x, y]) so object templates can hold one. Once per process.
void RegisterPhysics2DComponents();

}  // namespace Engine
