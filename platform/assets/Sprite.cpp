/*
 * Describes a pixel rectangle of a texture and converts it to texture coordinates on request.
 */
#include "platform/assets/Sprite.h"

namespace Engine {

Sprite::Sprite(std::string name, Ref<Texture2D> texture, glm::vec4 rect, glm::vec2 pivot, glm::vec4 border,
               float pixelsPerUnit)
    : Object(std::move(name)),
      _texture(std::move(texture)),
      _rect(rect),
      _pivot(pivot),
      _border(border),
      _pixelsPerUnit(pixelsPerUnit) {}

std::unique_ptr<Sprite> Sprite::OfTexture(std::string name, Texture2D& texture) {
    glm::vec4 rect(0.0f, 0.0f, float(texture.Width()), float(texture.Height()));
    return std::make_unique<Sprite>(std::move(name), Ref<Texture2D>(&texture), rect);
}

// Maximum corners are origin plus size: rect (32, 0, 64, 64) in a 128x128 texture gives (0.25, 0,
// 0.75, 0.5). The size check avoids dividing by zero.
glm::vec4 Sprite::TextureCoordinates() const {
    Texture2D* texture = _texture.Get();
    if (!texture || texture->Width() == 0 || texture->Height() == 0) return {};
    float w = float(texture->Width());
    float h = float(texture->Height());
    return {_rect.x / w, _rect.y / h, (_rect.x + _rect.z) / w, (_rect.y + _rect.w) / h};
}

}  // namespace Engine
