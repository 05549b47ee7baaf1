#include "platform/lua/modules/PbModule.h"

#include <lua.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/lua/detail/StateData.h"
#include "platform/lua/modules/detail/PbBuffers.h"
#include "platform/lua/modules/detail/PbCodec.h"
#include "platform/lua/modules/detail/PbState.h"

namespace Engine::Lua {
namespace {
namespace gp = google::protobuf;
using detail::PbContext;
using detail::PbOptions;
using detail::PbState;
using detail::RaiseError;
using detail::SetError;

const char kCurrentKey = 0;
const char* const kStateMeta = "pb.State";

// ---- states ----

int FreeState(lua_State* L) {
    auto* p = static_cast<PbState**>(luaL_checkudata(L, 1, kStateMeta));
    delete *p;
    *p = nullptr;
    return 0;
}

int StateName(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

void PushNewState(lua_State* L) {
    auto* slot = static_cast<PbState**>(lua_newuserdata(L, sizeof(PbState*)));
    *slot = nullptr;
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, FreeState);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, StateName);
        lua_setfield(L, -2, "__tostring");
        lua_pushliteral(L, "pb.State");
        lua_setfield(L, -2, "__name");
    }
    lua_setmetatable(L, -2);
    lua_createtable(L, 0, 4);  // the state's Lua side: hooks, defaults
    for (const char* k : {"hooks", "enchooks", "defaults", "userdefaults"}) {
        lua_newtable(L);
        lua_setfield(L, -2, k);
    }
    lua_setuservalue(L, -2);
    *slot = new PbState();  // a throw here leaves an empty, collectable userdata
}

// Pushes the current state (made when there is none) and its Lua-side table; the state stays
// pinned on the stack for the call, whatever the call's hooks do to pb.state.
PbContext Current(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        PushNewState(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    }
    PbState* st = *static_cast<PbState**>(lua_touserdata(L, -1));
    if (!st) luaL_error(L, "pb: the current state could not be made");  // only after a failed allocation
    lua_getuservalue(L, -1);
    return PbContext{L, *st, lua_gettop(L)};
}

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

void NotBusy(const PbState& st) {
    if (st.busy) throw std::logic_error("types cannot change while an encode or decode hook runs");
}

const gp::Descriptor* NeedMessage(PbState& st, const char* name) {
    if (const gp::Descriptor* d = st.FindMessage(name)) return d;
    throw std::invalid_argument(std::string("type '") + name + "' does not exist");
}

void ClearDefaultsCache(PbContext& c) {
    lua_newtable(c.L);
    lua_setfield(c.L, c.meta, "defaults");
}

// Bytes of a string, pb.slice (its current view) or pb.buffer argument; nil or none reads as empty
// when `optional`.
void CheckData(lua_State* L, int idx, const char*& p, size_t& n, bool optional) {
    if (lua_type(L, idx) == LUA_TSTRING) {
        p = lua_tolstring(L, idx, &n);
    } else if (detail::PbSlice* s = detail::TestSlice(L, idx)) {
        const auto& v = s->levels.back();
        p = s->base + v.pos;
        n = v.end - v.pos;
    } else if (detail::PbBuffer* b = detail::TestBuffer(L, idx)) {
        p = b->data.data();
        n = b->data.size();
    } else if (optional && lua_isnoneornil(L, idx)) {
        p = "";
        n = 0;
    } else {
        luaL_argerror(L, idx, lua_pushfstring(L, "string expected, got %s", luaL_typename(L, idx)));
    }
}

// ---- loading ----

int LoadBytes(PbContext& c, const char* data, size_t size) {
    NotBusy(c.st);
    size_t pos = 0;
    std::string error;
    bool ok = c.st.Load(data, size, pos, error);
    ClearDefaultsCache(c);
    lua_pushboolean(c.L, ok);
    lua_pushinteger(c.L, static_cast<lua_Integer>(pos));
    if (ok) return 2;
    lua_pushlstring(c.L, error.data(), error.size());
    return 3;
}

