/*
 * Builds a fan mesh around a centre vertex and keeps it in _mesh until the canvas asks for it.
 * SetCount and SetElements only store values; SetVertices rebuilds the whole mesh, while SetRadar
 * moves the existing rim.
 */
#include "ui/Radar.h"

#include <algorithm>
#include <cmath>

namespace Kelo {

void Radar::SetCount(int n) { _count = std::clamp(n, 0, kMaxCount); }

void Radar::SetElements(std::vector<float> values) {
    if (values.size() > size_t(kMaxCount - 1)) values.resize(size_t(kMaxCount - 1));
    for (float& v : values)
        if (!std::isfinite(v)) v = 0;
    _elements = std::move(values);
}

float Radar::Length(int vertex) const {
    if (vertex <= 0) return 0;  // the centre
    size_t i = size_t(vertex - 1);
    return i < _elements.size() ? _elements[i] : 0.0f;
}

glm::vec2 Radar::Axis(int vertex) const {
    // Vertex 0 is the centre, so axes count from 1: with a count of 4 the step is 120 degrees and
    // vertex 3 points straight up.
    const double theta = double(vertex) * double(everyAngle()) * M_PI / 180.0;
    return {float(-std::sin(theta)), float(std::cos(theta))};
}

void Radar::SetVertices() {
    _mesh.Clear();
    SetVerticesDirty();
    if (_count < 2) return;
    const Color32 c = ToColor32(color());
    for (int j = 0; j < _count; ++j) {
        const glm::vec2 u = Axis(j);
        sideLength = Length(j);
        _mesh.vertices.push_back({{u.x * sideLength, u.y * sideLength, 0}, c, u});
    }
    // For a count of 4 this gives 0-2-1, 0-3-2 and 0-1-3, the last closing the ring.
    for (int j = 0; j + 2 <= _count; ++j) _mesh.AddTriangle(0, j + 2 == _count ? 1 : j + 2, j + 1);
}

void Radar::SetRadar() {
    if (_mesh.vertices.size() != size_t(std::max(_count, 0)) || _count < 2) {
        SetVertices();  // the count changed since the mesh was built
        return;
    }
    // Colours and triangles stay as they are; a new colour needs SetVertices.
    for (int j = 1; j < _count; ++j) {
        const glm::vec2 u = Axis(j);
        sideLength = Length(j);
        _mesh.vertices[size_t(j)].position = {u.x * sideLength, u.y * sideLength, 0};
    }
    SetVerticesDirty();
}

void Radar::OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect&) { ToCanvasMesh(_mesh, mesh); }

void Radar::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    if (auto* s = dynamic_cast<const Radar*>(&source)) {
        _count = s->_count;
        _elements = s->_elements;
        sideLength = s->sideLength;
    }
}

}  // namespace Kelo
