/*
 * Fits the results of a Lua call to the host types the caller lists, answering one value per
 * listed type and substituting a default such as false, 0 or an empty string where a value does
 * not convert.
 */
#include "core/ILuaEnv.h"

#include <algorithm>

namespace Kelo {

namespace {
LuaValue Convert(const LuaValue& v, LuaReturnType type) {
    switch (type) {
        case LuaReturnType::Any: return v;
        case LuaReturnType::Boolean: return LuaValue(v.ToBool().value_or(false));
        case LuaReturnType::Integer: return LuaValue(v.ToInteger().value_or(0));
        case LuaReturnType::Number: return LuaValue(v.ToNumber().value_or(0.0));
        case LuaReturnType::String: return LuaValue(v.IsString() ? *v.ToString() : std::string());
        case LuaReturnType::Table: return v.IsTable() ? v : LuaValue();
        case LuaReturnType::Function: return v.IsFunction() ? v : LuaValue();
    }
    return LuaValue();
}
}  // namespace

LuaValues ILuaFunction::Call(const LuaValues& args, const std::vector<LuaReturnType>& returnTypes) {
    LuaValues results = Call(args);
    // Grows but never shrinks: two results against three types gain a default third, keeping
    // results[i] in bounds, while surplus results are left out by the loop.
    results.resize(std::max(results.size(), returnTypes.size()));
    LuaValues out;
    out.reserve(returnTypes.size());
    for (size_t i = 0; i < returnTypes.size(); ++i) out.push_back(Convert(results[i], returnTypes[i]));
    return out;
}

}  // namespace Kelo
