/*
 * Keeps an authored outline and offset, and answers queries by combining them with the object's
 * transform at the time of the call. Containment brings the world point into local space, while
 * the mesh is triangulated locally and its vertices are then placed in the world. Templates fill
 * the same fields through the reader registered at the end, which passes the points through
 * SetPoints and its checks.
 */
#include "platform/physics2d/PolygonCollider2D.h"

#include <cmath>
#include <mutex>
#include <string>

#include <rapidjson/document.h>

#include "platform/engine/ComponentRegistry.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Engine {

// All checks run before the move, so a refusal leaves the old outline whole. Crossing edges or too
// few points are not looked for here; they surface as an error from CreateMesh.
Result<void> PolygonCollider2D::SetPoints(std::vector<glm::vec2> points) {
    if (points.size() > Physics2D::kMaxPolygonVertices)
        return Fail("PolygonCollider2D on '" + gameObject().Name() + "': " + std::to_string(points.size()) +
                    " points are more than " + std::to_string(Physics2D::kMaxPolygonVertices));
    for (size_t i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return Fail("PolygonCollider2D on '" + gameObject().Name() + "': point " + std::to_string(i) +
                        " is not a finite number");
    _points = std::move(points);
    return {};
}

std::vector<glm::vec2> PolygonCollider2D::LocalOutline() const {
    std::vector<glm::vec2> out = _points;
    for (auto& p : out) p += _offset;
    return out;
}

bool PolygonCollider2D::OverlapPoint(const glm::vec3& worldPoint) const {
    glm::vec3 local = transform().InverseTransformPoint(worldPoint);
    // Dropping the local z is what projects the point onto the object's plane, so its distance
    // from that plane has no effect.
    return Physics2D::ContainsPoint(LocalOutline(), {local.x, local.y});
}

Result<ColliderMesh> PolygonCollider2D::CreateMesh() const {
    auto tri = Physics2D::Triangulate(LocalOutline());
    if (!tri) return Fail("PolygonCollider2D on '" + gameObject().Name() + "': " + tri.Error());
    ColliderMesh mesh;
    mesh.vertices.reserve(tri->vertices.size());
    // The transform moves only the vertices; the triangle indices stay valid because the order is
    // unchanged.
    for (const auto& p : tri->vertices) mesh.vertices.push_back(transform().TransformPoint({p.x, p.y, 0}));
    mesh.triangles = std::move(tri->triangles);
    return mesh;
}

void PolygonCollider2D::CopyAuthoredFields(const Component& source) {
    // A source of another type makes the cast null and leaves this collider as it was.
    if (auto* s = dynamic_cast<const PolygonCollider2D*>(&source)) {
        _points = s->_points;
        _offset = s->_offset;
    }
}

namespace {
// Needs exactly two numbers, and leaves `out` untouched when it returns false.
bool ReadVec2(const JsonValue& v, glm::vec2& out) {
    if (!v.IsArray() || v.Size() != 2 || !v[0].IsNumber() || !v[1].IsNumber()) return false;
    out = {v[0].GetFloat(), v[1].GetFloat()};
    return true;
}
}  // namespace

void RegisterPhysics2DComponents() {
    static std::once_flag once;
    // Later calls find the flag set and register nothing.
    std::call_once(once, [] {
        ComponentRegistry::Register<PolygonCollider2D>(
            "Engine.PolygonCollider2D", [](Component& c, const JsonValue& f, std::string& error) {
                auto& col = static_cast<PolygonCollider2D&>(c);
                // An absent member is no error: the collider keeps the outline or offset it
                // already has.
                if (f.HasMember("points")) {
                    const JsonValue& pts = f["points"];
                    if (!pts.IsArray()) { error = "points is not an array"; return false; }
                    std::vector<glm::vec2> points;
                    for (rapidjson::SizeType i = 0; i < pts.Size(); ++i) {
                        glm::vec2 p;
                        if (!ReadVec2(pts[i], p)) { error = "points[" + std::to_string(i) + "] is not [x, y]"; return false; }
                        points.push_back(p);
                        // One point past the limit is enough to be refused, so the rest of a huge
                        // array is never read.
                        if (points.size() > Physics2D::kMaxPolygonVertices) break;  // SetPoints refuses it
                    }
                    if (auto ok = col.SetPoints(std::move(points)); !ok) { error = ok.Error(); return false; }
                }
                if (f.HasMember("offset")) {
                    glm::vec2 o;
                    if (!ReadVec2(f["offset"], o)) { error = "offset is not [x, y]"; return false; }
                    col.SetOffset(o);
                }
                return true;
            });
    });
}

}  // namespace Engine
