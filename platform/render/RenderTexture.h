#pragma once
// A picture cameras and the blur passes draw into. Its colour lives in a Texture2D that a raw
// image shows like any other texture. Render textures are owned here: Create/GetTemporary hand
// out weak handles, Release destroys (the texture's handles read null afterwards), and releasing
// a texture that is already gone does nothing.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/assets/Texture2D.h"
#include "platform/engine/Object.h"
#include "platform/render/Blur.h"

namespace Engine {

class RenderTexture final : public Object {
public:
    // Largest side; larger requests are clamped, as are sizes below 1.
    static constexpr int kMaxSide = 8192;

    static Ref<RenderTexture> Create(int width, int height, std::string name = "RenderTexture");
    // The same as Create; kept apart so scripts read like the scratch textures they are.
    static Ref<RenderTexture> GetTemporary(int width, int height) { return Create(width, height, "TempBuffer"); }
    static void ReleaseTemporary(const Ref<RenderTexture>& rt) { Release(rt); }
    static void Release(const Ref<RenderTexture>& rt);
    // Render textures alive now.
    static size_t LiveCount();
    // Releases every render texture (world teardown).
    static void ReleaseAll();

    std::string_view TypeName() const override { return "Engine.RenderTexture"; }
    int width() const { return _color->Width(); }
    int height() const { return _color->Height(); }
    Ref<Texture2D> texture() const { return Ref<Texture2D>(_color.get()); }
    Render::TextureView View() const { return {_color->Pixels().data(), width(), height()}; }
    Render::PixelTarget Target() { return {_color->Pixels().data(), width(), height()}; }

    RenderTexture(std::string name, int width, int height);
    ~RenderTexture() override;

private:
    std::unique_ptr<Texture2D> _color;
};

}  // namespace Engine
