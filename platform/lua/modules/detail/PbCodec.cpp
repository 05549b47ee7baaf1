#include "platform/lua/modules/detail/PbCodec.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Engine::Lua::detail {
namespace gp = google::protobuf;
using CT = gp::FieldDescriptor::CppType;

namespace {
constexpr int kMaxDepth = 100;

[[noreturn]] void Mismatch(lua_State* L, int idx, const gp::FieldDescriptor* f, const char* expected) {
    const char* got = lua_type(L, idx) == LUA_TNUMBER && !lua_isinteger(L, idx) ? "number" : luaL_typename(L, idx);
    throw std::invalid_argument(f->full_name() + ": " + expected + " expected, got " + got);
}

// '#'-prefixed decimal or hex text, the module's form for 64-bit values in strings.
bool ParseHashInteger(const char* s, uint64_t& out, bool& negative) {
    if (*s != '#') return false;
    ++s;
    negative = *s == '-';
    if (negative) ++s;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s, &end, base);
    return errno == 0 && end && *end == '\0';
}

int64_t ToInteger(lua_State* L, int idx, const gp::FieldDescriptor* f) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) {
        if (lua_isinteger(L, idx)) return lua_tointeger(L, idx);
        int ok = 0;
        lua_Integer v = lua_tointegerx(L, idx, &ok);
        if (!ok) throw std::invalid_argument(f->full_name() + ": number has no integer representation");
        return v;
    }
    if (t == LUA_TSTRING) {
        const char* s = lua_tostring(L, idx);
        uint64_t u = 0;
        bool neg = false;
        if (ParseHashInteger(s, u, neg)) return neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
        char* end = nullptr;
        errno = 0;
        long long parsed = std::strtoll(s, &end, 10);
        if (errno == 0 && end != s && *end == '\0') return parsed;
        throw std::invalid_argument(f->full_name() + ": integer expected, got string '" + s + "'");
    }
    Mismatch(L, idx, f, "integer");
}

double ToNumber(lua_State* L, int idx, const gp::FieldDescriptor* f) {
    if (lua_type(L, idx) != LUA_TNUMBER) Mismatch(L, idx, f, "number");
    return lua_tonumber(L, idx);
}

std::string ToBytes(lua_State* L, int idx, const gp::FieldDescriptor* f) {
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) Mismatch(L, idx, f, "string");
    lua_pushvalue(L, idx);  // converting a number happens on a copy
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out(s, n);
    lua_pop(L, 1);
    return out;
}

int EnumNumber(lua_State* L, int idx, const gp::FieldDescriptor* f) {
    if (lua_type(L, idx) == LUA_TSTRING) {
        const char* name = lua_tostring(L, idx);
        const gp::EnumValueDescriptor* v = f->enum_type()->FindValueByName(name);
        if (!v) throw std::invalid_argument(f->full_name() + ": unknown enum value '" + name + "' of " + f->enum_type()->full_name());
        return v->number();
    }
    if (lua_type(L, idx) == LUA_TNUMBER) return static_cast<int>(ToInteger(L, idx, f));
    Mismatch(L, idx, f, "enum name or number");
}

void SetSingle(lua_State* L, int idx, gp::Message& msg, const gp::FieldDescriptor* f, int depth) {
    const gp::Reflection* r = msg.GetReflection();
    switch (f->cpp_type()) {
        case CT::CPPTYPE_INT32: r->SetInt32(&msg, f, static_cast<int32_t>(ToInteger(L, idx, f))); break;
        case CT::CPPTYPE_INT64: r->SetInt64(&msg, f, ToInteger(L, idx, f)); break;
        case CT::CPPTYPE_UINT32: r->SetUInt32(&msg, f, static_cast<uint32_t>(ToInteger(L, idx, f))); break;
        case CT::CPPTYPE_UINT64: r->SetUInt64(&msg, f, static_cast<uint64_t>(ToInteger(L, idx, f))); break;
        case CT::CPPTYPE_DOUBLE: r->SetDouble(&msg, f, ToNumber(L, idx, f)); break;
        case CT::CPPTYPE_FLOAT: r->SetFloat(&msg, f, static_cast<float>(ToNumber(L, idx, f))); break;
        case CT::CPPTYPE_BOOL:
            if (lua_type(L, idx) != LUA_TBOOLEAN) Mismatch(L, idx, f, "boolean");
            r->SetBool(&msg, f, lua_toboolean(L, idx) != 0);
            break;
        case CT::CPPTYPE_ENUM: r->SetEnumValue(&msg, f, EnumNumber(L, idx, f)); break;
        case CT::CPPTYPE_STRING: r->SetString(&msg, f, ToBytes(L, idx, f)); break;
        case CT::CPPTYPE_MESSAGE:
            if (!lua_istable(L, idx)) Mismatch(L, idx, f, "table");
            EncodeTable(L, idx, *r->MutableMessage(&msg, f), depth + 1);
            break;
    }
}