int Load(lua_State* L) {
    const char* data;
    size_t n = 0;
    CheckData(L, 1, data, n, false);
    PbContext c = Current(L);
    return Guard(L, "pb.load", [&] { return LoadBytes(c, data, n); });
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    PbContext c = Current(L);
    return Guard(L, "pb.loadfile", [&] {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::invalid_argument(std::string("cannot open file '") + path + "'");
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        return LoadBytes(c, bytes.data(), bytes.size());
    });
}

int Clear(lua_State* L) {
    const char* type = luaL_optstring(L, 1, nullptr);
    const char* field = luaL_optstring(L, 2, nullptr);
    PbContext c = Current(L);
    return Guard(L, "pb.clear", [&] {
        NotBusy(c.st);
        if (!type) {
            c.st.Clear();
            for (const char* k : {"hooks", "enchooks", "userdefaults"}) {
                lua_newtable(L);
                lua_setfield(L, c.meta, k);
            }
        } else if (field) {
            c.st.ClearField(type, field);
        } else {
            std::string name = type[0] == '.' ? type + 1 : type;
            c.st.ClearType(name);
            for (const char* k : {"hooks", "enchooks", "userdefaults"}) {
                lua_getfield(L, c.meta, k);
                lua_pushnil(L);
                lua_setfield(L, -2, name.c_str());
                lua_pop(L, 1);
            }
        }
        ClearDefaultsCache(c);
        return 0;
    });
}

// ---- encode / decode ----

struct Busy {
    explicit Busy(PbState& s) : st(s) { ++st.busy; }
    ~Busy() { --st.busy; }
    PbState& st;
};

int Encode(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    detail::PbBuffer* buffer = nullptr;
    if (!lua_isnoneornil(L, 3) && !(buffer = detail::TestBuffer(L, 3)))
        return luaL_argerror(L, 3, lua_pushfstring(L, "pb.Buffer expected, got %s", luaL_typename(L, 3)));
    PbContext c = Current(L);
    return Guard(L, "pb.encode", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        Busy busy(c.st);
        std::string bytes;
        detail::EncodeMessage(c, 2, d, bytes);
        if (buffer) {
            buffer->data += bytes;
            lua_pushvalue(L, 3);
        } else {
            lua_pushlstring(L, bytes.data(), bytes.size());
        }
        return 1;
    });
}

void CheckInputSize(size_t n, size_t limit) {
    if (n > limit)
        throw std::invalid_argument("input of " + std::to_string(n) + " bytes is larger than the " + std::to_string(limit) +
                                    " bytes a message may hold");
}

// Decodes into the table at `target` (0: a new one) and pushes the result.
void DecodeInto(PbContext& c, const gp::Descriptor* d, const char* data, size_t n, int target) {
    CheckInputSize(n, c.st.maxInput);
    Busy busy(c.st);
    try {
        detail::DecodeMessage(c, reinterpret_cast<const unsigned char*>(data), n, d, target);
    } catch (const detail::PbMalformed& e) {
        throw std::invalid_argument("malformed bytes for type '" + d->full_name() + "' (" + std::to_string(n) +
                                    " bytes): " + e.what());
    }
}

int Decode(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    const char* data;
    size_t n = 0;
    CheckData(L, 2, data, n, true);
    if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
    int target = lua_istable(L, 3) ? 3 : 0;
    PbContext c = Current(L);
    return Guard(L, "pb.decode", [&] {
        DecodeInto(c, NeedMessage(c.st, type), data, n, target);
        return 1;
    });
}

std::vector<const gp::FieldDescriptor*> FieldsByNumber(const gp::Descriptor* d) {
    std::vector<const gp::FieldDescriptor*> out;
    for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i));
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
    return out;
}

