#pragma once
// The low-level submodules of "pb": pb.buffer (a byte buffer written with pack formats), pb.slice
// (a view stack read with unpack formats), pb.conv (integer and float conversions), pb.io (binary
// file and standard stream access).
#include <lua.hpp>

#include <string>
#include <vector>

namespace Engine::Lua::detail {

struct PbBuffer {
    std::string data;
};

// Views into one Lua string, anchored as the userdata's user value. Positions are byte offsets.
struct PbSlice {
    struct View {
        size_t pos, start, end;
    };
    const char* base = nullptr;
    size_t size = 0;
    std::vector<View> levels;  // back() is the current view; never empty once made
};

PbBuffer* TestBuffer(lua_State* L, int idx);
PbSlice* TestSlice(lua_State* L, int idx);
// Pushes a new empty buffer.
PbBuffer* NewBuffer(lua_State* L);

int OpenPbBuffer(lua_State* L);
int OpenPbSlice(lua_State* L);
int OpenPbConv(lua_State* L);
int OpenPbIo(lua_State* L);

// Writes `v` (the Lua value at `arg`) in format `f` ("v", "d", "q", "s", "i", ...); false when `f`
// is not a value format. Throws std::invalid_argument when the value does not fit the format.
bool PackValue(lua_State* L, char f, int arg, std::string& out);

}  // namespace Engine::Lua::detail
