/*
 * Converts between Lua tables and protobuf wire bytes, guided by descriptors at run time.
 * EncodeMessage walks a message's fields and appends each through PutField, PutMap or PutScalar,
 * and PutField calls it again for submessages. DecodeMessage reads tag after tag and stores what
 * PushWireValue and DecodeEntry produce, which in turn call it for nested messages. Both
 * directions run user hooks through RunHook, which raises the shared busy count meanwhile. Bad
 * input is reported by C++ exceptions, so a caller has to catch them before returning to Lua.
 * Stack indexes handed between the functions must be absolute, since values are pushed above them.
 */
#include "platform/lua/modules/detail/PbCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/lua/modules/detail/PbWire.h"

namespace Engine::Lua::detail {
namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;
using CT = FD::CppType;

namespace {

// Being noreturn, it lets ToInteger and EnumNumber end with a call to it instead of a return
// value.
[[noreturn]] void Mismatch(lua_State* L, int idx, const FD* f, const char* expected) {
    const char* got = lua_type(L, idx) == LUA_TNUMBER && !lua_isinteger(L, idx) ? "number" : luaL_typename(L, idx);
    throw std::invalid_argument(f->full_name() + ": " + expected + " expected, got " + got);
}

// '#'-prefixed decimal or hex text, the module's form for 64-bit values in strings.
bool ParseHashInteger(const char* s, int64_t& out) {
    if (*s != '#') return false;
    ++s;
    // The sign comes before the base prefix, so "#-0x10" reads as -16 and "#0x-10" is refused by
    // the digit test.
    bool negative = *s == '-';
    if (negative) ++s;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(*s)) : std::isdigit(static_cast<unsigned char>(*s));
    if (!digit) return false;  // strtoull would take a sign or spaces of its own
    char* end = nullptr;
    errno = 0;
    unsigned long long u = std::strtoull(s, &end, base);
    // errno catches text beyond 64 bits, and the end check refuses trailing characters, as in
    // "#12a".
    if (errno != 0 || !end || *end != '\0') return false;
    // A negative magnitude may reach 2^63, which is INT64_MIN, but not pass it.
    if (negative && u > (uint64_t{1} << 63)) return false;
    // Negating in unsigned arithmetic avoids signed overflow at 2^63. Positive text above
    // INT64_MAX keeps its 64 bits, so "#18446744073709551615" comes out as -1 and can still be
    // written as an unsigned field.
    out = static_cast<int64_t>(negative ? 0 - static_cast<uint64_t>(u) : static_cast<uint64_t>(u));
    return true;
}

// ToInt64 does the conversion; the rest only picks the message. A float such as 3.0 passes, while
// 3.5 gets the "no integer representation" error.
int64_t ToInteger(lua_State* L, int idx, const FD* f) {
    int64_t v = 0;
    if (ToInt64(L, idx, v)) return v;
    if (lua_type(L, idx) == LUA_TNUMBER) throw std::invalid_argument(f->full_name() + ": number has no integer representation");
    if (lua_type(L, idx) == LUA_TSTRING)
        throw std::invalid_argument(f->full_name() + ": integer expected, got string '" + lua_tostring(L, idx) + "'");
    Mismatch(L, idx, f, "integer");
}

double ToNumber(lua_State* L, int idx, const FD* f) {
    // Strings are refused even when they look numeric, unlike in ToInteger, because lua_tonumber
    // alone would convert them.
    if (lua_type(L, idx) != LUA_TNUMBER) Mismatch(L, idx, f, "number");
    return lua_tonumber(L, idx);
}

// Runs the hook at `hooks[name]` (table at `hooks`) on the value at `idx`; a non-nil result replaces
// the value in that slot.
void RunHook(PbContext& c, const char* table, const std::string& name, int idx) {
    lua_State* L = c.L;
    if (!lua_checkstack(L, 4)) throw std::runtime_error("Lua stack overflow");
    lua_getfield(L, c.meta, table);
    if (lua_getfield(L, -1, name.c_str()) != LUA_TFUNCTION) {
        lua_pop(L, 2);
        return;
    }
    lua_pushvalue(L, idx);
    // A counter rather than a flag, so a nested run on the same state does not clear it for the
    // outer one. NotBusy throws while it is above zero, which keeps the descriptors in use here
    // from being rebuilt.
    ++c.st.busy;
    // The protected call brings a Lua error back as a status. An unprotected one would jump over
    // the decrement and leave the state busy for good.
    int status = lua_pcall(L, 1, 1, 0);
    --c.st.busy;
    if (status != LUA_OK) {
        // The text is copied before the pop, since the Lua string may be collected once it is off
        // the stack.
        std::string msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : luaL_typename(L, -1);
        lua_pop(L, 2);
        throw std::runtime_error("hook of '" + name + "' failed: " + msg);
    }
    // lua_replace pops the result into the slot, so in either branch only the hook table is left
    // for the last pop.
    if (!lua_isnil(L, -1)) lua_replace(L, idx);
    else lua_pop(L, 1);
    lua_pop(L, 1);
}

// The hook runs before the type is looked at, so it may turn any Lua value into a name or number.
// For strings a declared value name is tried first, then integer text such as "5" or "#0x5".
int EnumNumber(PbContext& c, int idx, const FD* f) {
    lua_State* L = c.L;
    if (c.st.options.encodeHooks) RunHook(c, "enchooks", f->enum_type()->full_name(), idx);
    if (lua_type(L, idx) == LUA_TSTRING) {
        const char* name = lua_tostring(L, idx);
        if (const gp::EnumValueDescriptor* v = f->enum_type()->FindValueByName(name)) return v->number();
        int64_t n = 0;
        // Enum numbers are 32 bits wide on the schema side, so only the low 32 bits of the integer
        // are kept.
        if (ToInt64(L, idx, n)) return static_cast<int32_t>(n);
        throw std::invalid_argument(f->full_name() + ": unknown enum value '" + name + "' of " + f->enum_type()->full_name());
    }
    if (lua_type(L, idx) == LUA_TNUMBER) return static_cast<int32_t>(ToInteger(L, idx, f));
    Mismatch(L, idx, f, "enum name or number");
}

// Gives the wire type of a single element. A packed list still yields its element's type here, so
// callers handle the kBytes form of packed lists themselves. The default case takes in the varint
// integers, bool and enum.
WireType WireOf(const FD* f) {
    switch (f->type()) {
        case FD::TYPE_DOUBLE:
        case FD::TYPE_FIXED64:
        case FD::TYPE_SFIXED64: return kFixed64;
        case FD::TYPE_FLOAT:
        case FD::TYPE_FIXED32:
        case FD::TYPE_SFIXED32: return kFixed32;
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES:
        case FD::TYPE_MESSAGE: return kBytes;
        case FD::TYPE_GROUP: return kStartGroup;
        default: return kVarint;
    }
}

// Tells whether the type allows packing, not whether the schema asks for it. The encoder checks
// is_packed as well; the decoder accepts both forms.
bool Packable(const FD* f) { return f->is_repeated() && WireOf(f) != kBytes && WireOf(f) != kStartGroup; }

// Appends the value at `idx` without its tag. Returns false (nothing written) when `skipDefault`
// and the value is its type's zero.
bool PutScalar(PbContext& c, int idx, const FD* f, std::string& out, bool skipDefault) {
    lua_State* L = c.L;
    switch (f->type()) {
        case FD::TYPE_INT32:
        case FD::TYPE_INT64:
        case FD::TYPE_UINT64: {
            int64_t v = ToInteger(L, idx, f);
            // Narrowing and then widening again sign-extends the value: 4294967295 becomes -1,
            // which is written as a ten-byte varint, the form protobuf uses for negative int32
            // values.
            if (f->type() == FD::TYPE_INT32) v = static_cast<int32_t>(v);
            if (skipDefault && v == 0) return false;
            PutVarint(out, static_cast<uint64_t>(v));
            return true;
        }
        case FD::TYPE_UINT32: {
            auto v = static_cast<uint32_t>(ToInteger(L, idx, f));
            if (skipDefault && v == 0) return false;
            PutVarint(out, v);
            return true;
        }
        case FD::TYPE_SINT32: {
            auto v = static_cast<int32_t>(ToInteger(L, idx, f));
            if (skipDefault && v == 0) return false;
            // ZigZag keeps small negative numbers short: -1 is written as 1 and 1 as 2, one byte
            // each.
            PutVarint(out, ZigZag32(v));
            return true;
        }
        case FD::TYPE_SINT64: {
            int64_t v = ToInteger(L, idx, f);
            if (skipDefault && v == 0) return false;
            PutVarint(out, ZigZag64(v));
            return true;
        }
        case FD::TYPE_FIXED32:
        case FD::TYPE_SFIXED32: {
            auto v = static_cast<uint32_t>(ToInteger(L, idx, f));
            if (skipDefault && v == 0) return false;
            PutFixed32(out, v);
            return true;
        }
        case FD::TYPE_FIXED64:
        case FD::TYPE_SFIXED64: {
            auto v = static_cast<uint64_t>(ToInteger(L, idx, f));
            if (skipDefault && v == 0) return false;
            PutFixed64(out, v);
            return true;
        }
        case FD::TYPE_FLOAT: {
            // The zero test looks at the bits, not the value, so -0.0, whose sign bit is set, is
            // still written and only +0.0 is left out.
            uint32_t bits = FloatBits(static_cast<float>(ToNumber(L, idx, f)));
            if (skipDefault && bits == 0) return false;
            PutFixed32(out, bits);
            return true;
        }
        case FD::TYPE_DOUBLE: {
            uint64_t bits = DoubleBits(ToNumber(L, idx, f));
            if (skipDefault && bits == 0) return false;
            PutFixed64(out, bits);
            return true;
        }
        case FD::TYPE_BOOL: {
            if (lua_type(L, idx) != LUA_TBOOLEAN) Mismatch(L, idx, f, "boolean");
            bool b = lua_toboolean(L, idx) != 0;
            if (skipDefault && !b) return false;
            out.push_back(b ? 1 : 0);
            return true;
        }
        case FD::TYPE_ENUM: {
            int32_t v = EnumNumber(c, idx, f);
            if (skipDefault && v == 0) return false;
            // Widening through int64_t sign-extends a negative enum number to the ten-byte varint
            // that int32 also uses.
            PutVarint(out, static_cast<uint64_t>(static_cast<int64_t>(v)));
            return true;
        }
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES: {
            int t = lua_type(L, idx);
            if (t != LUA_TSTRING && t != LUA_TNUMBER) Mismatch(L, idx, f, "string");
            lua_pushvalue(L, idx);  // converting a number happens on a copy
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            // The popped copy may be the only reference to a converted number's text, so the bytes
            // are appended before the pop.
            bool write = !(skipDefault && n == 0);
            if (write) PutBytes(out, s, n);
            lua_pop(L, 1);
            return write;
        }
        default: throw std::invalid_argument(f->full_name() + ": groups are not supported");
    }
}

// Appends one tagged value of field `f` (the value at `idx`).
void PutField(PbContext& c, int idx, const FD* f, std::string& out, bool skipDefault, int depth) {
    if (f->type() == FD::TYPE_MESSAGE) {
        if (!lua_istable(c.L, idx)) Mismatch(c.L, idx, f, "table");
        // The submessage is built in its own string because its length must precede it: three
        // bytes in field 1 become 0A 03 and then the bytes. An empty table is still written, with
        // length zero, since skipDefault does not apply to messages.
        std::string sub;
        EncodeMessage(c, idx, f->message_type(), sub, depth + 1);
        PutTag(out, f->number(), kBytes);
        PutBytes(out, sub.data(), sub.size());
        return;
    }
    // The tag goes out before the value is known to be wanted; when PutScalar writes nothing,
    // cutting back to the mark removes the tag too.
    size_t mark = out.size();
    PutTag(out, f->number(), WireOf(f));
    if (!PutScalar(c, idx, f, out, skipDefault)) out.resize(mark);
}

// Writes each entry as a small message with the key as field 1 and the value as field 2, which is
// how protobuf defines maps on the wire. Entry order follows lua_next and so is not fixed.
void PutMap(PbContext& c, int idx, const FD* f, std::string& out, int depth) {
    lua_State* L = c.L;
    const FD* key = f->message_type()->map_key();
    const FD* value = f->message_type()->map_value();
    // The keys first: a hook run for an entry may change the table, and lua_next over a changed
    // table raises an error that must not cut through these frames.
    lua_newtable(L);
    int keys = lua_gettop(L);
    lua_Integer count = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        lua_pop(L, 1);
        // lua_rawseti consumes the copy, while the original key stays on top for the next lua_next
        // call.
        lua_pushvalue(L, -1);
        lua_rawseti(L, keys, ++count);
    }
    for (lua_Integer k = 1; k <= count; ++k) {
        std::string entry;
        lua_rawgeti(L, keys, k);
        lua_pushvalue(L, -1);
        // The lookup replaces the copied key with its value, which leaves the key at v - 1 and the
        // value at v for PutField.
        if (lua_rawget(L, idx) == LUA_TNIL) {  // removed by a hook
            lua_pop(L, 2);
            continue;
        }
        int v = lua_gettop(L);
        // Zeros are written inside entries, as skipDefault is false. Hooks can replace the values
        // in these two stack slots without touching the map itself.
        PutField(c, v - 1, key, entry, false, depth);
        PutField(c, v, value, entry, false, depth);
        lua_pop(L, 2);
        PutTag(out, f->number(), kBytes);
        PutBytes(out, entry.data(), entry.size());
    }
    lua_pop(L, 1);
}

