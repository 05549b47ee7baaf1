// pb.type, pb.types, pb.field, pb.fields, pb.typefmt, pb.enum, pb.tohex, pb.fromhex.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/lua/modules/detail/PbCall.h"

namespace Engine::Lua::detail {
namespace {
namespace gp = google::protobuf;

// ---- type information ----

void PushTypeInfo(lua_State* L, const gp::Descriptor* d) {
    // Pushes exactly three values (dotted full name, short name, kind); callers return or pack 3
    // and must change along with it. "map" marks the entry type that protobuf generates for a map
    // field.
    lua_pushstring(L, ("." + d->full_name()).c_str());
    lua_pushlstring(L, d->name().data(), d->name().size());
    lua_pushstring(L, d->options().map_entry() ? "map" : "message");
}

void PushTypeInfo(lua_State* L, const gp::EnumDescriptor* e) {
    lua_pushstring(L, ("." + e->full_name()).c_str());
    lua_pushlstring(L, e->name().data(), e->name().size());
    lua_pushliteral(L, "enum");
}

// Messages are looked up before enums. An unknown name is no error: the call returns no values.
int Type(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.type", [&] {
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
    // Upvalue 1 is the rows table and upvalue 2 the index of the last row returned. The position
    // lives in the closure, so the arguments a generic for passes are ignored.
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(2)) + 1;
    // Past the last row the lookup gives nil and the function returns nothing, which ends the
    // loop. The index is not advanced then, so further calls end the same way.
    if (lua_rawgeti(L, lua_upvalueindex(1), i) != LUA_TTABLE) return 0;
    lua_pushinteger(L, i);
    lua_replace(L, lua_upvalueindex(2));
    int row = lua_gettop(L);
    auto n = static_cast<int>(lua_rawlen(L, row));
    // Lua guarantees a C function only a limited number of free slots, so room for the whole row
    // is asked for before unpacking.
    luaL_checkstack(L, n, "pb iterator");
    for (int k = 1; k <= n; ++k) lua_rawgeti(L, row, k);
    return n;
}

void PushIterator(lua_State* L) {  // rows table on top
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, NextRow, 2);
}

// Pops `count` values and stores them as one new row. `rows` must be an absolute index, since the
// stack moves meanwhile.
void AppendRow(lua_State* L, int rows, int count) {  // the `count` values on top
    lua_createtable(L, count, 0);
    // Moves the new table below its values: a b c t becomes t a b c.
    lua_insert(L, -count - 1);
    // Each store pops the top value, so going from last to first keeps the table at -k - 1: with
    // three values, c goes to t[3] from -4, then b to t[2] from -3. The table is left on top for
    // the final store.
    for (int k = count; k >= 1; --k) lua_rawseti(L, -k - 1, k);
    lua_rawseti(L, rows, static_cast<lua_Integer>(lua_rawlen(L, rows)) + 1);
}

// Adds the message, then its enums, then its nested messages by recursion, so an outer type comes
// before the types inside it. Map entry types are nested types and are listed too.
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
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.types", [&] {
        lua_newtable(L);
        int rows = lua_gettop(L);
        for (const gp::FileDescriptor* f : c.st.Files()) {
            for (int i = 0; i < f->message_type_count(); ++i) AddTypes(L, rows, f->message_type(i));
            for (int i = 0; i < f->enum_type_count(); ++i) {
                PushTypeInfo(L, f->enum_type(i));
                AppendRow(L, rows, 3);
            }
        }
        // AppendRow leaves the stack as it was before the row's values, so the rows table is on
        // top again, where PushIterator needs it. The loop in Lua then reads only these rows, not
        // the descriptors.
        PushIterator(L);
        return 1;
    });
}

