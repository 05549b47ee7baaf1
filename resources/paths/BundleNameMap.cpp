/*
 * Keeps the logical-to-stored table in step with two helpers: a hash index whose views and
 * pointers lead into the table's own nodes, and a count of the keys that share each stored name.
 */
#include "resources/paths/BundleNameMap.h"

namespace Kelo {

BundleNameMap::BundleNameMap(const BundleNameMap& other) : _byLogical(other._byLogical), _storedCount(other._storedCount) {
    Reindex();
}

BundleNameMap& BundleNameMap::operator=(const BundleNameMap& other) {
    if (this == &other) return *this;
    _byLogical = other._byLogical;
    _storedCount = other._storedCount;
    Reindex();
    return *this;
}

void BundleNameMap::Reindex() {
    _index.clear();
    _index.reserve(_byLogical.size());
    for (const auto& [logical, stored] : _byLogical) _index.emplace(std::string_view(logical), &stored);
}

void BundleNameMap::Set(std::string logical, std::string stored) {
    auto it = _byLogical.find(logical);
    if (it != _byLogical.end()) {
        if (it->second == stored) return;
        // Stored names can be shared: with a and b both on x, moving a to y lowers x's count from
        // 2 to 1, so ContainsValue(x) stays true until b leaves too.
        auto count = _storedCount.find(it->second);
        if (count != _storedCount.end() && --count->second == 0) _storedCount.erase(count);
        // Overwritten in place, so the pointer the index holds to this text stays valid.
        it->second = stored;
    } else {
        auto added = _byLogical.emplace(std::move(logical), stored).first;
        _index.emplace(std::string_view(added->first), &added->second);
    }
    ++_storedCount[std::move(stored)];
}

const std::string* BundleNameMap::Find(std::string_view logical) const {
    auto it = _index.find(logical);
    return it == _index.end() ? nullptr : it->second;
}

bool BundleNameMap::ContainsValue(std::string_view stored) const {
    return _storedCount.find(std::string(stored)) != _storedCount.end();
}

void BundleNameMap::Clear() {
    _index.clear();
    _byLogical.clear();
    _storedCount.clear();
}

}  // namespace Kelo
