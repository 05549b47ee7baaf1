#include "platform/assets/Resources.h"

#include <algorithm>

namespace Engine {

namespace {
std::vector<std::unique_ptr<Object>>& Loose() {
    static std::vector<std::unique_ptr<Object>> assets;
    return assets;
}

// Every Ref shares the object's cell; the object itself holds one count.
bool Referenced(const Object& object) { return object.Cell().use_count() > 1; }
}  // namespace

size_t Resources::UnloadUnusedAssets() {
    auto& loose = Loose();
    size_t destroyed = 0;
    for (;;) {
        // Move the unused ones out first: destroying one may release Refs and wake others.
        std::vector<std::unique_ptr<Object>> unused;
        auto keep = std::stable_partition(loose.begin(), loose.end(), [](const auto& a) { return Referenced(*a); });
        std::move(keep, loose.end(), std::back_inserter(unused));
        loose.erase(keep, loose.end());
        if (unused.empty()) return destroyed;
        destroyed += unused.size();
        unused.clear();
    }
}

size_t Resources::LooseAssetCount() { return Loose().size(); }

void Resources::AdoptLooseAssets(std::vector<std::unique_ptr<Object>> assets) {
    auto& loose = Loose();
    for (auto& a : assets)
        if (a) loose.push_back(std::move(a));
}

void Resources::DestroyLooseAssets() {
    auto assets = std::move(Loose());
    Loose().clear();
    assets.clear();
}

}  // namespace Engine
