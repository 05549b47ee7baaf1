/*
 * Keeps named values in a small list searched from front to back, so entries stay in insertion
 * order.
 */
#include "lua/LuaTargetHostTable.h"

#include <stdexcept>

namespace Kelo {

// A missing name and a key that is not text both give nil.
LuaAny HostTable::GetAny(const LuaAny& key, LuaTypes* type) const {
    auto* name = std::get_if<std::string>(&key);
    for (const auto& [k, v] : _entries)
        if (name && k == *name) {
            if (type) *type = TypeOf(v);
            return v;
        }
    if (type) *type = LuaTypes::Nil;
    return {};
}

// Storing nil keeps the entry; ForEachAny then leaves it out.
void HostTable::SetAny(const LuaAny& key, const LuaAny& value) {
    auto* name = std::get_if<std::string>(&key);
    if (!name) throw std::invalid_argument("a host table has text keys only");
    for (auto& e : _entries)
        if (e.first == *name) {
            e.second = value;
            return;
        }
    _entries.emplace_back(*name, value);
}

void HostTable::ForEachAny(const std::function<void(const LuaAny&, const LuaAny&)>& action) const {
    auto copy = _entries;  // the action may change the table
    for (const auto& [k, v] : copy)
        if (!IsNil(v)) action(LuaAny(k), v);
}

}  // namespace Kelo
