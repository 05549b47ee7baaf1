#pragma once
// A radar (spider) chart: a fan of `count` - 1 triangles around the centre, one axis per value of
// `elements` (its length in layout units), the first axis pointing up, the others following
// anticlockwise. A value the scripts did not set reads as 0, and a count below 2 draws nothing.
#include <vector>

#include "platform/ui/Graphic.h"
#include "ui/WidgetMesh.h"

namespace Kelo {

class Radar final : public Engine::Graphic {
public:
    static constexpr int kMaxCount = 1025;  // scripts size the chart: at most 1024 axes
    std::string_view TypeName() const override { return "Kelo.Radar"; }

    int count() const { return _count; }
    // Clamped to 0..kMaxCount; takes effect at the next SetVertices.
    void SetCount(int n);
    const std::vector<float>& elements() const { return _elements; }
    // Kept to kMaxCount - 1 values; a NaN or infinite value reads as 0.
    void SetElements(std::vector<float> values);
    float sideLength = 80;
    // 360 / (count - 1), or 0 without a chart.
    float everyAngle() const { return _count >= 2 ? 360.0f / float(_count - 1) : 0.0f; }

    // Builds the whole mesh for the current count: vertices, texture coordinates, triangles.
    void SetVertices();
    // Moves the rim vertices to the current elements.
    void SetRadar();
    const WidgetMesh& meshData() const { return _mesh; }

    void CopyAuthoredFields(const Component& source) override;

protected:
    void Awake() override { SetVertices(); }
    void OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect& rect) override;

private:
    float Length(int vertex) const;
    glm::vec2 Axis(int vertex) const;

    int _count = 4;
    std::vector<float> _elements;
    WidgetMesh _mesh;
};

}  // namespace Kelo
