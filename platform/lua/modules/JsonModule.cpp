#include "platform/lua/modules/JsonModule.h"

#include <lua.hpp>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lua/detail/StateData.h"

namespace Engine::Lua {
namespace {
using detail::RaiseError;
using detail::SetError;

// Registry keys (their addresses).
const char kNullKey = 0;
const char kObjectMetaKey = 0;
const char kArrayMetaKey = 0;

constexpr int kDefaultMaxDepth = 128;
constexpr int kDecodeMaxDepth = 1000;

struct Options {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyTableAsArray = false;
    int maxDepth = kDefaultMaxDepth;
};

bool RawBool(lua_State* L, int t, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, t);
    bool v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
}

Options ReadOptions(lua_State* L, int idx) {
    Options o;
    if (lua_type(L, idx) <= LUA_TNIL) return o;
    if (!lua_istable(L, idx)) throw std::invalid_argument(std::string("options must be a table, got ") + luaL_typename(L, idx));
    int t = lua_absindex(L, idx);
    o.pretty = RawBool(L, t, "pretty");
    o.sortKeys = RawBool(L, t, "sort_keys");
    o.emptyTableAsArray = RawBool(L, t, "empty_table_as_array");
    lua_pushstring(L, "max_depth");
    if (lua_rawget(L, t) != LUA_TNIL) {
        int ok = 0;
        lua_Integer d = lua_tointegerx(L, -1, &ok);
        lua_pop(L, 1);
        if (!ok || d < 1) throw std::invalid_argument("max_depth must be a positive integer");
        o.maxDepth = d > 100000 ? 100000 : static_cast<int>(d);
    } else {
        lua_pop(L, 1);
    }
    return o;
}

bool IsNull(lua_State* L, int idx) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey);
    bool same = lua_rawequal(L, idx, -1) != 0;
    lua_pop(L, 1);
    return same;
}

std::string NumberKey(lua_State* L, int idx) {
    if (lua_isinteger(L, idx)) return std::to_string(lua_tointeger(L, idx));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, idx));
    return buf;
}

// Walks a Lua value into a RapidJSON writer. Reads with raw access only, so no Lua error can be
// raised while C++ objects are alive; failures throw and are raised by the caller.
template <class Writer>
class Encoder {
public:
    Encoder(lua_State* L, const Options& o, Writer& w) : _L(L), _o(o), _w(w) {}

