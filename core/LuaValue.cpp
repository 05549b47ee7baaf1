/*
 * Maps a value to its Lua type by variant index, so the case numbers must follow the order of
 * LuaAny's alternatives; indexes 2 and 3 are both numbers.
 */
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

bool IsNil(const LuaAny& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace Kelo
