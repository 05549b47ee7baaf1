#include "platform/lua/modules/PbModule.h"

#include <lua.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/lua/detail/StateData.h"
#include "platform/lua/modules/detail/PbCodec.h"
#include "platform/lua/modules/detail/PbState.h"

namespace Engine::Lua {
namespace {
namespace gp = google::protobuf;
using detail::PbOptions;
using detail::PbState;
using detail::RaiseError;
using detail::SetError;

const char kStateKey = 0;
const char kDefaultsKey = 0;

PbState& State(lua_State* L) { return *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Runs `body` (which pushes its results and returns their count) and raises its failure as a Lua
// error once the C++ frames are gone.
template <class F> int Guard(lua_State* L, const char* fn, F&& body) {
    int r;
    try {
        r = body();
    } catch (const std::exception& e) {
        SetError(L, std::string(fn) + ": " + e.what());
        r = -1;
    }
    return r < 0 ? RaiseError(L) : r;
}

const gp::Descriptor* NeedMessage(PbState& st, const char* name) {
    if (const gp::Descriptor* d = st.FindMessage(name)) return d;
    std::string msg = std::string("type '") + name + "' does not exist";
    if (!st.Pending().empty()) msg += " (not loaded yet: " + st.Pending() + ")";
    throw std::invalid_argument(msg);
}

void ClearDefaultsCache(lua_State* L) {
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kDefaultsKey);
}

// The defaults table of a type, cached per type; its __index is itself so it can serve as the
// metatable of decoded tables.
void PushDefaultsTable(lua_State* L, PbState& st, const gp::Descriptor* d) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kDefaultsKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kDefaultsKey);
    }
    int cache = lua_gettop(L);
    if (lua_getfield(L, cache, d->full_name().c_str()) == LUA_TTABLE) {
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);
    detail::PushDefaults(L, d, st.options);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_setfield(L, cache, d->full_name().c_str());
    lua_remove(L, cache);
}

int LoadBytes(lua_State* L, PbState& st, const char* data, size_t size) {
    size_t pos = 0;
    std::string error;
    bool ok = st.Load(data, size, pos, error);
    ClearDefaultsCache(L);
    lua_pushboolean(L, ok);
    lua_pushinteger(L, static_cast<lua_Integer>(pos));
    if (ok) return 2;
    lua_pushlstring(L, error.data(), error.size());
    return 3;
}

int Load(lua_State* L) {
    size_t n = 0;
    const char* data = luaL_checklstring(L, 1, &n);
    PbState& st = State(L);
    return Guard(L, "pb.load", [&] { return LoadBytes(L, st, data, n); });
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    PbState& st = State(L);
    return Guard(L, "pb.loadfile", [&] {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::invalid_argument(std::string("cannot open file '") + path + "'");
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        return LoadBytes(L, st, bytes.data(), bytes.size());
    });
}

int Clear(lua_State* L) {
    PbState& st = State(L);
    if (lua_type(L, 1) > LUA_TNIL) {
        SetError(L, "pb.clear: removing a single type is not supported");
        return RaiseError(L);
    }
    return Guard(L, "pb.clear", [&] {
        st.Clear();
        ClearDefaultsCache(L);
        return 0;
    });
}

int Encode(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    PbState& st = State(L);
    return Guard(L, "pb.encode", [&] {
        const gp::Descriptor* d = NeedMessage(st, type);
        std::unique_ptr<gp::Message> msg(st.Prototype(d)->New());
        detail::EncodeTable(L, 2, *msg);
        std::string bytes;
        if (!msg->SerializePartialToString(&bytes)) throw std::runtime_error(std::string("cannot serialise ") + type);
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    });
}

int Decode(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    size_t n = 0;
    const char* data = luaL_optlstring(L, 2, "", &n);
    PbState& st = State(L);
    return Guard(L, "pb.decode", [&] {
        const gp::Descriptor* d = NeedMessage(st, type);
        std::unique_ptr<gp::Message> msg(st.Prototype(d)->New());
        if (!msg->ParsePartialFromArray(data, static_cast<int>(n)))
            throw std::invalid_argument("malformed bytes for type '" + d->full_name() + "' (" + std::to_string(n) + " bytes)");
        detail::PushMessage(L, *msg, st.options);
        if (st.options.defaults == PbOptions::Defaults::Metatable) {
            PushDefaultsTable(L, st, d);
            lua_setmetatable(L, -2);
        }
        return 1;
    });
}

