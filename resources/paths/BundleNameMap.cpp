#include "resources/paths/BundleNameMap.h"

namespace Kelo {

void BundleNameMap::Set(std::string logical, std::string stored) {
    auto it = _byLogical.find(logical);
    if (it != _byLogical.end()) {
        if (it->second == stored) return;
        auto count = _storedCount.find(it->second);
        if (count != _storedCount.end() && --count->second == 0) _storedCount.erase(count);
        it->second = stored;
    } else {
        _byLogical.emplace(std::move(logical), stored);
    }
    ++_storedCount[std::move(stored)];
}

const std::string* BundleNameMap::Find(std::string_view logical) const {
    auto it = _byLogical.find(logical);
    return it == _byLogical.end() ? nullptr : &it->second;
}

bool BundleNameMap::ContainsValue(std::string_view stored) const {
    return _storedCount.find(std::string(stored)) != _storedCount.end();
}

void BundleNameMap::Clear() {
    _byLogical.clear();
    _storedCount.clear();
}

}  // namespace Kelo