std::vector<const FD*> ByNumber(const gp::Descriptor* d) {
    std::vector<const FD*> fields;
    fields.reserve(static_cast<size_t>(d->field_count()));
    for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
    // Descriptors list fields in declaration order; sorting makes the output follow field numbers
    // whatever the order in the schema.
    std::sort(fields.begin(), fields.end(), [](const FD* a, const FD* b) { return a->number() < b->number(); });
    return fields;
}

// ---- decoding ----

void PushEnum(lua_State* L, const gp::EnumDescriptor* e, int32_t number, const PbOptions& o) {
    // A number without a declared name falls through to the integer push, so even in Name mode the
    // result may be a number.
    if (o.enums == PbOptions::Enums::Name)
        if (const gp::EnumValueDescriptor* v = e->FindValueByNumber(number)) {
            lua_pushlstring(L, v->name().data(), v->name().size());
            return;
        }
    lua_pushinteger(L, number);  // unknown numbers of open enums stay numbers
}

// Reads one value of `f` (wire type already checked) and pushes it.
void PushWireValue(PbContext& c, WireReader& r, const FD* f, int depth) {
    lua_State* L = c.L;
    const PbOptions& o = c.st.options;
    uint64_t v = 0;
    uint32_t w = 0;
    const unsigned char* data = nullptr;
    size_t n = 0;
    bool ok = true;
    // Bytes are read by wire type first and converted by declared type below, so truncation is
    // checked once for every type. Varint and 64-bit values land in v, 32-bit ones in w, and
    // length-prefixed ones in data and n.
    switch (WireOf(f)) {
        case kVarint: ok = r.Varint(v); break;
        case kFixed64: ok = r.Fixed64(v); break;
        case kFixed32: ok = r.Fixed32(w); break;
        case kBytes: ok = r.Bytes(data, n); break;
        default: ok = false;
    }
    if (!ok) throw PbMalformed(f->full_name() + ": truncated value");
    switch (f->type()) {
        // Only the low 32 bits count, so the ten-byte varint of -1 reads back as -1.
        case FD::TYPE_INT32: lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(v))); break;
        case FD::TYPE_INT64: PushInt64(L, v, false, o); break;
        case FD::TYPE_UINT32: lua_pushinteger(L, static_cast<uint32_t>(v)); break;
        case FD::TYPE_UINT64: PushInt64(L, v, true, o); break;
        case FD::TYPE_SINT32: lua_pushinteger(L, UnZigZag32(static_cast<uint32_t>(v))); break;
        case FD::TYPE_SINT64: PushInt64(L, static_cast<uint64_t>(UnZigZag64(v)), false, o); break;
        case FD::TYPE_FIXED32: lua_pushinteger(L, w); break;
        case FD::TYPE_SFIXED32: lua_pushinteger(L, static_cast<int32_t>(w)); break;
        case FD::TYPE_FIXED64: PushInt64(L, v, true, o); break;
        case FD::TYPE_SFIXED64: PushInt64(L, v, false, o); break;
        case FD::TYPE_FLOAT: lua_pushnumber(L, BitsFloat(w)); break;
        case FD::TYPE_DOUBLE: lua_pushnumber(L, BitsDouble(v)); break;
        case FD::TYPE_BOOL: lua_pushboolean(L, v != 0); break;
        case FD::TYPE_ENUM: PushEnum(L, f->enum_type(), static_cast<int32_t>(static_cast<uint32_t>(v)), o); break;
        case FD::TYPE_STRING:
        case FD::TYPE_BYTES: lua_pushlstring(L, reinterpret_cast<const char*>(data), n); break;
        // Target 0 asks for a fresh table, which DecodeMessage leaves on top like any other pushed
        // value.
        case FD::TYPE_MESSAGE: DecodeMessage(c, data, n, f->message_type(), 0, depth + 1); break;
        default: throw PbMalformed(f->full_name() + ": groups are not supported");
    }
}