void PushTypeInfo(lua_State* L, const gp::Descriptor* d) {
    lua_pushstring(L, ("." + d->full_name()).c_str());
    lua_pushlstring(L, d->name().data(), d->name().size());
    lua_pushstring(L, d->options().map_entry() ? "map" : "message");
}

void PushTypeInfo(lua_State* L, const gp::EnumDescriptor* e) {
    lua_pushstring(L, ("." + e->full_name()).c_str());
    lua_pushlstring(L, e->name().data(), e->name().size());
    lua_pushliteral(L, "enum");
}

int Type(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    PbState& st = State(L);
    return Guard(L, "pb.type", [&] {
        if (const gp::Descriptor* d = st.FindMessage(name)) {
            PushTypeInfo(L, d);
            return 3;
        }
        if (const gp::EnumDescriptor* e = st.FindEnum(name)) {
            PushTypeInfo(L, e);
            return 3;
        }
        return 0;
    });
}

// Iterator over a list of rows (tables of values) built up front: returns each row unpacked.
int NextRow(lua_State* L) {
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(2)) + 1;
    if (lua_rawgeti(L, lua_upvalueindex(1), i) != LUA_TTABLE) return 0;
    lua_pushinteger(L, i);
    lua_replace(L, lua_upvalueindex(2));
    int row = lua_gettop(L);
    auto n = static_cast<int>(lua_rawlen(L, row));
    luaL_checkstack(L, n, "pb iterator");
    for (int k = 1; k <= n; ++k) lua_rawgeti(L, row, k);
    return n;
}

void PushIterator(lua_State* L) {  // rows table on top
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, NextRow, 2);
}

void AppendRow(lua_State* L, int rows, int count) {  // the `count` values on top
    lua_createtable(L, count, 0);
    lua_insert(L, -count - 1);
    for (int k = count; k >= 1; --k) lua_rawseti(L, -k - 1, k);
    lua_rawseti(L, rows, static_cast<lua_Integer>(lua_rawlen(L, rows)) + 1);
}

void AddTypes(lua_State* L, int rows, const gp::Descriptor* d) {
    PushTypeInfo(L, d);
    AppendRow(L, rows, 3);
    for (int i = 0; i < d->enum_type_count(); ++i) {
        PushTypeInfo(L, d->enum_type(i));
        AppendRow(L, rows, 3);
    }
    for (int i = 0; i < d->nested_type_count(); ++i) AddTypes(L, rows, d->nested_type(i));
}

int Types(lua_State* L) {
    PbState& st = State(L);
    return Guard(L, "pb.types", [&] {
        lua_newtable(L);
        int rows = lua_gettop(L);
        for (const gp::FileDescriptor* f : st.Files()) {
            for (int i = 0; i < f->message_type_count(); ++i) AddTypes(L, rows, f->message_type(i));
            for (int i = 0; i < f->enum_type_count(); ++i) {
                PushTypeInfo(L, f->enum_type(i));
                AppendRow(L, rows, 3);
            }
        }
        PushIterator(L);
        return 1;
    });
}

// name, number, type, default, label[, oneof name, oneof index]
int PushFieldInfo(lua_State* L, const gp::FieldDescriptor* f, const PbOptions& o) {
    lua_pushlstring(L, f->name().data(), f->name().size());
    lua_pushinteger(L, f->number());
    lua_pushstring(L, detail::FieldTypeName(f).c_str());
    if (!f->has_default_value() || !detail::PushFieldDefault(L, f, o)) lua_pushnil(L);
    const char* label = f->is_repeated() ? (f->is_packed() ? "packed" : "repeated") : f->is_required() ? "required" : "optional";
    lua_pushstring(L, label);
    if (const gp::OneofDescriptor* one = f->real_containing_oneof()) {
        lua_pushlstring(L, one->name().data(), one->name().size());
        lua_pushinteger(L, one->index());
        return 7;
    }
    return 5;
}

int Field(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    const char* name = luaL_checkstring(L, 2);
    PbState& st = State(L);
    return Guard(L, "pb.field", [&] {
        const gp::Descriptor* d = st.FindMessage(type);
        const gp::FieldDescriptor* f = d ? d->FindFieldByName(name) : nullptr;
        return f ? PushFieldInfo(L, f, st.options) : 0;
    });
}