    void Value(int idx, int depth) {
        idx = lua_absindex(_L, idx);
        switch (lua_type(_L, idx)) {
            case LUA_TNIL: _w.Null(); break;
            case LUA_TBOOLEAN: _w.Bool(lua_toboolean(_L, idx) != 0); break;
            case LUA_TNUMBER: Number(idx); break;
            case LUA_TSTRING: {
                size_t n = 0;
                const char* s = lua_tolstring(_L, idx, &n);
                _w.String(s, static_cast<rapidjson::SizeType>(n));
                break;
            }
            case LUA_TTABLE: Table(idx, depth); break;
            case LUA_TFUNCTION:
                if (!IsNull(_L, idx)) throw std::invalid_argument("unsupported value type 'function'");
                _w.Null();
                break;
            case LUA_TLIGHTUSERDATA:
                if (lua_touserdata(_L, idx) != nullptr) throw std::invalid_argument("unsupported value type 'lightuserdata'");
                _w.Null();
                break;
            default: throw std::invalid_argument(std::string("unsupported value type '") + luaL_typename(_L, idx) + "'");
        }
    }

private:
    void Number(int idx) {
        if (lua_isinteger(_L, idx)) {
            _w.Int64(static_cast<int64_t>(lua_tointeger(_L, idx)));
            return;
        }
        double d = lua_tonumber(_L, idx);
        if (!std::isfinite(d)) throw std::invalid_argument("NaN and infinity cannot be encoded");
        if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) _w.Int64(static_cast<int64_t>(d));
        else _w.Double(d);
    }

    // Array with its length, or object (length 0).
    bool IsArray(int idx, lua_Integer& n) {
        n = 0;
        if (lua_getmetatable(_L, idx)) {
            lua_pushstring(_L, "__jsontype");
            lua_rawget(_L, -2);
            const char* type = lua_tostring(_L, -1);
            std::string jt = type ? type : "";
            lua_pop(_L, 2);
            if (jt == "array") {
                n = static_cast<lua_Integer>(lua_rawlen(_L, idx));
                return true;
            }
            if (jt == "object") return false;
        }
        lua_Integer count = 0, max = 0;
        lua_pushnil(_L);
        while (lua_next(_L, idx)) {
            lua_pop(_L, 1);
            if (!lua_isinteger(_L, -1) || lua_tointeger(_L, -1) < 1) {
                lua_pop(_L, 1);
                return false;
            }
            ++count;
            max = std::max(max, static_cast<lua_Integer>(lua_tointeger(_L, -1)));
        }
        if (count == 0) return _o.emptyTableAsArray;
        n = count;
        return max == count;
    }

    void Table(int idx, int depth) {
        if (depth >= _o.maxDepth) throw std::invalid_argument("nesting deeper than max_depth " + std::to_string(_o.maxDepth));
        const void* self = lua_topointer(_L, idx);
        if (std::find(_path.begin(), _path.end(), self) != _path.end())
            throw std::invalid_argument("reference cycle in table");
        if (!lua_checkstack(_L, 6)) throw std::runtime_error("Lua stack overflow");
        _path.push_back(self);
        lua_Integer n = 0;
        if (IsArray(idx, n)) {
            _w.StartArray();
            for (lua_Integer i = 1; i <= n; ++i) {
                lua_rawgeti(_L, idx, i);
                Value(-1, depth + 1);
                lua_pop(_L, 1);
            }
            _w.EndArray();
        } else {
            _w.StartObject();
            _o.sortKeys ? SortedMembers(idx, depth) : Members(idx, depth);
            _w.EndObject();
        }
        _path.pop_back();
    }

    // Keys that are not strings or numbers are skipped; numbers are written as their text.
    void Members(int idx, int depth) {
        lua_pushnil(_L);
        while (lua_next(_L, idx)) {
            int kt = lua_type(_L, -2);
            if (kt == LUA_TSTRING) {
                size_t n = 0;
                const char* k = lua_tolstring(_L, -2, &n);
                _w.Key(k, static_cast<rapidjson::SizeType>(n));
                Value(-1, depth + 1);
            } else if (kt == LUA_TNUMBER) {
                std::string k = NumberKey(_L, -2);
                _w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
                Value(-1, depth + 1);
            }
            lua_pop(_L, 1);
        }
    }

    void SortedMembers(int idx, int depth) {
        struct Key {
            std::string text;
            int slot;  // index in the key table
        };
        std::vector<Key> keys;
        lua_newtable(_L);
        int keyTable = lua_gettop(_L);
        int slot = 0;
        lua_pushnil(_L);
        while (lua_next(_L, idx)) {
            lua_pop(_L, 1);
            int kt = lua_type(_L, -1);
            if (kt != LUA_TSTRING && kt != LUA_TNUMBER) continue;
            std::string text = kt == LUA_TSTRING ? std::string(lua_tostring(_L, -1)) : NumberKey(_L, -1);
            lua_pushvalue(_L, -1);
            lua_rawseti(_L, keyTable, ++slot);
            keys.push_back({std::move(text), slot});
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
        for (const auto& k : keys) {
            _w.Key(k.text.data(), static_cast<rapidjson::SizeType>(k.text.size()));
            lua_rawgeti(_L, keyTable, k.slot);
            lua_rawget(_L, idx);
            Value(-1, depth + 1);
            lua_pop(_L, 1);
        }
        lua_pop(_L, 1);
    }

    lua_State* _L;
    const Options& _o;
    Writer& _w;
    std::vector<const void*> _path;
};

std::string EncodeValue(lua_State* L, int idx, const Options& o) {
    rapidjson::StringBuffer buf;
    if (o.pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
        Encoder<decltype(w)>(L, o, w).Value(idx, 0);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        Encoder<decltype(w)>(L, o, w).Value(idx, 0);
    }
    return std::string(buf.GetString(), buf.GetSize());
}

// Builds Lua values straight from the parser's events; containers get the shared metatables so
// an empty object and an empty array encode back as they came.
class Builder {
public:
    explicit Builder(lua_State* L) : _L(L) {}
    bool tooDeep = false;