// Map entry bytes -> key and value stored into the map table at `map`.
void DecodeEntry(PbContext& c, const unsigned char* p, size_t n, const FD* f, int map, int depth) {
    lua_State* L = c.L;
    const FD* key = f->message_type()->map_key();
    const FD* value = f->message_type()->map_value();
    int base = lua_gettop(L);
    // The two nil slots sit at base + 1 and base + 2, matching field numbers 1 and 2, so a decoded
    // part goes to base + number. A part that occurs twice keeps its last value.
    lua_pushnil(L);  // key
    lua_pushnil(L);  // value
    WireReader r{p, p + n};
    while (r.Left()) {
        uint64_t tag = 0;
        if (!r.Varint(tag) || tag > 0xffffffffu) throw PbMalformed(f->full_name() + ": bad map entry");
        auto number = static_cast<uint32_t>(tag >> 3);
        auto wt = static_cast<uint32_t>(tag & 7);
        const FD* which = number == 1 ? key : number == 2 ? value : nullptr;
        if (which && wt == WireOf(which)) {
            PushWireValue(c, r, which, depth);
            lua_replace(L, base + static_cast<int>(number));
        } else if (!r.Skip(wt, number, kMaxDepth - depth)) {
            throw PbMalformed(f->full_name() + ": bad map entry");
        }
    }
    // Key and value may each be missing from an entry and then take their default. An entry of
    // zero bytes in a string to int32 map stores 0 under the empty string.
    if (lua_isnil(L, base + 1)) {
        if (!PushFieldDefault(L, key, c.st.options)) lua_pushinteger(L, 0);
        lua_replace(L, base + 1);
    }
    if (lua_isnil(L, base + 2)) {
        if (value->type() == FD::TYPE_MESSAGE) DecodeMessage(c, nullptr, 0, value->message_type(), 0, depth + 1);
        else if (!PushFieldDefault(L, value, c.st.options)) lua_pushinteger(L, 0);
        lua_replace(L, base + 2);
    }
    // Pops both slots. A key already in the map is overwritten, so the last entry for a key wins.
    lua_rawset(L, map);
}

