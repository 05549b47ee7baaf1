/*
 * Lets Lua scripts load protobuf schemas and turn tables into message bytes and back. The load,
 * encode and decode paths check their arguments with plain Lua calls, fetch the current state with
 * CurrentPb, then work in a lambda given to PbGuard, where failures are thrown as C++ exceptions.
 * Descriptors and options live in PbState, while hooks, user defaults and cached defaults are Lua
 * tables reached through c.meta. A schema has to be loaded before its types can be named. Encoding
 * and decoding raise a busy count on the state, and loading and clearing call NotBusy before they
 * change it.
 */
#include "platform/lua/modules/PbModule.h"

#include <lua.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lua/modules/detail/PbBuffers.h"
#include "platform/lua/modules/detail/PbCall.h"

namespace Engine::Lua {
namespace {
namespace gp = google::protobuf;
using detail::CheckData;
using detail::CurrentPb;
using detail::NeedMessage;
using detail::NotBusy;
using detail::PbContext;
using detail::PbGuard;
using detail::PbOptions;
using detail::PbState;
using detail::RaiseError;
using detail::SetError;

// Swapping in an empty table drops all cached entries at once, so none built from an older schema
// or older options is used again.
void ClearDefaultsCache(PbContext& c) {
    lua_newtable(c.L);
    lua_setfield(c.L, c.meta, "defaults");
}

// ---- loading ----

int LoadBytes(PbContext& c, const char* data, size_t size) {
    NotBusy(c.st);
    size_t pos = 0;
    std::string error;
    bool ok = c.st.Load(data, size, pos, error);
    // Done whether or not the load succeeded, so nothing cached before the call outlives it.
    ClearDefaultsCache(c);
    // Bad schema bytes are a normal result and not a Lua error: the script gets false, the
    // position reached and the error text.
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
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.load", [&] { return LoadBytes(c, data, n); });
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.loadfile", [&] {
        std::ifstream in(path, std::ios::binary);
        // Unlike bad schema bytes, which return false, a file that cannot be opened is thrown.
        if (!in) throw std::invalid_argument(std::string("cannot open file '") + path + "'");
        std::ostringstream ss;
        ss << in.rdbuf();
        // Needs a name of its own, because LoadBytes gets a bare pointer into it.
        std::string bytes = ss.str();
        return LoadBytes(c, bytes.data(), bytes.size());
    });
}

// With no type, or nil, the whole state is wiped, whatever the field argument says. Type and field
// together drop that one field, and a type alone goes together with its hooks and user defaults.
int Clear(lua_State* L) {
    const char* type = luaL_optstring(L, 1, nullptr);
    const char* field = luaL_optstring(L, 2, nullptr);
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.clear", [&] {
        NotBusy(c.st);
        if (!type) {
            c.st.Clear();
            // "userdefaults" also holds the "*map" and "*array" metatables, so a full clear drops
            // those too.
            for (const char* k : {"hooks", "enchooks", "userdefaults"}) {
                lua_newtable(L);
                lua_setfield(L, c.meta, k);
            }
        } else if (field) {
            c.st.ClearField(type, field);
        } else {
            // Hooks are stored without the leading dot and user defaults under the descriptor's
            // full name, so ".game.Item" must become "game.Item" to hit the same keys.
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
    // A count and not a flag, because a hook may start another encode or decode inside the first,
    // and the end of the inner one must not mark the state as idle.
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
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.encode", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        Busy busy(c.st);
        // Encoding goes to a separate string first, so a message that fails midway leaves the
        // caller's buffer as it was.
        std::string bytes;
        detail::EncodeMessage(c, 2, d, bytes);
        if (buffer) {
            buffer->data += bytes;
            // The buffer itself is the result here, so a script can go on chaining calls on it.
            lua_pushvalue(L, 3);
        } else {
            lua_pushlstring(L, bytes.data(), bytes.size());
        }
        return 1;
    });
}

void CheckInputSize(size_t n, size_t limit) {
    // Input of exactly the limit is still accepted.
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
        // The inner error tells only what was wrong with the bytes; the type and input size are
        // added here, where both are known.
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
    // Arguments sit at the bottom of the stack, so index 3 stays right whatever is pushed later; 0
    // asks for a new table.
    int target = lua_istable(L, 3) ? 3 : 0;
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.decode", [&] {
        DecodeInto(c, NeedMessage(c.st, type), data, n, target);
        return 1;
    });
}

// A descriptor lists fields as declared, which need not be number order: "b = 3; a = 1" comes out
// as a, b. Numbers are unique within a message, so the order is fully determined. Pack and Unpack
// must share it for values to line up.
std::vector<const gp::FieldDescriptor*> FieldsByNumber(const gp::Descriptor* d) {
    std::vector<const gp::FieldDescriptor*> out;
    for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i));
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
    return out;
}

// pb.pack(type, ...): the arguments are the message's fields in field-number order.
int Pack(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    // Taken before CurrentPb, which leaves values of its own on the stack that would count as
    // arguments.
    int args = lua_gettop(L);
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.pack", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        auto fields = FieldsByNumber(d);
        lua_createtable(L, 0, static_cast<int>(fields.size()));
        int t = lua_gettop(L);
        // Field i takes stack slot i + 2, after the type. With three fields and two values, args
        // is 3: slots 2 and 3 are used and the third field stays unset. Values beyond the last
        // field are ignored, and a nil leaves its field out of the table.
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
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.unpack", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        DecodeInto(c, d, data, n, 0);
        if (!lua_istable(L, -1)) return 1;  // a hook made something else of it
        int t = lua_gettop(L);
        auto fields = FieldsByNumber(d);
        // Lua promises a C function only a small number of free slots, and a message may have more
        // fields than that.
        if (!lua_checkstack(L, static_cast<int>(fields.size()) + 1)) throw std::runtime_error("too many fields");
        for (auto* f : fields) {  // protected: a hook's table may have metamethods that raise
            lua_pushlstring(L, f->name().data(), f->name().size());
            detail::GetField(L, t);
        }
        // The count depends on the type and not on the data, so a field's value keeps its place
        // among the results.
        return static_cast<int>(fields.size());
    });
}