void AddElement(lua_State* L, int idx, gp::Message& msg, const gp::FieldDescriptor* f, int depth) {
    const gp::Reflection* r = msg.GetReflection();
    switch (f->cpp_type()) {
        case CT::CPPTYPE_INT32: r->AddInt32(&msg, f, static_cast<int32_t>(ToInteger(L, idx, f))); break;
        case CT::CPPTYPE_INT64: r->AddInt64(&msg, f, ToInteger(L, idx, f)); break;
        case CT::CPPTYPE_UINT32: r->AddUInt32(&msg, f, static_cast<uint32_t>(ToInteger(L, idx, f))); break;
        case CT::CPPTYPE_UINT64: r->AddUInt64(&msg, f, static_cast<uint64_t>(ToInteger(L, idx, f))); break;
        case CT::CPPTYPE_DOUBLE: r->AddDouble(&msg, f, ToNumber(L, idx, f)); break;
        case CT::CPPTYPE_FLOAT: r->AddFloat(&msg, f, static_cast<float>(ToNumber(L, idx, f))); break;
        case CT::CPPTYPE_BOOL:
            if (lua_type(L, idx) != LUA_TBOOLEAN) Mismatch(L, idx, f, "boolean");
            r->AddBool(&msg, f, lua_toboolean(L, idx) != 0);
            break;
        case CT::CPPTYPE_ENUM: r->AddEnumValue(&msg, f, EnumNumber(L, idx, f)); break;
        case CT::CPPTYPE_STRING: r->AddString(&msg, f, ToBytes(L, idx, f)); break;
        case CT::CPPTYPE_MESSAGE:
            if (!lua_istable(L, idx)) Mismatch(L, idx, f, "table");
            EncodeTable(L, idx, *r->AddMessage(&msg, f), depth + 1);
            break;
    }
}

void EncodeMap(lua_State* L, int idx, gp::Message& msg, const gp::FieldDescriptor* f, int depth) {
    const gp::Descriptor* entry = f->message_type();
    const gp::FieldDescriptor* key = entry->map_key();
    const gp::FieldDescriptor* value = entry->map_value();
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        gp::Message* e = msg.GetReflection()->AddMessage(&msg, f);
        lua_pushvalue(L, -2);  // convert a copy of the key: lua_next needs the original
        SetSingle(L, lua_gettop(L), *e, key, depth);
        lua_pop(L, 1);
        SetSingle(L, lua_gettop(L), *e, value, depth);
        lua_pop(L, 1);
    }
}

void PushInt64(lua_State* L, int64_t v, bool isUnsigned, const PbOptions& o) {
    char buf[40];
    switch (o.int64) {
        case PbOptions::Int64::Number: lua_pushinteger(L, static_cast<lua_Integer>(v)); return;
        case PbOptions::Int64::String:
            if (isUnsigned) std::snprintf(buf, sizeof buf, "#%" PRIu64, static_cast<uint64_t>(v));
            else std::snprintf(buf, sizeof buf, "#%" PRId64, v);
            break;
        case PbOptions::Int64::HexString: std::snprintf(buf, sizeof buf, "#0x%" PRIx64, static_cast<uint64_t>(v)); break;
    }
    lua_pushstring(L, buf);
}

void PushEnum(lua_State* L, const gp::EnumDescriptor* e, int number, const PbOptions& o) {
    if (o.enums == PbOptions::Enums::Name)
        if (const gp::EnumValueDescriptor* v = e->FindValueByNumber(number)) {
            lua_pushlstring(L, v->name().data(), v->name().size());
            return;
        }
    lua_pushinteger(L, number);  // unknown numbers of open enums stay numbers
}

