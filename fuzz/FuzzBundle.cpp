// A bundle opened from memory, every asset loaded as its stored kind and, for pictures, as a sprite.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data), reinterpret_cast<const std::byte*>(data) + size);
    auto bundle = Engine::AssetBundle::LoadFromMemory(std::move(bytes), "fuzz.pack");
    if (bundle) {
        for (const auto& name : (*bundle)->GetAllAssetNames()) {
            (void)(*bundle)->LoadAsset(name);
            if (Engine::KindOfAssetPath(name) == Engine::AssetKind::Texture2D)
                (void)(*bundle)->LoadAsset(name, Engine::AssetKind::Sprite);
        }
        (*bundle)->Unload(true);
    }
    Engine::Resources::DestroyLooseAssets();
    return 0;
}
