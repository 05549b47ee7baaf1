#pragma once
// A texture drawn in the rectangle through a UV rectangle (x, y, width, height; 0..1, origin
// bottom-left as textures are addressed).
#include "platform/assets/Texture2D.h"
#include "platform/ui/Graphic.h"

namespace Engine {

class RawImage final : public Graphic {
public:
    std::string_view TypeName() const override { return "Engine.UI.RawImage"; }

    Ref<Texture2D> texture() const { return _texture; }
    void SetTexture(Ref<Texture2D> t) { _texture = std::move(t); SetVerticesDirty(); }
    const Rect& uvRect() const { return _uvRect; }
    void SetUvRect(const Rect& r) { _uvRect = r; SetVerticesDirty(); }
    void SetNativeSize();

    Render::TextureView mainTexture() const override;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void OnPopulateMesh(UIMesh& mesh, const Rect& rect) override;

private:
    Ref<Texture2D> _texture;
    Rect _uvRect{0, 0, 1, 1};
};

}  // namespace Engine
