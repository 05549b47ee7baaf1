#pragma once
// The engine-wide store of loose assets: what a bundle closed with Unload(false) left alive.
// A loose asset is *unused* when nothing holds a Ref to it: no component field, script value,
// pool entry, sprite or material. UnloadUnusedAssets destroys exactly those, repeating until none
// is left, so a texture only a dropped sprite used goes in the same call. Assets of open bundles
// are never unloaded here: their bundle owns them until it closes. Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/engine/Object.h"

namespace Engine {

class Resources {
public:
    // Returns how many assets were destroyed.
    static size_t UnloadUnusedAssets();
    static size_t LooseAssetCount();
    // Takes ownership of assets whose bundle closed without destroying them.
    static void AdoptLooseAssets(std::vector<std::unique_ptr<Object>> assets);
    // Destroys every loose asset, used or not (engine shutdown, tests).
    static void DestroyLooseAssets();
};

}  // namespace Engine
