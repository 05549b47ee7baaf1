#pragma once
// A cut-out of a large character picture inside a shape (circle, rectangle, parallelogram, the
// whole picture or an authored polygon): the centre is given in pixels of the picture at its
// origin size, and the factor zooms (texture pixels per layout unit).
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/Result.h"
#include "platform/engine/Routine.h"
#include "platform/ui/Graphic.h"
#include "ui/WidgetMesh.h"

namespace Kelo {

class Head : public Engine::Graphic {
public:
    enum class HeadType { Circle = 0, Rect = 1, Parallelogram = 2, Full = 3, Polygon = 4 };
    static constexpr int kCircleSegments = 30;
    std::string_view TypeName() const override { return "Kelo.Head"; }

    Engine::Ref<Engine::Texture2D> texture() const { return _texture; }
    void SetTextureDirty(Engine::Ref<Engine::Texture2D> t);  // the `texture` setter
    void SetTexture(Engine::Ref<Engine::Texture2D> t) { _texture = std::move(t); }  // no rebuild: UpdateShow
    float factor() const { return _factor; }
    void SetFactor(float f);
    glm::vec2 centerPosition() const { return _centerPos; }
    void SetCenterPosition(glm::vec2 p);
    glm::vec2 textureOriginSize() const { return _originSize; }
    void SetTextureOriginSize(glm::vec2 s);
    HeadType headType() const { return _headType; }
    void SetHeadType(HeadType t) { _headType = t; SetVerticesDirty(); }
    // Saved polygon (local points, three indices per triangle), authored with the object.
    void SetPolygon(std::vector<glm::vec2> verts, std::vector<int32_t> tris);
    const std::vector<glm::vec2>& polygonVerts() const { return _polygonVerts; }
    const std::vector<int32_t>& polygonTris() const { return _polygonTris; }
    // Set-up step: the polygon collider on this object, triangulated, into the saved polygon (in
    // this graphic's local space). Refused, with the saved polygon untouched, when the object has
    // no collider or its outline cannot be triangulated (crossing edges, no area, ...).
    Engine::Result<void> SavePolygon();

    // 0 rebuilds now; n > 0 rebuilds at the end of each of the next n frames.
    void UpdateShow(int frameNum);
    bool IsPolygon() const { return _headType == HeadType::Polygon; }
    std::string GetHeadTypeString() const;
    static const char* HeadTypeName(HeadType t);

    // The shape for a layout rectangle of w x h with the pivot at (px, py), into `mesh`.
    void BuildShape(WidgetMesh& mesh, float w, float h, glm::vec2 pivot) const;
    // The mesh as last built for the canvas (Rebuild() brings it up to date).
    const WidgetMesh& meshData() const { return _built; }

    Engine::Render::TextureView mainTexture() const override;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect& rect) override;
    void Update() override;  // the polygon refresh
    // A new texture: the canvas head draws it through mainTexture(), so nothing more to do.
    virtual void SetMaterialDirty() {}
    // The geometry brought up to date now (the polygon refresh and UpdateShow).
    virtual void RebuildNow();

private:
    Engine::Routine updateShow(int frames);
    void BuildRect(WidgetMesh& mesh, float w, float h, glm::vec2 p, float cu, float cv, float bu, float bv, float ow,
                   bool full) const;

    Engine::Ref<Engine::Texture2D> _texture;
    glm::vec2 _centerPos{0, 0};
    glm::vec2 _originSize{613, 1334};
    HeadType _headType = HeadType::Rect;
    float _factor = 1;
    std::vector<glm::vec2> _polygonVerts;
    std::vector<int32_t> _polygonTris;
    WidgetMesh _built;
};

// The same avatar drawn by a renderer in the scene instead of the canvas: its own mesh, rebuilt
// from the shape step at every pre-render rebuild whether or not anything changed, and a
// per-renderer property block carrying the texture as "_MainTex" for the renderer's material.
// Every MeshHead builds through one shared vertex list.
class MeshHead final : public Head {
public:
    std::string_view TypeName() const override { return "Kelo.MeshHead"; }

    // The pre-render rebuild: the shape for the object's rectangle into mesh().
    void RebuildMesh();
    const WidgetMesh& sceneMesh() const { return _sceneMesh; }
    // Created on first use; holds "_MainTex" once a texture is set.
    Engine::Material& propertyBlock();
    const Engine::Material* propertyBlockIfAny() const { return _block.get(); }

protected:
    void SetMaterialDirty() override;
    void RebuildNow() override { RebuildMesh(); }
    void LateUpdate() override { RebuildMesh(); }

private:
    static WidgetMesh s_HeadVertexHelper;
    WidgetMesh _sceneMesh;
    std::unique_ptr<Engine::Material> _block;
};

}  // namespace Kelo
