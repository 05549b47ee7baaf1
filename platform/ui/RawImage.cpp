/*
 * Draws a texture through a UV window: the mesh gets one quad, and the same window scales the
 * native size. Without a texture the size stays as it is and the view is empty.
 */
#include "platform/ui/RawImage.h"

namespace Engine {

void RawImage::SetNativeSize() {
    Texture2D* t = _texture.Get();
    auto* rt = rectTransform();
    if (!t || !rt) return;
    // A 256x128 texture with a window 0.5 wide and 1 high gives 128x128.
    rt->SetSizeDelta({float(t->Width()) * _uvRect.width, float(t->Height()) * _uvRect.height});
}

Render::TextureView RawImage::mainTexture() const {
    Texture2D* t = _texture.Get();
    if (!t) return {};
    return {t->Pixels().data(), t->Width(), t->Height()};
}

void RawImage::OnPopulateMesh(UIMesh& mesh, const Rect& rect) {
    // uvRect addresses the texture from its bottom; the mesh's v runs from the top.
    glm::vec2 uvMin(_uvRect.x, 1 - _uvRect.y);
    // A window with y 0.5 and height 0.5 runs v from 0.5 at rect.min() to 0 at rect.max().
    glm::vec2 uvMax(_uvRect.x + _uvRect.width, 1 - (_uvRect.y + _uvRect.height));
    mesh.AddQuad(rect.min(), rect.max(), color(), uvMin, uvMax);
}

void RawImage::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    if (auto* r = dynamic_cast<const RawImage*>(&source)) {
        _texture = r->_texture;
        _uvRect = r->_uvRect;
    }
}

}  // namespace Engine
