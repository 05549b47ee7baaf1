#pragma once
// A rectangle of a texture with a pivot: what UI images and sprite renderers draw.
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "platform/assets/AssetKind.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/Object.h"

namespace Engine {

class Sprite final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::Sprite;
    static constexpr float kDefaultPixelsPerUnit = 100.0f;

    // `rect` is (x, y, width, height) in texture pixels with the origin at the texture's bottom-left
    // corner; `pivot` is normalised inside the rect ((0.5, 0.5) is its centre); `border` is
    // (left, bottom, right, top) in pixels.
    Sprite(std::string name, Ref<Texture2D> texture, glm::vec4 rect, glm::vec2 pivot = {0.5f, 0.5f},
           glm::vec4 border = {}, float pixelsPerUnit = kDefaultPixelsPerUnit);
    // The whole texture, pivot at the centre.
    static std::unique_ptr<Sprite> OfTexture(std::string name, Texture2D& texture);

    Ref<Texture2D> Texture() const { return _texture; }
    glm::vec4 Rect() const { return _rect; }
    glm::vec2 Pivot() const { return _pivot; }
    glm::vec4 Border() const { return _border; }
    float PixelsPerUnit() const { return _pixelsPerUnit; }
    // The rect in texture coordinates (uMin, vMin, uMax, vMax); all zero once the texture is gone.
    glm::vec4 TextureCoordinates() const;
    std::string_view TypeName() const override { return "Engine.Sprite"; }

private:
    Ref<Texture2D> _texture;  // pins the texture: a loose texture is not unloaded while a sprite uses it
    glm::vec4 _rect;
    glm::vec2 _pivot;
    glm::vec4 _border;
    float _pixelsPerUnit;
};

}  // namespace Engine