// pb.pack(type, ...): the arguments are the message's fields in field-number order.
int Pack(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    int args = lua_gettop(L);
    PbContext c = Current(L);
    return Guard(L, "pb.pack", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        auto fields = FieldsByNumber(d);
        lua_createtable(L, 0, static_cast<int>(fields.size()));
        int t = lua_gettop(L);
        for (size_t i = 0; i < fields.size() && static_cast<int>(i) + 2 <= args; ++i) {
            lua_pushvalue(L, static_cast<int>(i) + 2);
            lua_setfield(L, t, fields[i]->name().c_str());
        }
        Busy busy(c.st);
        std::string bytes;
        detail::EncodeMessage(c, t, d, bytes);
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    });
}

// pb.unpack(data, type): the decoded fields as values in field-number order.
int Unpack(lua_State* L) {
    const char* data;
    size_t n = 0;
    CheckData(L, 1, data, n, false);
    const char* type = luaL_checkstring(L, 2);
    PbContext c = Current(L);
    return Guard(L, "pb.unpack", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        DecodeInto(c, d, data, n, 0);
        if (!lua_istable(L, -1)) return 1;  // a hook made something else of it
        int t = lua_gettop(L);
        auto fields = FieldsByNumber(d);
        if (!lua_checkstack(L, static_cast<int>(fields.size()) + 1)) throw std::runtime_error("too many fields");
        for (auto* f : fields) {  // protected: a hook's table may have metamethods that raise
            lua_pushlstring(L, f->name().data(), f->name().size());
            detail::GetField(L, t);
        }
        return static_cast<int>(fields.size());
    });
}