// The table at t[name], created when absent.
// A new table for a repeated or map field, with the metatable pb.defaults("*array" / "*map") set.
void PushListTable(PbContext& c, const FD* f) {
    lua_State* L = c.L;
    lua_newtable(L);
    lua_getfield(L, c.meta, "userdefaults");
    // lua_setmetatable pops the metatable, and the other branch pops whatever was found instead,
    // so the final pop removes just "userdefaults" and leaves the new table on top.
    if (lua_getfield(L, -1, f->is_map() ? "*map" : "*array") == LUA_TTABLE) lua_setmetatable(L, -3);
    else lua_pop(L, 1);
    lua_pop(L, 1);
}

// Returns the stack index of the list or map table, which is left on top. Later occurrences of the
// field find the same table, so their items add up; the callers drop it with lua_settop.
int SubTable(PbContext& c, int t, const FD* f) {
    lua_State* L = c.L;
    lua_pushlstring(L, f->name().data(), f->name().size());
    if (lua_rawget(L, t) != LUA_TTABLE) {
        lua_pop(L, 1);
        PushListTable(c, f);
        lua_pushlstring(L, f->name().data(), f->name().size());
        lua_pushvalue(L, -2);
        lua_rawset(L, t);
    }
    return lua_gettop(L);
}

// Singular fields that read as their default when absent: explicit defaults, and in proto3 every
// plain scalar (no presence of its own).
bool HasImplicitDefault(const FD* f) {
    // real_containing_oneof ignores the synthetic oneof that protobuf makes for a proto3 optional
    // field. Such a field gets past this line and is turned down by has_presence below.
    if (f->is_repeated() || f->cpp_type() == CT::CPPTYPE_MESSAGE || f->real_containing_oneof()) return false;
    if (f->has_default_value()) return true;
    return f->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 && !f->has_presence();
}