// name, number, type, default, label[, oneof name, oneof index]
int PushFieldInfo(lua_State* L, const gp::FieldDescriptor* f, const PbOptions& o) {
    lua_pushlstring(L, f->name().data(), f->name().size());
    lua_pushinteger(L, f->number());
    lua_pushstring(L, detail::FieldTypeName(f).c_str());
    // has_default_value is true only for a default written in the schema. PushFieldDefault pushes
    // nothing when it returns false, so either way exactly one slot is filled and the label stays
    // the fifth value.
    if (!f->has_default_value() || !detail::PushFieldDefault(L, f, o)) lua_pushnil(L);
    const char* label = f->is_repeated() ? (f->is_packed() ? "packed" : "repeated") : f->is_required() ? "required" : "optional";
    lua_pushstring(L, label);
    // real_containing_oneof leaves out the synthetic oneof that protobuf makes for a proto3
    // optional field; such a field returns five values.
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
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.field", [&] {
        const gp::Descriptor* d = c.st.FindMessage(type);
        // An unknown type and an unknown field both end in no return values; neither raises here.
        const gp::FieldDescriptor* f = d ? d->FindFieldByName(name) : nullptr;
        return f ? PushFieldInfo(L, f, c.st.options) : 0;
    });
}

int Fields(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.fields", [&] {
        const gp::Descriptor* d = NeedMessage(c.st, type);
        lua_newtable(L);
        int rows = lua_gettop(L);
        // PushFieldInfo runs first, as an argument: it pushes 5 or 7 values and its result tells
        // AppendRow how many to pack.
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
    // A dotted name is taken as a message unless it is found as an enum, so an unknown ".pkg.X"
    // gives "s" and no error.
    if (!t.empty() && t[0] == '.') {
        PbContext c = CurrentPb(L);
        lua_pushstring(L, c.st.FindEnum(t) ? "v" : "s");
        return 1;
    }
    for (const auto& [name, fmt] : table)
        if (t == name) {
            lua_pushstring(L, fmt);
            return 1;
        }
    // Only whole names from the table match; anything else, including an empty string or a type
    // name without its dot, raises an argument error.
    return luaL_argerror(L, 1, lua_pushfstring(L, "unknown type '%s'", lua_tostring(L, 1)));
}

// Maps a value name to its number, or a number to its name. An unknown value gives nil, while an
// unknown enum type is an error.
int Enum(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    PbContext c = CurrentPb(L);
    return PbGuard(L, "pb.enum", [&] {
        const gp::EnumDescriptor* e = c.st.FindEnum(type);
        if (!e) throw std::invalid_argument(std::string("enum type '") + type + "' does not exist");
        // Tests the exact type because lua_isstring is also true for numbers. A string such as "1"
        // is therefore looked up as a name and does not reach ToInt64.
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
        // When several names share a number, protobuf returns the one defined first.
        const gp::EnumValueDescriptor* v = e->FindValueByNumber(static_cast<int>(n));
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, v->name().data(), v->name().size());
        return 1;
    });
}

int ToHex(lua_State* L) {
    size_t n = 0;
    // Bytes are read as unsigned so that values from 128 up give table indexes 0 to 15. Bytes 10
    // and 255 come out as "0A FF".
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

// Returns 0 to 15 for a digit in either case, or -1 for other characters: 'b' gives 1 + 10 = 11.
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
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
    int high = -1;
    for (size_t i = 0; i < n; ++i) {
        int d = HexDigit(static_cast<unsigned char>(s[i]));
        if (d < 0) {
            // Whitespace leaves a waiting digit in place, so "4 1" decodes like "41".
            if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r') continue;
            return luaL_argerror(L, 1, lua_pushfstring(L, "invalid hex digit at %d", static_cast<int>(i) + 1));
        }
        if (high < 0) {
            high = d;
        } else {
            // The first digit is the high half: "41" gives 4 * 16 + 1 = 65, the byte 'A'.
            luaL_addchar(&b, static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    // A digit still waiting at the end has no partner, so "ABC" is refused. Empty or
    // all-whitespace input gives an empty string.
    if (high >= 0) return luaL_argerror(L, 1, "odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

}  // namespace

void AddPbInfo(lua_State* L, int module) {
    const luaL_Reg fns[] = {{"type", Type},   {"types", Types}, {"field", Field},  {"fields", Fields},
                            {"typefmt", TypeFmt}, {"enum", Enum}, {"tohex", ToHex}, {"fromhex", FromHex},
                            {nullptr, nullptr}};
    // luaL_setfuncs fills the table on top of the stack, so the module is copied there and popped
    // afterwards. The caller's stack is left unchanged, and existing module entries with other
    // names are kept.
    lua_pushvalue(L, module);
    luaL_setfuncs(L, fns, 0);
    lua_pop(L, 1);
}

}  // namespace Engine::Lua::detail
