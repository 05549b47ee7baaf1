#pragma once
// A widget's mesh as scripts read it: {vertices = {{x, y, z}, ...}, uvs = {{u, v}, ...},
// colors = {{r, g, b, a}, ...}, triangles = {i1, i2, i3, ...}} with 0-based indices.
#include <cstdint>
#include <vector>

#include "platform/lua/LuaTable.h"
#include "ui/WidgetMesh.h"

namespace Kelo::detail {

inline Engine::Lua::LuaTable MeshTable(lua_State* L, const WidgetMesh& m) {
    using Engine::Lua::LuaTable;
    LuaTable vertices = LuaTable::New(L), uvs = LuaTable::New(L), colors = LuaTable::New(L), triangles = LuaTable::New(L);
    int64_t i = 1;
    for (const auto& v : m.vertices) {
        vertices.Set(i, std::vector<double>{v.position.x, v.position.y, v.position.z});
        uvs.Set(i, std::vector<double>{v.uv.x, v.uv.y});
        colors.Set(i, std::vector<int64_t>{v.color.r, v.color.g, v.color.b, v.color.a});
        ++i;
    }
    i = 1;
    for (int32_t t : m.triangles) triangles.Set(i++, int64_t(t));
    LuaTable out = LuaTable::New(L);
    out.Set("vertices", vertices);
    out.Set("uvs", uvs);
    out.Set("colors", colors);
    out.Set("triangles", triangles);
    return out;
}

}  // namespace Kelo::detail
