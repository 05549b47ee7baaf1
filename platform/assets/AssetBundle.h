#pragma once
// An open asset bundle: a zip archive of assets named by lower-case asset path. The engine owns
// every open bundle (GetAllLoadedAssetBundles lists them) and hands out Refs; a bundle owns the
// assets loaded from it, and closing it either destroys them or leaves them to the loose store
// (Resources). A bundle opens at most once at a time: a second open of the same file, or of the
// same memory bundle, fails. Main thread only, except where a comment says otherwise.
#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets/AssetBundleRequest.h"
#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"
#include "platform/engine/Result.h"

namespace Engine {

namespace detail {
class Archive;
struct DecodedAsset;
}

class AssetBundle final : public Object {
    struct Key {};  // only this class opens bundles

public:
    static Result<Ref<AssetBundle>> LoadFromFile(const std::string& path);
    // `name` identifies the bundle in error texts and in the already-open check (the host passes
    // the stored bundle name); without one, the bytes themselves identify it.
    static Result<Ref<AssetBundle>> LoadFromMemory(std::vector<std::byte> bytes, std::string name = {});
    // The archive is opened on a worker thread.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::string path);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<std::byte> bytes,
                                                                         std::string name = {});

    // Open bundles in the order they were opened.
    static std::vector<Ref<AssetBundle>> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);
    // Loads the asset stored under the full path `path` from whichever open bundle holds it, the
    // earliest opened first: how references between assets of different bundles resolve.
    static Result<Ref<Object>> LoadFromOpenBundles(std::string_view path, AssetKind kind = AssetKind::Any);

    // `name` is the full asset path or the file name, in any case. Loading the same asset twice
    // gives the same object. Any gives the stored kind; a texture also loads as a Sprite.
    Result<Ref<Object>> LoadAsset(std::string_view name, AssetKind kind = AssetKind::Any);
    template <class T>
    Result<Ref<T>> LoadAsset(std::string_view name) {
        auto loaded = LoadAsset(name, T::Kind);
        if (!loaded) return Failure{loaded.Error()};
        return RefCast<T>(*loaded);
    }
    // Reads and decodes on a worker; the asset object is created on the main thread.
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, AssetKind kind = AssetKind::Any);
    template <class T>
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name) { return LoadAssetAsync(name, T::Kind); }

    bool Contains(std::string_view name) const;
    // Lower-case asset paths in archive order.
    std::vector<std::string> GetAllAssetNames() const;
    // The file path or memory name it was opened from.
    const std::string& Source() const { return _source; }

    // Closes the bundle and destroys this object (every Ref to it reads null afterwards). With
    // `unloadAllLoadedObjects` the assets loaded from it are destroyed too; otherwise they stay
    // usable, owned by the loose store until Resources::UnloadUnusedAssets finds them unused.
    void Unload(bool unloadAllLoadedObjects);

    std::string_view TypeName() const override { return "Engine.AssetBundle"; }

    AssetBundle(Key, std::shared_ptr<detail::Archive> archive, std::string source, std::string identity);
    ~AssetBundle() override;

private:
    static AssetBundle* FindOpen(std::string_view identity);
    static Result<Ref<AssetBundle>> Register(Result<std::shared_ptr<detail::Archive>> archive, std::string source,
                                             std::string identity);
    struct Target {
        size_t entry;
        AssetKind kind;  // never Any
    };
    Result<Target> Resolve(std::string_view name, AssetKind kind) const;
    // `decoded`, when given, is the entry already read and decoded on a worker.
    Result<Ref<Object>> LoadEntry(Target target, detail::DecodedAsset* decoded);
    Result<Ref<Object>> ResolveReference(const std::string& path, AssetKind kind);
    bool HoldsPath(std::string_view lowerPath) const;

    std::shared_ptr<detail::Archive> _archive;  // shared with in-flight loads
    std::string _source;
    std::string _identity;
    std::map<std::pair<size_t, AssetKind>, std::unique_ptr<Object>> _loaded;  // (entry, kind) → asset
};

}  // namespace Engine