// index < 0: the singular value.
void PushValue(lua_State* L, const gp::Message& msg, const gp::FieldDescriptor* f, int index, const PbOptions& o, int depth) {
    const gp::Reflection* r = msg.GetReflection();
    bool rep = index >= 0;
    switch (f->cpp_type()) {
        case CT::CPPTYPE_INT32: lua_pushinteger(L, rep ? r->GetRepeatedInt32(msg, f, index) : r->GetInt32(msg, f)); break;
        case CT::CPPTYPE_UINT32: lua_pushinteger(L, rep ? r->GetRepeatedUInt32(msg, f, index) : r->GetUInt32(msg, f)); break;
        case CT::CPPTYPE_INT64: PushInt64(L, rep ? r->GetRepeatedInt64(msg, f, index) : r->GetInt64(msg, f), false, o); break;
        case CT::CPPTYPE_UINT64:
            PushInt64(L, static_cast<int64_t>(rep ? r->GetRepeatedUInt64(msg, f, index) : r->GetUInt64(msg, f)), true, o);
            break;
        case CT::CPPTYPE_DOUBLE: lua_pushnumber(L, rep ? r->GetRepeatedDouble(msg, f, index) : r->GetDouble(msg, f)); break;
        case CT::CPPTYPE_FLOAT: lua_pushnumber(L, rep ? r->GetRepeatedFloat(msg, f, index) : r->GetFloat(msg, f)); break;
        case CT::CPPTYPE_BOOL: lua_pushboolean(L, rep ? r->GetRepeatedBool(msg, f, index) : r->GetBool(msg, f)); break;
        case CT::CPPTYPE_ENUM:
            PushEnum(L, f->enum_type(), rep ? r->GetRepeatedEnumValue(msg, f, index) : r->GetEnumValue(msg, f), o);
            break;
        case CT::CPPTYPE_STRING: {
            std::string scratch;
            const std::string& s = rep ? r->GetRepeatedStringReference(msg, f, index, &scratch)
                                       : r->GetStringReference(msg, f, &scratch);
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case CT::CPPTYPE_MESSAGE:
            PushMessage(L, rep ? r->GetRepeatedMessage(msg, f, index) : r->GetMessage(msg, f), o, depth + 1);
            break;
    }
}

// Singular fields that read as their default when absent: explicit defaults, and in proto3 every
// plain scalar (no presence of its own).
bool HasImplicitDefault(const gp::FieldDescriptor* f) {
    if (f->is_repeated() || f->cpp_type() == CT::CPPTYPE_MESSAGE || f->real_containing_oneof()) return false;
    if (f->has_default_value()) return true;
    return f->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 && !f->has_presence();
}

bool FillDefaults(const gp::Descriptor* d, const PbOptions& o) {
    switch (o.defaults) {
        case PbOptions::Defaults::Use: return true;
        case PbOptions::Defaults::Auto: return d->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
        default: return false;
    }
}
}  // namespace

void EncodeTable(lua_State* L, int idx, gp::Message& msg, int depth) {
    const gp::Descriptor* d = msg.GetDescriptor();
    if (depth > kMaxDepth) throw std::invalid_argument(d->full_name() + ": messages nested too deep (a cycle?)");
    if (!lua_checkstack(L, 6)) throw std::runtime_error("Lua stack overflow");
    idx = lua_absindex(L, idx);
    for (int i = 0; i < d->field_count(); ++i) {
        const gp::FieldDescriptor* f = d->field(i);
        lua_pushlstring(L, f->name().data(), f->name().size());
        if (lua_rawget(L, idx) != LUA_TNIL) {
            int v = lua_gettop(L);
            if (f->is_map()) {
                if (!lua_istable(L, v)) Mismatch(L, v, f, "table");
                EncodeMap(L, v, msg, f, depth);
            } else if (f->is_repeated()) {
                if (!lua_istable(L, v)) Mismatch(L, v, f, "table");
                auto n = static_cast<lua_Integer>(lua_rawlen(L, v));
                for (lua_Integer k = 1; k <= n; ++k) {
                    lua_rawgeti(L, v, k);
                    AddElement(L, lua_gettop(L), msg, f, depth);
                    lua_pop(L, 1);
                }
            } else {
                SetSingle(L, v, msg, f, depth);
            }
        }
        lua_pop(L, 1);
    }
}

