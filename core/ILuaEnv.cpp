#include "core/ILuaEnv.h"

namespace Kelo {

namespace {
LuaAny Convert(const LuaAny& v, LuaReturnType type) {
    LuaAny out;
    switch (type) {
        case LuaReturnType::Any: out = v; break;
        case LuaReturnType::Boolean: out.emplace<bool>(std::holds_alternative<bool>(v) && std::get<bool>(v)); break;
        case LuaReturnType::Integer: {
            auto i = LuaAnyTo<int64_t>(v);
            out.emplace<int64_t>(i ? *i : 0);
            break;
        }
        case LuaReturnType::Number: {
            auto d = LuaAnyTo<double>(v);
            out.emplace<double>(d ? *d : 0.0);
            break;
        }
        case LuaReturnType::String:
            if (auto* s = std::get_if<std::string>(&v)) out.emplace<std::string>(*s);
            else out.emplace<std::string>();
            break;
        case LuaReturnType::Table:
            if (std::holds_alternative<std::shared_ptr<ILuaTable>>(v)) out = v;
            break;
        case LuaReturnType::Function:
            if (std::holds_alternative<std::shared_ptr<ILuaFunction>>(v)) out = v;
            break;
    }
    return out;
}
}  // namespace

LuaValues ILuaFunction::Call(const LuaValues& args, const std::vector<LuaReturnType>& returnTypes) {
    LuaValues results = Call(args);
    results.resize(std::max(results.size(), returnTypes.size()));
    LuaValues out;
    out.reserve(returnTypes.size());
    for (size_t i = 0; i < returnTypes.size(); ++i) out.push_back(Convert(results[i], returnTypes[i]));
    return out;
}

}  // namespace Kelo
