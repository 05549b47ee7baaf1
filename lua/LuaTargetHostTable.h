#pragma once
// A table of named values built on the host side, for values the host hands a script (a colour
// as {r=, g=, b=, a=}); the bridge copies it into a Lua table when it is stored.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ILuaEnv.h"

namespace Kelo {

class HostTable final : public ILuaTable {
public:
    explicit HostTable(std::vector<std::pair<std::string, LuaAny>> entries) : _entries(std::move(entries)) {}
    LuaAny GetAny(const LuaAny& key, LuaTypes* type) const override;
    // Text keys only; anything else throws std::invalid_argument.
    void SetAny(const LuaAny& key, const LuaAny& value) override;
    void ForEachAny(const std::function<void(const LuaAny&, const LuaAny&)>& action) const override;
    void Dispose() override { _entries.clear(); }

private:
    std::vector<std::pair<std::string, LuaAny>> _entries;
};

}  // namespace Kelo
