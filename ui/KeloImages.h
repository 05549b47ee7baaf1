#pragma once
// Two graphics for hit areas: an image that takes hits only inside a polygon, and a graphic that
// draws nothing but still takes hits. Also the small polygon the first one tests against.
#include <vector>

#include <glm/vec2.hpp>

#include "platform/ui/Image.h"

namespace Kelo {

// A closed polygon in its object's local space (points plus offset). Point containment by the
// even-odd rule, so concave outlines work; fewer than three points contain nothing.
class PolygonCollider2D final : public Engine::Behaviour {
public:
    static constexpr size_t kMaxPoints = 4096;
    std::string_view TypeName() const override { return "Kelo.PolygonCollider2D"; }

    const std::vector<glm::vec2>& points() const { return _points; }
    // Points past kMaxPoints are dropped (content data is bounded); non-finite points refused.
    bool SetPoints(std::vector<glm::vec2> points);
    glm::vec2 offset{0, 0};
    // `world` is a point in world space (screen pixels for an overlay canvas).
    bool OverlapPoint(const glm::vec2& world) const;
    bool ContainsLocal(const glm::vec2& local) const;
    void CopyAuthoredFields(const Engine::Component& source) override;

private:
    std::vector<glm::vec2> _points;
};

class KeloIrregularImage final : public Engine::Image {
public:
    std::string_view TypeName() const override { return "Kelo.KeloIrregularImage"; }
    // The collider on the same object, looked up on first use (and again while there is none).
    PolygonCollider2D* polygon() const;
    // Inside the rectangle, and inside the polygon when there is one. The canvas has no camera
    // kind: the screen point is the world point at depth 0.
    bool Raycast(const glm::vec2& screenPoint) const override;

private:
    mutable Engine::Ref<PolygonCollider2D> _polygon;
};

// Draws nothing (its mesh stays empty) and still takes part in hit tests.
class ImageEmpty final : public Engine::Graphic {
public:
    std::string_view TypeName() const override { return "Kelo.ImageEmpty"; }

protected:
    void OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect&) override { mesh.Clear(); }
};

}  // namespace Kelo
