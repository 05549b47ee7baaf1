#pragma once
// Two graphics for hit areas: an image that takes hits only inside a polygon, and a graphic that
// draws nothing but still takes hits.
#include <vector>

#include <glm/vec2.hpp>

#include "platform/physics2d/PolygonCollider2D.h"
#include "platform/ui/Image.h"

namespace Kelo {

class KeloIrregularImage final : public Engine::Image {
public:
    std::string_view TypeName() const override { return "Kelo.KeloIrregularImage"; }
    // The collider on the same object, looked up on first use (and again while there is none).
    Engine::PolygonCollider2D* polygon() const;
    // Inside the rectangle, and inside the polygon when there is one. The canvas has no camera
    // kind: the screen point is the world point at depth 0.
    bool Raycast(const glm::vec2& screenPoint) const override;

private:
    mutable Engine::Ref<Engine::PolygonCollider2D> _polygon;
};

// Draws nothing (its mesh stays empty) and still takes part in hit tests.
class ImageEmpty final : public Engine::Graphic {
public:
    std::string_view TypeName() const override { return "Kelo.ImageEmpty"; }

protected:
    void OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect&) override { mesh.Clear(); }
};

}  // namespace Kelo
