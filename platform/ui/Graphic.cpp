/*
 * Builds and caches the mesh of a UI graphic. Rebuild calls OnPopulateMesh only when the graphic
 * is marked dirty or its rectangle differs from the one last built for, so a resize needs no
 * notice. UIMesh collects quads as vertices and triangle indices.
 */
#include "platform/ui/Graphic.h"

#include "platform/ui/Canvas.h"

namespace Engine {

void UIMesh::AddQuad(const glm::vec2& min, const glm::vec2& max, const Color& color, const glm::vec2& uvMin,
                     const glm::vec2& uvMax) {
    // uvMin is the bottom-left corner's, uvMax the top-right's.
    UIVertex q[4] = {{{min.x, min.y, 0}, color, {uvMin.x, uvMin.y}},
                     {{min.x, max.y, 0}, color, {uvMin.x, uvMax.y}},
                     {{max.x, max.y, 0}, color, {uvMax.x, uvMax.y}},
                     {{max.x, min.y, 0}, color, {uvMax.x, uvMin.y}}};
    AddQuad(q);
}

void UIMesh::AddQuad(const UIVertex (&c)[4]) {
    // Indices count from the vertices already there: a second quad gets 4, 5, 6 and 6, 7, 4. The
    // corners must go round the outline for the two triangles to fill it.
    auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), c, c + 4);
    for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(base + i);
}

void Graphic::SetColor(const Color& c) {
    if (c == _color) return;
    _color = c;
    SetVerticesDirty();
}

// Does not mark the vertices dirty, so a tint change alone triggers no rebuild.
void Graphic::SetTint(const Color& tint) { _tint = tint; }

void Graphic::SetMaterial(Ref<Material> m) {
    _material = std::move(m);
    SetVerticesDirty();
}

bool Graphic::IsDirty() const {
    auto* rt = rectTransform();
    return _dirty || (rt && rt->rect() != _builtRect);
}

void Graphic::Rebuild() {
    if (!IsDirty()) return;
    auto* rt = rectTransform();
    Rect r = rt ? rt->rect() : Rect{};
    _mesh.Clear();
    OnPopulateMesh(_mesh, r);
    // The rectangle read before populating is stored, so a resize meanwhile makes IsDirty true
    // again.
    _builtRect = r;
    _dirty = false;
}

Render::TextureView Graphic::mainTexture() const { return {}; }

Canvas* Graphic::canvas() const {
    for (GameObject* go = &gameObject(); go; go = go->parent())
        if (auto* c = go->GetComponent<Canvas>()) return c;
    return nullptr;
}

bool Graphic::Raycast(const glm::vec2& p) const {
    auto* rt = rectTransform();
    if (!rt) return false;
    // The point is tested in the rectangle's own space, so rotation and scale are accounted for;
    // the edges count as inside.
    Vector3 local = rt->InverseTransformPoint(Vector3(p, 0));
    Rect r = rt->rect();
    return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

void Graphic::CopyAuthoredFields(const Component& source) {
    if (auto* g = dynamic_cast<const Graphic*>(&source)) {
        _color = g->_color;
        _raycastTarget = g->_raycastTarget;
        _material = g->_material;
        _dirty = true;
    }
}

}  // namespace Engine
