/*
 * Keeps a sorted map from class name to singleton accessor, so listing or testing names creates no
 * manager; only Instance calls the accessor.
 */
#include "core/ManagerRegistry.h"

#include <map>

namespace Kelo {

namespace {
// Being a function-local static, the map exists before the first registration, even one made
// during static initialisation.
std::map<std::string, std::function<IManager&()>, std::less<>>& Table() {
    static std::map<std::string, std::function<IManager&()>, std::less<>> table;
    return table;
}
}  // namespace

void ManagerRegistry::Register(std::string fullName, std::function<IManager&()> instance) {
    // Registering a name again replaces its accessor.
    Table()[std::move(fullName)] = std::move(instance);
}

IManager* ManagerRegistry::Instance(std::string_view fullName) {
    auto it = Table().find(fullName);
    if (it == Table().end()) return nullptr;
    return &it->second();
}

bool ManagerRegistry::Has(std::string_view fullName) { return Table().count(fullName) != 0; }

std::vector<std::string> ManagerRegistry::Names() {
    std::vector<std::string> out;
    for (auto& [k, v] : Table()) out.push_back(k);
    return out;
}

}  // namespace Kelo
