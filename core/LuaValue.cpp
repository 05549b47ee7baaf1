#include "core/LuaValue.h"

namespace Kelo {

LuaTypes TypeOf(const LuaAny& v) {
    switch (v.index()) {
        case 0: return LuaTypes::Nil;
        case 1: return LuaTypes::Boolean;
        case 2:
        case 3: return LuaTypes::Number;
        case 4: return LuaTypes::String;
        case 5: return LuaTypes::Table;
        case 6: return LuaTypes::Function;
        case 7: return LuaTypes::Userdata;
        default: return std::get<LuaOpaque>(v).type;
    }
}

const char* TypeName(LuaTypes t) {
    switch (t) {
        case LuaTypes::None: return "no value";
        case LuaTypes::Nil: return "nil";
        case LuaTypes::Boolean: return "boolean";
        case LuaTypes::LightUserdata: return "userdata";
        case LuaTypes::Number: return "number";
        case LuaTypes::String: return "string";
        case LuaTypes::Table: return "table";
        case LuaTypes::Function: return "function";
        case LuaTypes::Userdata: return "userdata";
        case LuaTypes::Thread: return "thread";
    }
    return "?";
}

bool IsNil(const LuaAny& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace Kelo