// ---- type information ----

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
    PbContext c = Current(L);
    return Guard(L, "pb.type", [&] {
        if (const gp::Descriptor* d = c.st.FindMessage(name)) {
            PushTypeInfo(L, d);
            return 3;
        }
        if (const gp::EnumDescriptor* e = c.st.FindEnum(name)) {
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
    PbContext c = Current(L);
    return Guard(L, "pb.types", [&] {
        lua_newtable(L);
        int rows = lua_gettop(L);
        for (const gp::FileDescriptor* f : c.st.Files()) {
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
    PbContext c = Current(L);
    return Guard(L, "pb.field", [&] {
        const gp::Descriptor* d = c.st.FindMessage(type);
        const gp::FieldDescriptor* f = d ? d->FindFieldByName(name) : nullptr;
        return f ? PushFieldInfo(L, f, c.st.options) : 0;
    });
}

int Fields(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    PbContext c = Current(L);
    return Guard(L, "pb.fields", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        lua_newtable(L);
        int rows = lua_gettop(L);
        for (int i = 0; i < d->field_count(); ++i) AppendRow(L, rows, PushFieldInfo(L, d->field(i), c.st.options));
        PushIterator(L);
        return 1;
    });
}

// The pack/unpack format letter of a field type name ("int32" -> "i", ".pkg.Msg" -> "s").
int TypeFmt(lua_State* L) {
    std::string_view t = luaL_checkstring(L, 1);  // nothing owning memory may live across a Lua error
    static const std::pair<const char*, const char*> table[] = {
        {"double", "F"}, {"float", "f"},   {"int64", "I"},   {"uint64", "U"},   {"int32", "i"},
        {"fixed64", "X"}, {"fixed32", "x"}, {"bool", "b"},   {"string", "s"},   {"group", "s"},
        {"message", "s"}, {"bytes", "s"},   {"uint32", "u"}, {"enum", "v"},     {"sfixed32", "y"},
        {"sfixed64", "Y"}, {"sint32", "j"}, {"sint64", "J"}};
    if (!t.empty() && t[0] == '.') {
        PbContext c = Current(L);
        lua_pushstring(L, c.st.FindEnum(t) ? "v" : "s");
        return 1;
    }
    for (const auto& [name, fmt] : table)
        if (t == name) {
            lua_pushstring(L, fmt);
            return 1;
        }
    return luaL_argerror(L, 1, lua_pushfstring(L, "unknown type '%s'", lua_tostring(L, 1)));
}

int Enum(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    PbContext c = Current(L);
    return Guard(L, "pb.enum", [&] {
        const gp::EnumDescriptor* e = c.st.FindEnum(type);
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
        int64_t n = 0;
        if (!detail::ToInt64(L, 2, n)) throw std::invalid_argument("enum name or number expected");
        const gp::EnumValueDescriptor* v = e->FindValueByNumber(static_cast<int>(n));
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, v->name().data(), v->name().size());
        return 1;
    });
}

// pb.defaults(type): the defaults table. pb.defaults(type, t | nil): sets (or drops) the table
// used instead, and returns the one in effect before. "*map" and "*array" name the metatables given
// to decoded maps and lists, whatever the default-value option.
int Defaults(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    PbContext c = Current(L);
    if (type[0] == '*') {  // "*map" / "*array": the metatable of every decoded map / list
        if (std::string_view(type) != "*map" && std::string_view(type) != "*array")
            return luaL_argerror(L, 1, "'*map' or '*array' expected");
        lua_getfield(L, c.meta, "userdefaults");
        lua_getfield(L, -1, type);
        if (set) {
            if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
            lua_pushvalue(L, 2);
            lua_setfield(L, -3, type);
        }
        return 1;
    }
    return Guard(L, "pb.defaults", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        detail::PushDefaultsTable(c, d);
        if (set) {
            if (lua_istable(L, 2)) {
                lua_pushliteral(L, "__index");
                if (lua_rawget(L, 2) == LUA_TNIL) {  // so it also serves as a metatable
                    lua_pushliteral(L, "__index");
                    lua_pushvalue(L, 2);
                    lua_rawset(L, 2);
                }
                lua_pop(L, 1);
            }
            lua_getfield(L, c.meta, "userdefaults");
            lua_pushvalue(L, 2);
            lua_setfield(L, -2, d->full_name().c_str());
            lua_pop(L, 1);
        }
        return 1;
    });
}

int SetHook(lua_State* L, const char* table, const char* fn) {
    const char* type = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    PbContext c = Current(L);
    return Guard(L, fn, [&] {
        std::string name = type[0] == '.' ? type + 1 : type;
        if (!c.st.FindMessage(name) && !c.st.FindEnum(name))
            throw std::invalid_argument("type '" + std::string(type) + "' does not exist");
        lua_getfield(L, c.meta, table);
        int hooks = lua_gettop(L);
        lua_getfield(L, hooks, name.c_str());
        if (set) {
            lua_pushvalue(L, 2);
            lua_setfield(L, hooks, name.c_str());
        }
        return 1;
    });
}

int Hook(lua_State* L) { return SetHook(L, "hooks", "pb.hook"); }
int EncodeHook(lua_State* L) { return SetHook(L, "enchooks", "pb.encode_hook"); }

int Option(lua_State* L) {
    std::string_view name = luaL_checkstring(L, 1);  // nothing owning memory may live across a Lua error
    PbContext c = Current(L);
    PbOptions& o = c.st.options;
    struct Flag {
        const char* on;
        bool PbOptions::*field;
    };
    static const Flag flags[] = {{"decode_default_array", &PbOptions::decodeDefaultArray},
                                 {"decode_default_message", &PbOptions::decodeDefaultMessage},
                                 {"encode_default_values", &PbOptions::encodeDefaultValues},
                                 {"encode_order", &PbOptions::encodeOrder}};
    bool known = true;
    if (name == "enum_as_name") o.enums = PbOptions::Enums::Name;
    else if (name == "enum_as_value") o.enums = PbOptions::Enums::Value;
    else if (name == "int64_as_number") o.int64 = PbOptions::Int64::Number;
    else if (name == "int64_as_string") o.int64 = PbOptions::Int64::String;
    else if (name == "int64_as_hexstring") o.int64 = PbOptions::Int64::HexString;
    else if (name == "auto_default_values") o.defaults = PbOptions::Defaults::Auto;
    else if (name == "use_default_values") o.defaults = PbOptions::Defaults::Use;
    else if (name == "no_default_values") o.defaults = PbOptions::Defaults::None;
    else if (name == "use_default_metatable") o.defaults = PbOptions::Defaults::Metatable;
    else if (name == "enable_hooks") o.hooks = true;
    else if (name == "disable_hooks") o.hooks = false;
    else if (name == "enable_enchooks") o.encodeHooks = true;
    else if (name == "disable_enchooks") o.encodeHooks = false;
    else {
        known = false;
        for (const Flag& f : flags) {
            if (name == f.on) o.*f.field = known = true;
            else if (name.substr(0, 3) == "no_" && name.substr(3) == f.on) {
                o.*f.field = false;
                known = true;
            }
        }
    }
    if (!known) {
        SetError(L, "pb.option: unsupported option '" + std::string(name) + "'");
        return RaiseError(L);
    }
    ClearDefaultsCache(c);  // enum and int64 forms of cached defaults may have changed
    return 0;
}

// pb.state(): the current state. pb.state(s | nil): makes `s` current (nil: a fresh one is made on
// next use) and returns the state it replaces.
int State(lua_State* L) {
    if (lua_gettop(L) == 0) {
        Current(L);
        lua_pop(L, 1);
        return 1;
    }
    if (!lua_isnil(L, 1)) luaL_checkudata(L, 1, kStateMeta);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    lua_pushvalue(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    return 1;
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

int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digit pairs to bytes; spaces between them are ignored.
int FromHex(lua_State* L) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int high = -1;
    for (size_t i = 0; i < n; ++i) {
        int d = HexDigit(static_cast<unsigned char>(s[i]));
        if (d < 0) {
            if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r') continue;
            return luaL_argerror(L, 1, lua_pushfstring(L, "invalid hex digit at %d", static_cast<int>(i) + 1));
        }
        if (high < 0) {
            high = d;
        } else {
            luaL_addchar(&b, static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) return luaL_argerror(L, 1, "odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

void Submodule(lua_State* L, int module, const char* name, lua_CFunction open) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    std::string full = std::string("pb.") + name;
    if (lua_getfield(L, -1, full.c_str()) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_pushcfunction(L, open);
        lua_call(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, full.c_str());
    }
    lua_setfield(L, module, name);
    lua_pop(L, 1);
}
}  // namespace

size_t SetPbInputLimit(lua_State* L, size_t bytes) {
    PbContext c = Current(L);
    c.st.maxInput = bytes < detail::kMaxMessageBytes ? bytes : detail::kMaxMessageBytes;
    lua_pop(L, 2);
    return c.st.maxInput;
}

int OpenPb(lua_State* L) {
    const luaL_Reg fns[] = {{"load", Load},       {"loadfile", LoadFile}, {"clear", Clear},     {"encode", Encode},
                            {"decode", Decode},   {"pack", Pack},         {"unpack", Unpack},   {"type", Type},
                            {"types", Types},     {"field", Field},       {"fields", Fields},   {"typefmt", TypeFmt},
                            {"enum", Enum},       {"defaults", Defaults}, {"hook", Hook},       {"encode_hook", EncodeHook},
                            {"option", Option},   {"state", State},       {"tohex", ToHex},     {"fromhex", FromHex},
                            {nullptr, nullptr}};
    luaL_newlib(L, fns);
    int module = lua_gettop(L);
    Submodule(L, module, "buffer", detail::OpenPbBuffer);
    Submodule(L, module, "slice", detail::OpenPbSlice);
    Submodule(L, module, "conv", detail::OpenPbConv);
    Submodule(L, module, "io", detail::OpenPbIo);
    // require "pb.slice" and the others find them without a loader of their own.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    const std::pair<const char*, lua_CFunction> subs[] = {{"pb.buffer", detail::OpenPbBuffer},
                                                          {"pb.slice", detail::OpenPbSlice},
                                                          {"pb.conv", detail::OpenPbConv},
                                                          {"pb.io", detail::OpenPbIo}};
    for (const auto& [name, open] : subs) {
        lua_pushcfunction(L, open);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    return 1;
}

}  // namespace Engine::Lua
