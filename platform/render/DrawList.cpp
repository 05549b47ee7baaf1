/*
 * Gathers triangles into shared buffers and keeps the command list short. Add copies the geometry
 * in and passes the start of its index range to AddCommand, which extends the last command or
 * opens a new one.
 */
#include "platform/render/DrawList.h"

namespace Engine::Render {

void DrawList::Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
}

void DrawList::Add(const TextureView& texture, const ClipRect& clip, const Vertex* v, size_t vertexCount,
                   const uint32_t* idx, size_t indexCount) {
    if (indexCount == 0) return;
    auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), v, v + vertexCount);
    auto offset = static_cast<uint32_t>(indices.size());
    // With 4 vertices already stored, indices 0, 1, 2 become 4, 5, 6.
    for (size_t i = 0; i < indexCount; ++i) indices.push_back(base + idx[i]);
    AddCommand(texture, clip, offset);
}

void DrawList::AddCommand(const TextureView& texture, const ClipRect& clip, uint32_t offset) {
    if (offset >= indices.size()) return;
    const auto count = static_cast<uint32_t>(indices.size() - offset);
    if (!commands.empty()) {
        DrawCmd& last = commands.back();
        // The ranges must also touch, since one command can only describe a single unbroken run of
        // indices.
        if (last.texture == texture && last.clip == clip && last.indexOffset + last.indexCount == offset) {
            last.indexCount += count;
            return;
        }
    }
    commands.push_back({texture, clip, offset, count});
}

}  // namespace Engine::Render