// Decides only about defaults written into the decoded table itself. The Metatable mode returns
// false here and is handled at the end of DecodeMessage.
bool FillDefaults(const gp::Descriptor* d, const PbOptions& o) {
    switch (o.defaults) {
        case PbOptions::Defaults::Use: return true;
        case PbOptions::Defaults::Auto: return d->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
        default: return false;
    }
}

void SetField(lua_State* L, int t, const FD* f) {  // value on top
    // The key is slipped under the value because lua_rawset expects key, then value; it pops both.
    // Raw access keeps metamethods from running.
    lua_pushlstring(L, f->name().data(), f->name().size());
    lua_insert(L, -2);
    lua_rawset(L, t);
}

// At most one member of a oneof may be set, and the last on the wire wins, so the others are set
// to nil. The new value on top of the stack is left alone.
void ClearOtherMembers(lua_State* L, int t, const FD* f) {
    const gp::OneofDescriptor* one = f->real_containing_oneof();
    if (!one) return;
    for (int i = 0; i < one->field_count(); ++i)
        if (one->field(i) != f) {
            lua_pushnil(L);
            SetField(L, t, one->field(i));
        }
}
}  // namespace

// Accepts integers, floats with an exact integer value, '#' text and plain decimal text. On false,
// out is left unchanged.
bool ToInt64(lua_State* L, int idx, int64_t& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) {
        if (lua_isinteger(L, idx)) {
            out = lua_tointeger(L, idx);
            return true;
        }
        int ok = 0;
        lua_Integer v = lua_tointegerx(L, idx, &ok);
        if (ok) out = v;
        return ok != 0;
    }
    if (t != LUA_TSTRING) return false;
    const char* s = lua_tostring(L, idx);
    if (ParseHashInteger(s, out)) return true;
    // Text starting with '#' that got this far was malformed, so it is not tried again as plain
    // decimal.
    if (!*s || *s == '#') return false;
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(s, &end, 10);
    // Refuses values outside int64, text without digits and trailing characters, so "12" passes
    // and "12a" does not.
    if (errno != 0 || end == s || *end != '\0') return false;
    out = parsed;
    return true;
}

