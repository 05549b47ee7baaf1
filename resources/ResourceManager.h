#pragma once
// Owns every bundle it opens and obtains every asset for the host and the scripts: finds the
// content set in use (version file, bundle manifest, packing rules), decides per bundle whether
// it is read from the persistent data folder or from the package, and opens bundles with their
// dependencies synchronously, asynchronously or one queued load at a time. Nothing counts
// references: a bundle stays open until one of the unloads closes it, and assets loaded from a
// bundle stay usable after it closes unless the close destroys them. Main thread only.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Contracts.h"
#include "core/SingletonMono.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/AssetKind.h"
#include "resources/paths/BundleNameMap.h"
#include "resources/paths/PackingRules.h"

namespace Kelo {

class ResourceManager final : public SingletonMono<ResourceManager>, public IResourceManager {
public:
    static constexpr std::string_view kFullName = "Kelo.ResourceManager";
    static constexpr std::string_view kPackingRulesPath = "Assets/Game/Launcher/PackingRules.prefab";
    static constexpr std::string_view kManifestAssetName = "AssetBundleManifest";

    using FinishCallback = Engine::Delegate<void()>;
    // Answers the routine to run once a bundle and its dependencies are open; an invalid
    // Routine means none.
    using NextIterator = std::function<Engine::Routine()>;

    // The packing rules of the content in use, set by LoadPackingRules; kept across manager
    // instances, so a restart maps with them until the new content's rules are loaded.
    static inline std::shared_ptr<const PackingRulesData> packingRules;

    // Hooks of services that sit above this folder; unset hooks do nothing.
    // The bundle-load timing of the debug options: (read, stored name, label, stage). `load`
    // tells overlapping reads apart; stage 0 starts a read (empty label), 1 ends it and 2 ends
    // it in failure ("DoLoadAssetBundle" or "DoLoadAssetBundleSyn").
    static inline std::function<void(uint64_t load, const std::string& name, const std::string& label, int stage)>
        ShowABLoadTime;
    // The locale service: its current language number, and the localised path of a template.
    static inline std::function<int32_t()> CurrentLanguage;
    static inline std::function<std::string(std::string_view asset)> GetPrefabPath;

    // ---- lifecycle ----
    void Init(Engine::GameObject& parent) override;
    void Free() override;

    // ---- content set ----
    void SetCachedFileNames(std::set<std::string> names) override;
    // None keeps the current set.
    void SetCachedFileNames(std::optional<std::set<std::string>> names);
    void AddLangFileName(std::string_view name);
    void SetManifestValue(std::string key, std::string manifest);
    const std::optional<std::set<std::string>>& CachedFileNames() const { return cachedFileNames; }
    const std::optional<std::string>& ManifestFilename() const { return manifestFilename; }
    const std::string& CacheFileBasePath() const { return cacheFileBasePath; }

    // Folder a bundle is read from: the persistent data folder for a cached file, else the
    // package (its URL for enciphered bundles, read whole through a request).
    std::string getABBasePath(std::string_view assetName, bool isSecurityMode) const;
    std::string getVersionBasePath() const;

    Engine::Routine GetManifestFileName();
    Engine::Routine LoadManifest() override;
    Engine::Routine LoadPackingRules() override;
    Engine::Routine Preload() override;

    // None until LoadManifest succeeds.
    const BundleNameMap* AllManifest() const { return _allManifest ? &*_allManifest : nullptr; }
    Engine::Ref<Engine::AssetBundleManifest> AssetBundleManifestRecord() const { return _assetBundleManifest; }

    // ---- names ----
    static std::string normalizeAssetPath(std::string_view assetPath);
    std::optional<std::string> getABPath(std::string_view abName, bool isContain) const;
    // None when the mapping chose no bundle.
    std::optional<std::string> AssetNameToAbName(std::string_view assetName) const;

    // ---- queries ----
    bool IsAssetBundleContains(std::string_view assetPath) override;
    bool IsAssetBundleContainScript(std::string_view assetPath) override;
    // None for an unknown or unopened bundle, after a warning saying which.
    std::optional<std::vector<std::string>> GetAsssetBundleAllAssetNames(std::string_view abName) override;
    bool IsBundleOpen(std::string_view storedName) const;
    bool IsBundleOpening(std::string_view storedName) const;
    // Stored names of the open bundles, in name order.
    std::vector<std::string> OpenBundleNames() const;

    // ---- loads ----
    Engine::Ref<Engine::Object> LoadObject(std::string_view asset) override;
    Engine::Ref<Engine::Object> LoadObjectOfKind(std::string_view asset, int kind) override;
    void LoadAsyncOfKind(std::string_view asset, int kind, AssetCallback onFinish, bool isQueue) override;
    Engine::Ref<Engine::Object> Load(std::string_view asset, Engine::AssetKind kind = Engine::AssetKind::Any);
    template <class T>
    Engine::Ref<T> Load(std::string_view asset) {
        return Engine::RefCast<T>(Load(asset, KindOf<T>()));
    }
    using IResourceManager::LoadAsync;
    void LoadAsync(std::string_view asset, AssetCallback onFinish, bool isQueue) override;
    void LoadAsync(std::string_view asset, AssetCallback onFinish, bool isQueue, Engine::AssetKind kind);
    void LoadAsyncQueue(std::string_view asset, AssetCallback onFinish, Engine::AssetKind kind = Engine::AssetKind::Any);
    // Typed forms: the asset is loaded as T (a texture as a Sprite, for example).
    template <class T>
    void LoadAsync(std::string_view asset, Engine::Delegate<void(Engine::Ref<T>)> onFinish) {
        loadCommon(asset, true, Typed(std::move(onFinish)), false, KindOf<T>());
    }
    template <class T>
    void LoadAsyncQueue(std::string_view asset, Engine::Delegate<void(Engine::Ref<T>)> onFinish) {
        loadCommon(asset, true, Typed(std::move(onFinish)), true, KindOf<T>());
    }
    Engine::Ref<Engine::Object> loadCommon(std::string_view asset, bool async, AssetCallback onFinish, bool queue,
                                           Engine::AssetKind kind);

