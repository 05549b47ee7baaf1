#include "core/LuaValue.h"

namespace Kelo {

LuaTypes TypeOf(const LuaAny& v) {
    switch (v.index()) {
        case 0: return LuaTypes::LUA_TNIL;
        case 1: return LuaTypes::LUA_TBOOLEAN;
        case 2:
        case 3: return LuaTypes::LUA_TNUMBER;
        case 4: return LuaTypes::LUA_TSTRING;
        case 5: return LuaTypes::LUA_TTABLE;
        case 6: return LuaTypes::LUA_TFUNCTION;
        case 7: return LuaTypes::LUA_TUSERDATA;
        default: return std::get<LuaOpaque>(v).type;
    }
}

const char* TypeName(LuaTypes t) {
    switch (t) {
        case LuaTypes::LUA_TNONE: return "no value";
        case LuaTypes::LUA_TNIL: return "nil";
        case LuaTypes::LUA_TBOOLEAN: return "boolean";
        case LuaTypes::LUA_TLIGHTUSERDATA: return "userdata";
        case LuaTypes::LUA_TNUMBER: return "number";
        case LuaTypes::LUA_TSTRING: return "string";
        case LuaTypes::LUA_TTABLE: return "table";
        case LuaTypes::LUA_TFUNCTION: return "function";
        case LuaTypes::LUA_TUSERDATA: return "userdata";
        case LuaTypes::LUA_TTHREAD: return "thread";
    }
    return "?";
}

bool IsNil(const LuaAny& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace Kelo
