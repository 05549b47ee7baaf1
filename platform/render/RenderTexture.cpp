/*
 * Keeps the owning pointers of render textures in one function-local list. Create appends to it
 * and hands back a Ref, while Release and ReleaseAll take owners out of the list before calling
 * Kill on them.
 */
#include "platform/render/RenderTexture.h"

#include <algorithm>
#include <vector>

namespace Engine {

namespace {
std::vector<std::unique_ptr<RenderTexture>>& Live() {
    static std::vector<std::unique_ptr<RenderTexture>> live;
    return live;
}
}  // namespace

// The base gets its own copy of the name because the parameter is moved into the texture below. A
// 0 x 9000 request becomes 1 x 8192.
RenderTexture::RenderTexture(std::string name, int width, int height) : Object(name) {
    width = std::clamp(width, 1, kMaxSide);
    height = std::clamp(height, 1, kMaxSide);
    _color = std::make_unique<Texture2D>(std::move(name), width, height,
                                         std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0));
}

RenderTexture::~RenderTexture() = default;

Ref<RenderTexture> RenderTexture::Create(int width, int height, std::string name) {
    Live().push_back(std::make_unique<RenderTexture>(std::move(name), width, height));
    return Ref<RenderTexture>(Live().back().get());
}

void RenderTexture::Release(const Ref<RenderTexture>& rt) {
    RenderTexture* p = rt.Get();
    if (!p) return;
    auto& live = Live();
    auto it = std::find_if(live.begin(), live.end(), [p](const auto& u) { return u.get() == p; });
    if (it == live.end()) return;
    // Holding the owner here keeps the object alive through the erase and Kill; it is destroyed
    // when this goes out of scope.
    std::unique_ptr<RenderTexture> dying = std::move(*it);
    live.erase(it);
    detail::ObjectAccess::Kill(*dying);
}

size_t RenderTexture::LiveCount() { return Live().size(); }

void RenderTexture::ReleaseAll() {
    auto live = std::move(Live());
    Live().clear();
    for (auto& rt : live) detail::ObjectAccess::Kill(*rt);
}

}  // namespace Engine