void EncodeMessage(PbContext& c, int idx, const gp::Descriptor* d, std::string& out, int depth) {
    lua_State* L = c.L;
    // A table that contains itself would recurse without end; the depth limit turns that into an
    // error.
    if (depth > kMaxDepth) throw std::invalid_argument(d->full_name() + ": messages nested too deep (a cycle?)");
    if (!lua_checkstack(L, 8)) throw std::runtime_error("Lua stack overflow");
    lua_pushvalue(L, idx);
    idx = lua_gettop(L);  // a slot of our own, so a hook's result can replace it
    if (c.st.options.encodeHooks) {
        RunHook(c, "enchooks", d->full_name(), idx);
        if (!lua_istable(L, idx))
            throw std::invalid_argument(d->full_name() + ": encode hook gave " + luaL_typename(L, idx) + ", table expected");
    }
    bool proto3 = d->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
    for (const FD* f : ByNumber(d)) {
        lua_pushlstring(L, f->name().data(), f->name().size());
        // The raw lookup reads only what the table itself holds, so defaults offered by a
        // metatable's __index are not encoded.
        if (lua_rawget(L, idx) != LUA_TNIL) {
            int v = lua_gettop(L);
            if (f->is_map()) {
                if (!lua_istable(L, v)) Mismatch(L, v, f, "table");
                PutMap(c, v, f, out, depth);
            } else if (f->is_repeated()) {
                if (!lua_istable(L, v)) Mismatch(L, v, f, "table");
                auto n = static_cast<lua_Integer>(lua_rawlen(L, v));
                // Packed elements share one tag and one length, so they are collected first: {1,
                // 2, 3} in field 4 becomes 22 03 01 02 03. An empty list writes nothing at all.
                if (f->is_packed() && Packable(f)) {
                    std::string packed;
                    for (lua_Integer k = 1; k <= n; ++k) {
                        lua_rawgeti(L, v, k);
                        PutScalar(c, lua_gettop(L), f, packed, false);
                        lua_pop(L, 1);
                    }
                    if (n > 0) {
                        PutTag(out, f->number(), kBytes);
                        PutBytes(out, packed.data(), packed.size());
                    }
                } else {
                    for (lua_Integer k = 1; k <= n; ++k) {
                        lua_rawgeti(L, v, k);
                        PutField(c, lua_gettop(L), f, out, false, depth);
                        lua_pop(L, 1);
                    }
                }
            } else {
                // Fields without presence of their own leave out their zero, as protobuf does.
                bool skip = proto3 && !f->has_presence() && !c.st.options.encodeDefaultValues;
                PutField(c, v, f, out, skip, depth);
            }
        }
        // Drops the field's value, or the nil of an absent field, so each round starts with the
        // message table on top.
        lua_settop(L, idx);
    }
    lua_pop(L, 1);
}