void PushMessage(lua_State* L, const gp::Message& msg, const PbOptions& o, int depth) {
    const gp::Descriptor* d = msg.GetDescriptor();
    if (depth > kMaxDepth) throw std::invalid_argument(d->full_name() + ": messages nested too deep");
    if (!lua_checkstack(L, 6)) throw std::runtime_error("Lua stack overflow");
    const gp::Reflection* r = msg.GetReflection();
    lua_createtable(L, 0, d->field_count());
    int t = lua_gettop(L);
    if (FillDefaults(d, o)) {
        for (int i = 0; i < d->field_count(); ++i) {
            const gp::FieldDescriptor* f = d->field(i);
            if (!HasImplicitDefault(f) || !PushFieldDefault(L, f, o)) continue;
            lua_setfield(L, t, f->name().c_str());
        }
    }
    if (o.decodeDefaultArray) {
        for (int i = 0; i < d->field_count(); ++i) {
            const gp::FieldDescriptor* f = d->field(i);
            if (!f->is_repeated()) continue;
            lua_newtable(L);
            lua_setfield(L, t, f->name().c_str());
        }
    }
    std::vector<const gp::FieldDescriptor*> fields;
    r->ListFields(msg, &fields);
    for (const gp::FieldDescriptor* f : fields) {
        lua_pushlstring(L, f->name().data(), f->name().size());
        if (f->is_map()) {
            int n = r->FieldSize(msg, f);
            lua_createtable(L, 0, n);
            const gp::FieldDescriptor* key = f->message_type()->map_key();
            const gp::FieldDescriptor* value = f->message_type()->map_value();
            for (int k = 0; k < n; ++k) {
                const gp::Message& e = r->GetRepeatedMessage(msg, f, k);
                PushValue(L, e, key, -1, o, depth);
                PushValue(L, e, value, -1, o, depth);
                lua_rawset(L, -3);
            }
        } else if (f->is_repeated()) {
            int n = r->FieldSize(msg, f);
            lua_createtable(L, n, 0);
            for (int k = 0; k < n; ++k) {
                PushValue(L, msg, f, k, o, depth);
                lua_rawseti(L, -2, k + 1);
            }
        } else {
            PushValue(L, msg, f, -1, o, depth);
        }
        lua_rawset(L, t);
    }
}

bool PushFieldDefault(lua_State* L, const gp::FieldDescriptor* f, const PbOptions& o) {
    if (f->is_repeated() || f->cpp_type() == CT::CPPTYPE_MESSAGE) return false;
    switch (f->cpp_type()) {
        case CT::CPPTYPE_INT32: lua_pushinteger(L, f->default_value_int32()); break;
        case CT::CPPTYPE_UINT32: lua_pushinteger(L, f->default_value_uint32()); break;
        case CT::CPPTYPE_INT64: PushInt64(L, f->default_value_int64(), false, o); break;
        case CT::CPPTYPE_UINT64: PushInt64(L, static_cast<int64_t>(f->default_value_uint64()), true, o); break;
        case CT::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
        case CT::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
        case CT::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
        case CT::CPPTYPE_ENUM: PushEnum(L, f->enum_type(), f->default_value_enum()->number(), o); break;
        case CT::CPPTYPE_STRING: lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size()); break;
        default: return false;
    }
    return true;
}

void PushDefaults(lua_State* L, const gp::Descriptor* d, const PbOptions& o) {
    lua_createtable(L, 0, d->field_count());
    for (int i = 0; i < d->field_count(); ++i) {
        const gp::FieldDescriptor* f = d->field(i);
        if (!HasImplicitDefault(f) || !PushFieldDefault(L, f, o)) continue;
        lua_setfield(L, -2, f->name().c_str());
    }
}

std::string FieldTypeName(const gp::FieldDescriptor* f) {
    if (f->type() == gp::FieldDescriptor::TYPE_MESSAGE || f->type() == gp::FieldDescriptor::TYPE_GROUP)
        return "." + f->message_type()->full_name();
    if (f->type() == gp::FieldDescriptor::TYPE_ENUM) return "." + f->enum_type()->full_name();
    return f->type_name();
}

}  // namespace Engine::Lua::detail