    void DoLoadAssetBundleSyn(std::string_view abName, FinishCallback finish);
    Engine::Routine DoLoadAssetBundle(std::string abName, FinishCallback finish, NextIterator nextIterator);
    Engine::Routine LoadAssetBundle(std::string abName);
    void LoadAssetBundle(std::string abName, FinishCallback finish);
    Engine::Routine DoLoadAsync(std::string asset, AssetCallback onFinish);
    void AddAsyncQueue(Engine::Routine itor);
    size_t AsyncQueueCount() const { return asyncQueue.size(); }
    Engine::Routine UpdateAsyncTask();
    Engine::Routine LoadYourAsyncScene(std::string scenePath, AssetCallback onFinish);

    void UnloadAssetBundle(std::string_view assetName, bool unloadAllLoadedObjects);
    void UnloadAssetBundles(bool unloadAllLoadedObjects);

private:
    template <class T>
    static constexpr Engine::AssetKind KindOf() {
        if constexpr (requires { T::Kind; }) return T::Kind;
        else return Engine::AssetKind::Any;
    }
    template <class T>
    static AssetCallback Typed(Engine::Delegate<void(Engine::Ref<T>)> onFinish) {
        if (!onFinish) return nullptr;  // an absent callback stays absent: the load warns about it
        return AssetCallback([onFinish](Engine::Ref<Engine::Object> o) { onFinish(Engine::RefCast<T>(o)); });
    }

    Engine::Ref<Engine::AssetBundle> OpenBundle(std::string_view storedName) const;
    void RemoveLoading(const std::string& storedName);
    // Base folder joined with a stored name; none (after an error line) when the name would
    // leave its folder.
    std::optional<std::string> BundleFilePath(const std::string& base, const std::string& storedName) const;
    // Where a stored bundle is read from and how; the synchronous and asynchronous opens share it.
    struct BundleSource {
        enum class Kind {
            File,               // opened from its file
            EncipheredFile,     // read into memory and deciphered
            EncipheredPackage,  // the same, read through a request (the package's URL)
        };
        Kind kind;
        std::string base;  // the folder the stored name is joined to
    };
    BundleSource SourceOf(const std::string& storedName) const;
    Engine::Ref<Engine::AssetBundle> ReadBundleSyn(const std::string& name);
    std::vector<std::string> Dependencies(const std::string& storedName) const;
    // The stored names to open after `storedName`: its dependencies, theirs in turn, depth first in
    // the manifest's order (a bundle already open is not descended into: its own are open). Walked
    // with a list, never by recursion; each bundle comes once, so a cycle ends. A chain deeper
    // than the content limit is refused with a text naming both ends.
    Engine::Result<std::vector<std::string>> DependencyOrder(const std::string& storedName, bool isContain) const;
    bool ApplyPackingRulesTemplate(const Engine::Ref<Engine::Object>& loaded);
    // Bundle openers with the stored names already tried in this chain of dependencies, so a
    // cycle of bundles that fail to open ends instead of retrying each other forever.
    void OpenBundleSyn(std::string_view abName, const FinishCallback& finish, std::set<std::string>& attempted);
    Engine::Routine OpenOneBundle(std::string storedName);  // reads one bundle, no dependencies
    Engine::Routine OpenBundleAsync(std::string abName, FinishCallback finish, NextIterator nextIterator,
                                    std::shared_ptr<std::set<std::string>> attempted);
    void SyncAssetStep(const std::string& ab, const std::optional<std::string>& assetName, const std::string& path,
                       Engine::AssetKind kind, Engine::Ref<Engine::Object>& out);
    // The routine that loads the asset, or none (after the information line) when the bundle
    // is not open.
    Engine::Routine AsyncAssetStep(const std::string& ab, const std::optional<std::string>& assetName,
                                   const std::string& path, const AssetCallback& onFinish, Engine::AssetKind kind);
    Engine::Routine loadCommonAsync(Engine::Ref<Engine::AssetBundle> bundle, std::string assetName, AssetCallback onFinish,
                                    Engine::AssetKind kind);
    Engine::Routine WaitWhileOpening(std::string storedName);

    // Stored names being read right now; a name is here exactly while one load reads it.
    std::vector<std::string> _loadingAssetList;
    std::string cacheFileBasePath;
    std::optional<std::string> manifestFilename;
    // Logical names (no hash) whose current copy lives in the persistent data folder.
    std::optional<std::set<std::string>> cachedFileNames;
    std::deque<Engine::Routine> asyncQueue;
    Engine::Ref<Engine::AssetBundleManifest> _assetBundleManifest;
    std::optional<BundleNameMap> _allManifest;
    // Stored name → open bundle; an entry stays until an unload removes it.
    std::map<std::string, Engine::Ref<Engine::AssetBundle>, std::less<>> _loadedAssetDict;
};

}  // namespace Kelo