    bool Null() { lua_rawgetp(_L, LUA_REGISTRYINDEX, &kNullKey); return Add(); }
    bool Bool(bool b) { lua_pushboolean(_L, b); return Add(); }
    bool Int(int i) { lua_pushinteger(_L, i); return Add(); }
    bool Uint(unsigned u) { lua_pushinteger(_L, static_cast<lua_Integer>(u)); return Add(); }
    bool Int64(int64_t i) { lua_pushinteger(_L, static_cast<lua_Integer>(i)); return Add(); }
    bool Uint64(uint64_t u) {
        if (u > static_cast<uint64_t>(INT64_MAX)) lua_pushnumber(_L, static_cast<lua_Number>(u));
        else lua_pushinteger(_L, static_cast<lua_Integer>(u));
        return Add();
    }
    bool Double(double d) { lua_pushnumber(_L, d); return Add(); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* s, rapidjson::SizeType n, bool) { lua_pushlstring(_L, s, n); return Add(); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { lua_pushlstring(_L, s, n); return true; }
    bool StartObject() { return Open(&kObjectMetaKey, false); }
    bool EndObject(rapidjson::SizeType) { _frames.pop_back(); return Add(); }
    bool StartArray() { return Open(&kArrayMetaKey, true); }
    bool EndArray(rapidjson::SizeType) { _frames.pop_back(); return Add(); }

private:
    struct Frame {
        bool array;
        lua_Integer next;
    };
    bool Open(const char* meta, bool array) {
        if (_frames.size() >= static_cast<size_t>(kDecodeMaxDepth) || !lua_checkstack(_L, 4)) {
            tooDeep = true;
            return false;
        }
        lua_newtable(_L);
        lua_rawgetp(_L, LUA_REGISTRYINDEX, meta);
        lua_setmetatable(_L, -2);
        _frames.push_back({array, 0});
        return true;
    }
    bool Add() {
        if (_frames.empty()) return true;
        Frame& f = _frames.back();
        if (f.array) lua_rawseti(_L, -2, ++f.next);
        else lua_rawset(_L, -3);
        return true;
    }
    lua_State* _L;
    std::vector<Frame> _frames;
};

// Pushes the value, or nil and "message (offset)".
int DecodeText(lua_State* L, const char* data, size_t size) {
    int base = lua_gettop(L);
    rapidjson::MemoryStream ms(data, size);
    rapidjson::Reader reader;
    Builder b(L);
    rapidjson::ParseResult r =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(ms, b);
    if (r) return 1;
    lua_settop(L, base);
    lua_pushnil(L);
    const char* msg = b.tooDeep ? "Nesting too deep." : rapidjson::GetParseError_En(r.Code());
    lua_pushfstring(L, "%s (%d)", msg, static_cast<int>(r.Offset()));
    return 2;
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return static_cast<bool>(in) || in.eof();
}

int EncodeImpl(lua_State* L) {
    try {
        Options o = ReadOptions(L, 2);
        std::string text = EncodeValue(L, 1, o);
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.encode: ") + e.what());
        return -1;
    }
}

int Encode(lua_State* L) {
    luaL_checkany(L, 1);
    int r = EncodeImpl(L);
    return r < 0 ? RaiseError(L) : r;
}

int Decode(lua_State* L) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    lua_settop(L, 1);
    int r;
    try {
        r = DecodeText(L, s, n);
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.decode: ") + e.what());
        r = -1;
    }
    return r < 0 ? RaiseError(L) : r;
}

int LoadImpl(lua_State* L, const char* path) {
    try {
        std::string text;
        if (!ReadFile(path, text)) {
            lua_pushnil(L);
            lua_pushfstring(L, "cannot open file '%s'", path);
            return 2;
        }
        return DecodeText(L, text.data(), text.size());
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.load: ") + e.what());
        return -1;
    }
}

int Load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    int r = LoadImpl(L, path);
    return r < 0 ? RaiseError(L) : r;
}

int DumpImpl(lua_State* L, const char* path) {
    try {
        Options o = ReadOptions(L, 3);
        std::string text = EncodeValue(L, 1, o);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            lua_pushboolean(L, 0);
            lua_pushfstring(L, "cannot write file '%s'", path);
            return 2;
        }
        lua_pushboolean(L, 1);
        return 1;
    } catch (const std::exception& e) {
        SetError(L, std::string("rapidjson.dump: ") + e.what());
        return -1;
    }
}

int Dump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    int r = DumpImpl(L, path);
    return r < 0 ? RaiseError(L) : r;
}

// object([t]) / array([t]): marks a table (or a new one) with the shared metatable; a table
// with a metatable of its own gets the __jsontype field in it instead.
int Mark(lua_State* L, const char* meta, const char* otherMeta, const char* type) {
    if (lua_type(L, 1) <= LUA_TNIL) {
        lua_newtable(L);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, otherMeta);
        bool shared = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
        if (!shared) {
            lua_pushstring(L, "__jsontype");
            lua_pushstring(L, type);
            lua_rawset(L, -3);
            lua_pop(L, 1);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, meta);
    lua_setmetatable(L, -2);
    return 1;
}

int Object(lua_State* L) { return Mark(L, &kObjectMetaKey, &kArrayMetaKey, "object"); }
int Array(lua_State* L) { return Mark(L, &kArrayMetaKey, &kObjectMetaKey, "array"); }
int Null(lua_State*) { return 0; }

void EnsureMeta(lua_State* L, const char* key, const char* type) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, type);
    lua_setfield(L, -2, "__jsontype");
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}
}  // namespace

int OpenRapidJson(lua_State* L) {
    EnsureMeta(L, &kObjectMetaKey, "object");
    EnsureMeta(L, &kArrayMetaKey, "array");
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        lua_pushcfunction(L, Null);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kNullKey);
    }
    int null = lua_gettop(L);
    const luaL_Reg fns[] = {{"encode", Encode}, {"decode", Decode}, {"load", Load}, {"dump", Dump},
                            {"object", Object}, {"array", Array},   {nullptr, nullptr}};
    luaL_newlib(L, fns);
    lua_pushvalue(L, null);
    lua_setfield(L, -2, "null");
    lua_pushliteral(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    lua_pushliteral(L, "kelo");
    lua_setfield(L, -2, "_VERSION");
    return 1;
}

}  // namespace Engine::Lua