// pb.defaults(type): the defaults table. pb.defaults(type, t | nil): sets (or drops) the table
// used instead, and returns the one in effect before. "*map" and "*array" name the metatables given
// to decoded maps and lists, whatever the default-value option.
int Defaults(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    // Tells a missing second argument, which only reads, from an explicit nil, which removes the
    // entry. Like the count in Pack, it must be taken before CurrentPb pushes anything.
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    PbContext c = CurrentPb(L);
    if (type[0] == '*') {  // "*map" / "*array": the metatable of every decoded map / list
        if (std::string_view(type) != "*map" && std::string_view(type) != "*array")
            return luaL_argerror(L, 1, "'*map' or '*array' expected");
        lua_getfield(L, c.meta, "userdefaults");
        // The old value is fetched first and stays below the copy pushed next, so "userdefaults"
        // is at -3 for the store and the old value is on top afterwards as the result.
        lua_getfield(L, -1, type);
        if (set) {
            if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
            lua_pushvalue(L, 2);
            lua_setfield(L, -3, type);
        }
        return 1;
    }
    return PbGuard(L, "pb.defaults", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        // Pushed before the new table is stored, so the caller gets the one in effect until now.
        detail::PushDefaultsTable(c, d);
        if (set) {
            if (lua_istable(L, 2)) {
                lua_pushliteral(L, "__index");
                // Raw access keeps the table's own metamethods out of it. An "__index" already
                // present is left alone.
                if (lua_rawget(L, 2) == LUA_TNIL) {  // so it also serves as a metatable
                    lua_pushliteral(L, "__index");
                    lua_pushvalue(L, 2);
                    lua_rawset(L, 2);
                }
                lua_pop(L, 1);
            }
            lua_getfield(L, c.meta, "userdefaults");
            lua_pushvalue(L, 2);
            // A nil at index 2 removes the entry. The key is the descriptor's full name, the form
            // Clear erases by.
            lua_setfield(L, -2, d->full_name().c_str());
            lua_pop(L, 1);
        }
        return 1;
    });
}

// Shared by both hook setters, which differ in the table used and the name shown in errors.
// Returns the hook in place before the call; a function replaces it, an explicit nil removes it
// and no second argument leaves it.
int SetHook(lua_State* L, const char* table, const char* fn) {
    const char* type = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    PbContext c = CurrentPb(L);
    return PbGuard(L, fn, [&] {
        std::string name = type[0] == '.' ? type + 1 : type;
        // Enums may have hooks as well as messages, so the name is looked up as both.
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
    PbContext c = CurrentPb(L);
    PbOptions& o = c.st.options;
    struct Flag {
        const char* on;
        bool PbOptions::*field;
    };
    // On/off options, each also accepted with "no_" in front: "no_encode_order" fails the exact
    // match, then its text after the third character matches "encode_order" and the field is set
    // to false.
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
        // The temporary string is destroyed at the end of this statement, before RaiseError leaves
        // the function.
        SetError(L, "pb.option: unsupported option '" + std::string(name) + "'");
        return RaiseError(L);
    }
    ClearDefaultsCache(c);  // enum and int64 forms of cached defaults may have changed
    return 0;
}

// Reuses the table in package.loaded if the submodule was opened before, so the field and require
// give the same table. `module` must be an absolute index, since values are pushed above it here.
void Submodule(lua_State* L, int module, const char* name, lua_CFunction open) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const char* full = lua_pushfstring(L, "pb.%s", name);
    if (lua_getfield(L, -2, full) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_pushcfunction(L, open);
        lua_call(L, 0, 1);
        lua_pushvalue(L, -1);
        // The stack holds loaded, full name, result and its copy, so -4 is the loaded table. The
        // name stays on the stack because `full` points into it.
        lua_setfield(L, -4, full);
    }
    lua_setfield(L, module, name);
    lua_pop(L, 2);
}
}  // namespace

size_t SetPbInputLimit(lua_State* L, size_t bytes) {
    PbContext c = CurrentPb(L);
    c.st.maxInput = bytes < detail::kMaxMessageBytes ? bytes : detail::kMaxMessageBytes;
    // Callers are C++ code whose stack must be left as found, so the two values CurrentPb pushed
    // are removed. The Lua functions above can leave them, as Lua discards what lies below the
    // results.
    lua_pop(L, 2);
    return c.st.maxInput;
}

int OpenPb(lua_State* L) {
    const luaL_Reg fns[] = {{"load", Load},     {"loadfile", LoadFile}, {"clear", Clear},       {"encode", Encode},
                            {"decode", Decode}, {"pack", Pack},         {"unpack", Unpack},     {"defaults", Defaults},
                            {"hook", Hook},     {"encode_hook", EncodeHook}, {"option", Option}, {"state", detail::SwapPbState},
                            {nullptr, nullptr}};
    // `fns` has to stay an array: luaL_newlib sizes the new table from its sizeof.
    luaL_newlib(L, fns);
    int module = lua_gettop(L);
    detail::AddPbInfo(L, module);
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
