/*
 * Compares the saved version list with the packaged one and gives the resulting names to the
 * resource manager. UpdateResourcePath works on the lists that Init reads, so Init must have
 * finished first. CacheCheck only inspects and logs.
 */
#include "resources/ResourceExtract.h"

#include "core/RuntimeRef.h"
#include "platform/engine/Debug.h"

namespace Kelo {

using Engine::Debug;

Engine::Routine ResourceExtract::Init() { co_await ReadVersionAssets(); }

void ResourceExtract::UpdateResourcePath() {
    // no saved file compares as an empty newer list: everything comes from the package
    static const VersionFile kNone;
    GetDiffFileList(_saveVersionAssets ? *_saveVersionAssets : kNone, _appVersionAssets ? *_appVersionAssets : kNone,
                    false);
    auto names = GetCachedFiles();
    if (!names) return;
    // An empty set is still handed over and replaces the manager's own; only an absent one leaves
    // it alone.
    if (auto* manager = RuntimeRef::ResourceManager()) manager->SetCachedFileNames(std::move(*names));
}

Engine::Routine ResourceExtract::CacheCheck() {
    Debug::Log("Do cache folder check.");
    if (!_saveVersionAssets) {
        Debug::Log("Cache folder is empty.");
        co_return;
    }
    if (!_savedVersion || _appVersion.IsNewVersion(*_savedVersion)) {
        co_await Engine::NextFrame{};
        co_return;
    }
    Debug::Log("Cache folder check done.");
}

}  // namespace Kelo