// Leaves the decoded value on top of the stack. With a nonzero target the fields go into that
// existing table instead of a new one. Passing no bytes gives an empty message with its defaults
// applied.
void DecodeMessage(PbContext& c, const unsigned char* p, size_t n, const gp::Descriptor* d, int target, int depth) {
    lua_State* L = c.L;
    const PbOptions& o = c.st.options;
    if (depth > kMaxDepth) throw PbMalformed(d->full_name() + ": messages nested too deep");
    if (!lua_checkstack(L, 10)) throw std::runtime_error("Lua stack overflow");
    if (target) lua_pushvalue(L, target);
    else lua_createtable(L, 0, d->field_count());
    int t = lua_gettop(L);
    if (FillDefaults(d, o))
        for (int i = 0; i < d->field_count(); ++i) {
            const FD* f = d->field(i);
            if (HasImplicitDefault(f) && PushFieldDefault(L, f, o)) SetField(L, t, f);
        }
    WireReader r{p, p + n};
    while (r.Left()) {
        uint64_t tag = 0;
        // A tag holds the field number above three bits of wire type: 0x0A is field 1 with type 2.
        // Field number 0 is not valid, nor is a tag wider than 32 bits.
        if (!r.Varint(tag) || tag > 0xffffffffu || (tag >> 3) == 0) throw PbMalformed(d->full_name() + ": bad tag");
        auto number = static_cast<uint32_t>(tag >> 3);
        auto wt = static_cast<uint32_t>(tag & 7);
        const FD* f = d->FindFieldByNumber(static_cast<int>(number));
        if (f && f->is_map() && wt == kBytes) {
            const unsigned char* entry = nullptr;
            size_t len = 0;
            if (!r.Bytes(entry, len)) throw PbMalformed(f->full_name() + ": truncated value");
            int map = SubTable(c, t, f);
            DecodeEntry(c, entry, len, f, map, depth + 1);
            lua_settop(L, t);
        } else if (f && Packable(f) && wt == kBytes) {
            const unsigned char* data = nullptr;
            size_t len = 0;
            if (!r.Bytes(data, len)) throw PbMalformed(f->full_name() + ": truncated value");
            int list = SubTable(c, t, f);
            // Counting on from the current length lets several packed runs, or a mix with single
            // elements, append to one list.
            auto k = static_cast<lua_Integer>(lua_rawlen(L, list));
            WireReader packed{data, data + len};
            while (packed.Left()) {
                PushWireValue(c, packed, f, depth);
                lua_rawseti(L, list, ++k);
            }
            lua_settop(L, t);
        } else if (f && wt == WireOf(f) && f->type() != FD::TYPE_GROUP) {
            if (f->is_repeated()) {
                int list = SubTable(c, t, f);
                PushWireValue(c, r, f, depth);
                lua_rawseti(L, list, static_cast<lua_Integer>(lua_rawlen(L, list)) + 1);
                lua_settop(L, t);
            } else if (f->type() == FD::TYPE_MESSAGE) {
                const unsigned char* data = nullptr;
                size_t len = 0;
                if (!r.Bytes(data, len)) throw PbMalformed(f->full_name() + ": truncated value");
                lua_pushlstring(L, f->name().data(), f->name().size());
                // A table already stored under the name becomes the target, so fields from a
                // second occurrence are added to it. Otherwise 0 requests a new table.
                int existing = lua_rawget(L, t) == LUA_TTABLE ? lua_gettop(L) : 0;  // repeats merge
                DecodeMessage(c, data, len, f->message_type(), existing, depth + 1);
                ClearOtherMembers(L, t, f);
                SetField(L, t, f);
                lua_settop(L, t);
            } else {
                PushWireValue(c, r, f, depth);
                ClearOtherMembers(L, t, f);
                SetField(L, t, f);
            }
        } else if (!r.Skip(wt, number, kMaxDepth - depth)) {  // unknown fields, and known ones of another wire type
            throw PbMalformed(d->full_name() + ": bad value of field " + std::to_string(number));
        }
    }
    for (int i = 0; i < d->field_count(); ++i) {
        const FD* f = d->field(i);
        bool list = o.decodeDefaultArray && f->is_repeated();
        // Members of a real oneof are left out, since filling them would make the oneof look set.
        bool message = o.decodeDefaultMessage && !c.inDefaultMessage && !f->is_repeated() && f->type() == FD::TYPE_MESSAGE && !f->real_containing_oneof();
        if (!list && !message) continue;
        lua_pushlstring(L, f->name().data(), f->name().size());
        if (lua_rawget(L, t) == LUA_TNIL) {
            lua_pop(L, 1);
            if (list) {
                PushListTable(c, f);
            } else {
                // One level only: a type that contains itself would otherwise never end.
                PbContext inner{c.L, c.st, c.meta, true};
                DecodeMessage(inner, nullptr, 0, f->message_type(), 0, depth + 1);
            }
            SetField(L, t, f);
        } else {
            lua_pop(L, 1);
        }
    }
    // Set only after the loops above; fields that are absent then read their defaults through the
    // metatable while the table itself stays without them.
    if (o.defaults == PbOptions::Defaults::Metatable) {
        PushDefaultsTable(c, d);
        lua_setmetatable(L, t);
    }
    // Runs last so the hook sees the complete table. Its result replaces slot t, the top of the
    // stack, and is therefore what the caller stores or returns.
    if (o.hooks) RunHook(c, "hooks", d->full_name(), t);
}

