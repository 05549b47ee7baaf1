#pragma once
// Logical bundle name ("game/core.pack") → stored bundle file name ("game/core_3f2a91.pack"),
// built from the bundle manifest. Stored names are also indexed, so "is this already a stored
// name" costs a lookup rather than a walk over every bundle.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Kelo {

class BundleNameMap {
public:
    BundleNameMap() = default;
    // A copy indexes its own entries; a move keeps the nodes the index points at.
    BundleNameMap(const BundleNameMap& other);
    BundleNameMap& operator=(const BundleNameMap& other);
    BundleNameMap(BundleNameMap&&) noexcept = default;
    BundleNameMap& operator=(BundleNameMap&&) noexcept = default;

    // Adds or replaces the entry of `logical`.
    void Set(std::string logical, std::string stored);
    // The stored name of `logical`, or null.
    const std::string* Find(std::string_view logical) const;
    bool ContainsKey(std::string_view logical) const { return Find(logical) != nullptr; }
    bool ContainsValue(std::string_view stored) const;
    size_t size() const { return _byLogical.size(); }
    bool empty() const { return _byLogical.empty(); }
    void Clear();
    const std::map<std::string, std::string, std::less<>>& Entries() const { return _byLogical; }

private:
    void Reindex();

    std::map<std::string, std::string, std::less<>> _byLogical;
    // Lookups by hash: views of _byLogical's keys (map nodes never move) → their stored names.
    std::unordered_map<std::string_view, const std::string*> _index;
    std::unordered_map<std::string, int> _storedCount;  // how many keys map to each stored name
};

}  // namespace Kelo
