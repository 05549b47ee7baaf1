#pragma once
// A drawable UI element: fills its own mesh from its fields and its rectangle, and rebuilds it
// only when a field or the rectangle changed. The mesh is a plain value (tests read it).
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/assets/Material.h"
#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"
#include "platform/render/DrawList.h"

namespace Engine {

using Color = glm::vec4;

struct UIVertex {
    glm::vec3 position{0, 0, 0};  // local space of the RectTransform (pivot at the origin, y up)
    Color color{1, 1, 1, 1};
    glm::vec2 uv{0, 0};           // v from the top of the texture
    bool operator==(const UIVertex&) const = default;
};

// Index ranges with their own texture (text spans several glyph atlases); a mesh without
// sections draws every index with the graphic's main texture.
struct UIMeshSection {
    Render::TextureView texture;
    uint32_t indexOffset = 0;
    uint32_t indexCount = 0;
};

struct UIMesh {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<UIMeshSection> sections;
    void Clear() { vertices.clear(); indices.clear(); sections.clear(); }
    // Two triangles: corners bottom-left, top-left, top-right, bottom-right.
    void AddQuad(const glm::vec2& min, const glm::vec2& max, const Color& color, const glm::vec2& uvMin,
                 const glm::vec2& uvMax);
    void AddQuad(const UIVertex (&corners)[4]);
};

class Canvas;

class Graphic : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.UI.Graphic"; }

    const Color& color() const { return _color; }
    void SetColor(const Color& c);
    // Drawn colour of the whole graphic: `color` times the selectable tint.
    void SetTint(const Color& tint);
    const Color& tint() const { return _tint; }
    bool raycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool v) { _raycastTarget = v; }
    // Its "_Color" tints and its "_MainTex" replaces the main texture.
    Ref<Material> material() const { return _material; }
    void SetMaterial(Ref<Material> m);

    // The mesh as of the last rebuild; Rebuild() brings it up to date first when needed.
    const UIMesh& mesh() const { return _mesh; }
    void Rebuild();
    void SetVerticesDirty() { _dirty = true; }
    virtual bool IsDirty() const;
    virtual Render::TextureView mainTexture() const;
    // The canvas this graphic draws under (the nearest one above it), or null.
    Canvas* canvas() const;
    RectTransform* rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }
    // Whether a screen point (pixels, origin bottom-left) falls on the graphic's rectangle.
    virtual bool Raycast(const glm::vec2& screenPoint) const;

    void CopyAuthoredFields(const Component& source) override;

protected:
    Graphic() = default;
    // Fills `mesh` (cleared) for the local rectangle `rect`.
    virtual void OnPopulateMesh(UIMesh& mesh, const Rect& rect) = 0;
    void OnEnable() override { _dirty = true; }

private:
    Color _color{1, 1, 1, 1};
    Color _tint{1, 1, 1, 1};
    bool _raycastTarget = true;
    Ref<Material> _material;
    UIMesh _mesh;
    bool _dirty = true;
    Rect _builtRect{};
};

}  // namespace Engine