// Values from INT32_MIN to UINT32_MAX are pushed as integers in every mode; larger ones become
// text in the String and hex modes. 5000000000 gives "#5000000000" or "#0x12a05f200", and
// ParseHashInteger reads both forms back.
void PushInt64(lua_State* L, uint64_t raw, bool isUnsigned, const PbOptions& o) {
    auto sv = static_cast<int64_t>(raw);
    bool fits = isUnsigned ? raw <= UINT32_MAX : (sv >= INT32_MIN && sv <= static_cast<int64_t>(UINT32_MAX));
    if (o.int64 == PbOptions::Int64::Number || fits) {
        lua_pushinteger(L, static_cast<lua_Integer>(raw));
        return;
    }
    char buf[40];
    bool negative = !isUnsigned && sv < 0;
    // Unsigned negation gives the right magnitude even for INT64_MIN, whose positive counterpart
    // does not fit int64_t.
    uint64_t magnitude = negative ? 0 - raw : raw;
    if (o.int64 == PbOptions::Int64::String) std::snprintf(buf, sizeof buf, "#%s%" PRIu64, negative ? "-" : "", magnitude);
    else std::snprintf(buf, sizeof buf, "#%s0x%" PRIx64, negative ? "-" : "", magnitude);
    lua_pushstring(L, buf);
}

// Pushes one value and returns true, or pushes nothing and returns false for repeated and message
// fields. Without an explicit default the descriptor reports the type's zero. 64-bit and enum
// values take the same form as decoded ones.
bool PushFieldDefault(lua_State* L, const FD* f, const PbOptions& o) {
    if (f->is_repeated() || f->cpp_type() == CT::CPPTYPE_MESSAGE) return false;
    switch (f->cpp_type()) {
        case CT::CPPTYPE_INT32: lua_pushinteger(L, f->default_value_int32()); break;
        case CT::CPPTYPE_UINT32: lua_pushinteger(L, f->default_value_uint32()); break;
        case CT::CPPTYPE_INT64: PushInt64(L, static_cast<uint64_t>(f->default_value_int64()), false, o); break;
        case CT::CPPTYPE_UINT64: PushInt64(L, f->default_value_uint64(), true, o); break;
        case CT::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
        case CT::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
        case CT::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
        case CT::CPPTYPE_ENUM: PushEnum(L, f->enum_type(), f->default_value_enum()->number(), o); break;
        case CT::CPPTYPE_STRING: lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size()); break;
        default: return false;
    }
    return true;
}

// Pushes exactly one table: the user's own for this type if there is one, else the cached one,
// else a new one that is then cached by type name. The other tables used on the way are removed
// from beneath it.
void PushDefaultsTable(PbContext& c, const gp::Descriptor* d) {
    lua_State* L = c.L;
    const std::string& name = d->full_name();
    lua_getfield(L, c.meta, "userdefaults");
    if (lua_getfield(L, -1, name.c_str()) == LUA_TTABLE) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 2);
    lua_getfield(L, c.meta, "defaults");
    int cache = lua_gettop(L);
    if (lua_getfield(L, cache, name.c_str()) == LUA_TTABLE) {
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, d->field_count());
    for (int i = 0; i < d->field_count(); ++i) {
        const FD* f = d->field(i);
        if (HasImplicitDefault(f) && PushFieldDefault(L, f, c.st.options)) lua_setfield(L, -2, f->name().c_str());
    }
    // The table is its own __index, so it serves both as the metatable and as the place where
    // absent fields are looked up.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_setfield(L, cache, name.c_str());
    lua_remove(L, cache);
}

// The leading dot marks a fully qualified schema type, as in ".pkg.Item", and sets it apart from
// built-in names such as "int32".
std::string FieldTypeName(const FD* f) {
    if (f->type() == FD::TYPE_MESSAGE || f->type() == FD::TYPE_GROUP) return "." + f->message_type()->full_name();
    if (f->type() == FD::TYPE_ENUM) return "." + f->enum_type()->full_name();
    return f->type_name();
}

}  // namespace Engine::Lua::detail
