// pb.conv (integer and float conversions of the wire forms) and pb.io (binary files and standard
// streams).
#include <cstdio>

#include "platform/lua/modules/detail/PbBuffers.h"
#include "platform/lua/modules/detail/PbCodec.h"
#include "platform/lua/modules/detail/PbWire.h"

namespace Engine::Lua::detail {
namespace {

// Accepts what ToInt64 accepts, so the 64-bit conversions below also take "#" strings. On anything
// else luaL_argerror raises and does not return, so callers can use the result unchecked and do
// their own narrowing.
int64_t CheckInt(lua_State* L, int arg) {
    int64_t v = 0;
    if (!ToInt64(L, arg, v)) luaL_argerror(L, arg, lua_pushfstring(L, "integer expected, got %s", luaL_typename(L, arg)));
    return v;
}

// ---- conv ----

int ConvEncodeInt32(lua_State* L) {
    // The cast keeps the low 32 bits and sign-extends them, so 4294967295 comes back as -1.
    lua_pushinteger(L, static_cast<int32_t>(CheckInt(L, 1)));
    return 1;
}
int ConvDecodeInt32(lua_State* L) { return ConvEncodeInt32(L); }
int ConvUInt32(lua_State* L) {
    // The same bits read as unsigned: -1 becomes 4294967295. This narrowing is its own inverse, so
    // one function is registered for both directions.
    lua_pushinteger(L, static_cast<uint32_t>(CheckInt(L, 1)));
    return 1;
}
int ConvEncodeSInt32(lua_State* L) {
    // Zigzag interleaves the signs so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1,
    // 2, 3.
    lua_pushinteger(L, ZigZag32(static_cast<int32_t>(CheckInt(L, 1))));
    return 1;
}
int ConvDecodeSInt32(lua_State* L) {
    lua_pushinteger(L, UnZigZag32(static_cast<uint32_t>(CheckInt(L, 1))));
    return 1;
}
int ConvEncodeSInt64(lua_State* L) {
    // Lua integers are signed, so results above the signed maximum show as negative: the smallest
    // int64 encodes to all one bits, seen as -1. ConvDecodeSInt64 casts back to unsigned and
    // recovers it.
    lua_pushinteger(L, static_cast<lua_Integer>(ZigZag64(CheckInt(L, 1))));
    return 1;
}
int ConvDecodeSInt64(lua_State* L) {
    lua_pushinteger(L, UnZigZag64(static_cast<uint64_t>(CheckInt(L, 1))));
    return 1;
}
int ConvEncodeFloat(lua_State* L) {
    // The number is rounded to single precision first, then its bit pattern is returned: 1.0 gives
    // 1065353216.
    lua_pushinteger(L, FloatBits(static_cast<float>(luaL_checknumber(L, 1))));
    return 1;
}
int ConvDecodeFloat(lua_State* L) {
    lua_pushnumber(L, BitsFloat(static_cast<uint32_t>(CheckInt(L, 1))));
    return 1;
}
int ConvEncodeDouble(lua_State* L) {
    // A double with its sign bit set gives a negative Lua integer; ConvDecodeDouble takes that
    // same integer back.
    lua_pushinteger(L, static_cast<lua_Integer>(DoubleBits(luaL_checknumber(L, 1))));
    return 1;
}
int ConvDecodeDouble(lua_State* L) {
    lua_pushnumber(L, BitsDouble(static_cast<uint64_t>(CheckInt(L, 1))));
    return 1;
}

// ---- io ----

int PushIoError(lua_State* L, const char* what, const char* path) {
    // Failures are returned as nil plus a message, not raised, so scripts can test the first
    // result.
    lua_pushnil(L);
    lua_pushfstring(L, "%s '%s' failed", what, path);
    return 2;
}

int IoRead(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    FILE* f = path ? std::fopen(path, "rb") : stdin;
    if (!f) return PushIoError(L, "open", path);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        char* p = luaL_prepbuffer(&b);
        size_t n = std::fread(p, 1, LUAL_BUFFERSIZE, f);
        luaL_addsize(&b, n);
        // fread returns less than asked only at end of file or on an error, so a short read ends
        // the loop. A file that is an exact multiple of the buffer size takes one more read of 0
        // bytes.
        if (n < LUAL_BUFFERSIZE) break;
    }
    // The error flag must be read before fclose, which ends the life of the stream. stdin was not
    // opened here and stays open.
    bool failed = std::ferror(f) != 0;
    if (path) std::fclose(f);
    if (failed) return PushIoError(L, "read", path ? path : "stdin");
    luaL_pushresult(&b);
    return 1;
}

bool WriteArgs(lua_State* L, FILE* f, int from) {
    for (int i = from, top = lua_gettop(L); i <= top; ++i) {
        size_t n = 0;
        const char* s = luaL_checklstring(L, i, &n);
        // The length comes from Lua, so embedded zero bytes are written too, and an empty string
        // counts as success. Arguments before a failing one have already been written.
        if (std::fwrite(s, 1, n, f) != n) return false;
    }
    return true;
}

int IoWrite(lua_State* L) {
    if (!WriteArgs(L, stdout, 1) || std::fflush(stdout) != 0) return PushIoError(L, "write", "stdout");
    lua_pushboolean(L, 1);
    return 1;
}

int IoDump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    // Checks all the data before fopen truncates the file: a bad argument raises while the old
    // content is intact and no handle is open.
    for (int i = 2, top = lua_gettop(L); i <= top; ++i) luaL_checkstring(L, i);
    FILE* f = std::fopen(path, "wb");
    if (!f) return PushIoError(L, "open", path);
    bool ok = WriteArgs(L, f, 2);
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered bytes may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return PushIoError(L, "write", path);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

int OpenPbConv(lua_State* L) {
    const luaL_Reg fns[] = {{"encode_int32", ConvEncodeInt32},   {"decode_int32", ConvDecodeInt32},
                            {"encode_uint32", ConvUInt32},       {"decode_uint32", ConvUInt32},
                            {"encode_sint32", ConvEncodeSInt32}, {"decode_sint32", ConvDecodeSInt32},
                            {"encode_sint64", ConvEncodeSInt64}, {"decode_sint64", ConvDecodeSInt64},
                            {"encode_float", ConvEncodeFloat},   {"decode_float", ConvDecodeFloat},
                            {"encode_double", ConvEncodeDouble}, {"decode_double", ConvDecodeDouble},
                            {nullptr, nullptr}};
    // luaL_newlib sizes the table from the array itself, so `fns` must stay an array and not
    // become a pointer.
    luaL_newlib(L, fns);
    return 1;
}

int OpenPbIo(lua_State* L) {
    const luaL_Reg fns[] = {{"read", IoRead}, {"write", IoWrite}, {"dump", IoDump}, {nullptr, nullptr}};
    luaL_newlib(L, fns);
    return 1;
}

}  // namespace Engine::Lua::detail