int Fields(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    PbState& st = State(L);
    return Guard(L, "pb.fields", [&] {
        const gp::Descriptor* d = NeedMessage(st, type);
        lua_newtable(L);
        int rows = lua_gettop(L);
        for (int i = 0; i < d->field_count(); ++i) AppendRow(L, rows, PushFieldInfo(L, d->field(i), st.options));
        PushIterator(L);
        return 1;
    });
}

int Enum(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    PbState& st = State(L);
    return Guard(L, "pb.enum", [&] {
        const gp::EnumDescriptor* e = st.FindEnum(type);
        if (!e) throw std::invalid_argument(std::string("enum type '") + type + "' does not exist");
        if (lua_type(L, 2) == LUA_TSTRING) {
            const gp::EnumValueDescriptor* v = e->FindValueByName(lua_tostring(L, 2));
            if (!v) {
                lua_pushnil(L);
                return 1;
            }
            lua_pushinteger(L, v->number());
            return 1;
        }
        int ok = 0;
        lua_Integer n = lua_tointegerx(L, 2, &ok);
        if (!ok) throw std::invalid_argument("enum name or number expected");
        const gp::EnumValueDescriptor* v = e->FindValueByNumber(static_cast<int>(n));
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, v->name().data(), v->name().size());
        return 1;
    });
}

int Defaults(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    PbState& st = State(L);
    return Guard(L, "pb.defaults", [&] {
        PushDefaultsTable(L, st, NeedMessage(st, type));
        return 1;
    });
}

int Option(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    PbOptions& o = State(L).options;
    if (name == "enum_as_name") o.enums = PbOptions::Enums::Name;
    else if (name == "enum_as_value") o.enums = PbOptions::Enums::Value;
    else if (name == "int64_as_number") o.int64 = PbOptions::Int64::Number;
    else if (name == "int64_as_string") o.int64 = PbOptions::Int64::String;
    else if (name == "int64_as_hexstring") o.int64 = PbOptions::Int64::HexString;
    else if (name == "auto_default_values") o.defaults = PbOptions::Defaults::Auto;
    else if (name == "use_default_values") o.defaults = PbOptions::Defaults::Use;
    else if (name == "no_default_values") o.defaults = PbOptions::Defaults::None;
    else if (name == "use_default_metatable") o.defaults = PbOptions::Defaults::Metatable;
    else if (name == "decode_default_array") o.decodeDefaultArray = true;
    else if (name == "no_decode_default_array") o.decodeDefaultArray = false;
    else {
        SetError(L, "pb.option: unsupported option '" + name + "'");
        return RaiseError(L);
    }
    ClearDefaultsCache(L);  // enum and int64 forms of cached defaults may have changed
    return 0;
}

int ToHex(lua_State* L) {
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        if (i) luaL_addchar(&b, ' ');
        luaL_addchar(&b, digits[s[i] >> 4]);
        luaL_addchar(&b, digits[s[i] & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

PbState* EnsureState(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey) == LUA_TUSERDATA) {
        auto* st = static_cast<PbState*>(detail::ToNative(L, -1));
        lua_pop(L, 1);
        return st;
    }
    lua_pop(L, 1);
    auto owned = std::make_unique<PbState>();
    PbState* st = owned.get();
    detail::PushNative(L, std::move(owned));
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateKey);
    return st;
}
}  // namespace

int OpenPb(lua_State* L) {
    PbState* st = nullptr;
    try {
        st = EnsureState(L);
    } catch (const std::exception& e) {
        SetError(L, std::string("pb: ") + e.what());
    }
    if (!st) return RaiseError(L);
    const luaL_Reg fns[] = {{"load", Load},     {"loadfile", LoadFile}, {"clear", Clear},   {"encode", Encode},
                            {"decode", Decode}, {"type", Type},         {"types", Types},   {"field", Field},
                            {"fields", Fields}, {"enum", Enum},         {"defaults", Defaults}, {"option", Option},
                            {"tohex", ToHex},   {nullptr, nullptr}};
    lua_newtable(L);
    int module = lua_gettop(L);
    for (const luaL_Reg* f = fns; f->name; ++f) {
        lua_pushlightuserdata(L, st);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, module, f->name);
    }
    return 1;
}

}  // namespace Engine::Lua
