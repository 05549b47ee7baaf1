/*
 * Opens archives as bundles and turns their entries into live objects, either at once or with the
 * slow part on a worker. The opening calls compute an identity string and end in Register, which
 * adds the bundle to the static list that owns it. Loads go through Resolve, which picks an entry
 * and kind, and LoadEntry, which reads, decodes, builds and caches under that pair. Async calls
 * touch only the archive on the worker, then post back to the main thread, where the bundle list
 * and cache are used.
 */
#include "platform/assets/AssetBundle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/assets/DocumentAsset.h"
#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/Texture2D.h"
#include "platform/assets/detail/Archive.h"
#include "platform/assets/detail/AssetDecoder.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/WorkerPool.h"

namespace Engine {

namespace {

// Every open bundle, in opening order: the engine's ownership of bundles.
std::vector<std::unique_ptr<AssetBundle>>& OpenBundles() {
    static std::vector<std::unique_ptr<AssetBundle>> bundles;
    return bundles;
}

// Different spellings of one path must compare equal, so "a/../ui.bundle" and "ui.bundle" give the
// same identity. If the file system query fails, the path is only made absolute and tidied as
// text. The "file:" prefix keeps files apart from memory bundles.
std::string FileIdentity(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec) canonical = std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal();
    return "file:" + canonical.string();
}

std::string Fnv1a(std::span<const std::byte> bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (std::byte b : bytes) {
        hash ^= uint64_t(b);
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits for 64 bits, plus the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

struct MemoryNames {
    std::string label;
    std::string identity;
};
// The name "ui" gives label "ui" and identity "memory:ui". Without a name both come from the
// content hash, so two unnamed buffers with equal bytes count as one bundle, and "memory#" cannot
// collide with a given name.
MemoryNames NameMemoryBundle(std::span<const std::byte> bytes, std::string name) {
    if (!name.empty()) return {name, "memory:" + name};
    std::string hash = Fnv1a(bytes);
    return {"memory bundle " + hash, "memory#" + hash};
}

Failure AlreadyOpen(const std::string& source) {
    return Fail("cannot open bundle '" + source + "': it is already open (close it before opening it again)");
}

// Pictures of one bundle share its pixel limit; the archive is shared with workers, so it keeps the count.
detail::PixelGate PixelGateOf(const std::shared_ptr<detail::Archive>& archive, size_t entry) {
    // The captured shared_ptr keeps the archive alive for as long as the gate exists, even if the
    // bundle is closed meanwhile.
    return [archive, entry](uint64_t pixels) { return archive->ChargePixels(entry, pixels); };
}
}  // namespace

// ---- opening and closing ----------------------------------------------------------------

AssetBundle::AssetBundle(Key, std::shared_ptr<detail::Archive> archive, std::string source, std::string identity)
    : Object(std::filesystem::path(source).filename().string()),
      _archive(std::move(archive)),
      _source(std::move(source)),
      _identity(std::move(identity)) {}

AssetBundle::~AssetBundle() { MarkDestroyed(); }

AssetBundle* AssetBundle::FindOpen(std::string_view identity) {
    for (auto& b : OpenBundles())
        if (b->_identity == identity) return b.get();
    return nullptr;
}

// Checks the identity again although the synchronous callers already did: for async opens this is
// the only check. The archive's own error is reported before a duplicate.
Result<Ref<AssetBundle>> AssetBundle::Register(Result<std::shared_ptr<detail::Archive>> archive, std::string source,
                                               std::string identity) {
    if (!archive) return Failure{archive.Error()};
    if (FindOpen(identity)) return AlreadyOpen(source);
    auto bundle = std::make_unique<AssetBundle>(Key{}, std::move(*archive), std::move(source), std::move(identity));
    // The Ref is taken before ownership moves into the list. List growth moves only the
    // unique_ptr, so the bundle's address stays valid.
    Ref<AssetBundle> ref(bundle.get());
    OpenBundles().push_back(std::move(bundle));
    return ref;
}

Result<Ref<AssetBundle>> AssetBundle::LoadFromFile(const std::string& path) {
    std::string identity = FileIdentity(path);
    // Checking before the archive is opened spares a duplicate the cost of reading it.
    if (FindOpen(identity)) return AlreadyOpen(path);
    return Register(detail::Archive::OpenFile(path), path, std::move(identity));
}

Result<Ref<AssetBundle>> AssetBundle::LoadFromMemory(std::vector<std::byte> bytes, std::string name) {
    // The names must be made before the bytes are moved into the archive, since an unnamed bundle
    // is hashed from them.
    auto names = NameMemoryBundle(bytes, std::move(name));
    if (FindOpen(names.identity)) return AlreadyOpen(names.label);
    return Register(detail::Archive::OpenMemory(std::move(bytes), names.label), names.label, std::move(names.identity));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(std::string path) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    std::string identity = FileIdentity(path);
    WorkerPool::Run([request, path = std::move(path), identity = std::move(identity)] {
        auto archive = detail::Archive::OpenFile(path);
        MainThreadQueue::Post([request, path, identity, archive = std::move(archive)] {
            // Whether it is open is decided here, on the main thread: the first open to finish wins.
            request->Finish(Register(archive, path, identity));
        });
    });
    return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<std::byte> bytes, std::string name) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    // Held through a shared_ptr because captures of a non-mutable lambda are const: the worker can
    // still move the bytes out instead of copying them.
    auto shared = std::make_shared<std::vector<std::byte>>(std::move(bytes));
    WorkerPool::Run([request, shared, name = std::move(name)] {
        auto names = NameMemoryBundle(*shared, name);
        auto archive = detail::Archive::OpenMemory(std::move(*shared), names.label);
        MainThreadQueue::Post([request, names, archive = std::move(archive)] {
            request->Finish(Register(archive, names.label, names.identity));
        });
    });
    return request;
}

std::vector<Ref<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<Ref<AssetBundle>> out;
    for (auto& b : OpenBundles()) out.emplace_back(b.get());
    return out;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Walks a copy of the list, because Unload erases from the real one. The Ref test skips a
    // bundle that was destroyed earlier in the loop.
    for (auto& bundle : GetAllLoadedAssetBundles())
        if (bundle) bundle->Unload(unloadAllObjects);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    // The assets leave the cache before they are destroyed or handed over, so _loaded is already
    // empty when their destructors run.
    std::vector<std::unique_ptr<Object>> assets;
    for (auto& [key, asset] : _loaded) assets.push_back(std::move(asset));
    _loaded.clear();
    if (unloadAllLoadedObjects) {
        assets.clear();
    } else {
        Resources::AdoptLooseAssets(std::move(assets));
    }
    // Last: this erases the owner of *this.
    auto& open = OpenBundles();
    auto it = std::find_if(open.begin(), open.end(), [this](const auto& b) { return b.get() == this; });
    if (it == open.end()) return;
    // Ownership moves to a local so that the list is consistent again before the destructor runs.
    // After the reset no member may be touched.
    std::unique_ptr<AssetBundle> self = std::move(*it);
    open.erase(it);
    self.reset();
}

// ---- assets ------------------------------------------------------------------------------

bool AssetBundle::Contains(std::string_view name) const { return _archive->Find(name).has_value(); }

std::vector<std::string> AssetBundle::GetAllAssetNames() const { return _archive->Names(); }

Result<AssetBundle::Target> AssetBundle::Resolve(std::string_view name, AssetKind kind) const {
    auto entry = _archive->Find(name);
    if (!entry) return Fail("asset '" + std::string(name) + "' is not in bundle '" + _source + "'");
    const std::string& path = _archive->Names()[*entry];
    AssetKind stored = KindOfAssetPath(path);
    if (!CanLoadAs(stored, kind))
        return Fail("asset '" + path + "' in bundle '" + _source + "' is a " + std::string(KindName(stored)) +
                    ", not a " + std::string(KindName(kind)));
    // Any becomes the stored kind here, so loading "hero.png" as Any or as Texture2D shares one
    // cache key, while loading it as Sprite uses a second.
    return Target{*entry, kind == AssetKind::Any ? stored : kind};
}

Result<Ref<Object>> AssetBundle::LoadAsset(std::string_view name, AssetKind kind) {
    auto target = Resolve(name, kind);
    if (!target) return Failure{target.Error()};
    return LoadEntry(*target, nullptr);
}

Result<Ref<Object>> AssetBundle::LoadEntry(Target target, detail::DecodedAsset* decoded) {
    auto key = std::make_pair(target.entry, target.kind);
    // Also covers async loads that overlap: if another load cached the asset while a worker was
    // decoding, that object is returned and the decoded data goes unused.
    if (auto it = _loaded.find(key); it != _loaded.end()) return Ref<Object>(it->second.get());
    const std::string& path = _archive->Names()[target.entry];
    AssetKind stored = KindOfAssetPath(path);

    std::unique_ptr<Object> asset;
    if (target.kind == AssetKind::Sprite && stored == AssetKind::Texture2D) {
        // The recursion is one level deep, as the inner target is a Texture2D. It caches the
        // texture under its own key, so a sprite and a direct texture load share one texture. Data
        // decoded on a worker is passed on to it.
        auto texture = LoadEntry(Target{target.entry, AssetKind::Texture2D}, decoded);
        if (!texture) return Failure{texture.Error()};
        asset = Sprite::OfTexture(detail::AssetStem(path), static_cast<Texture2D&>(**texture));
    } else {
        detail::DecodedAsset local;
        if (!decoded) {
            auto bytes = _archive->Read(target.entry);
            if (!bytes) return Failure{bytes.Error()};
            auto result = detail::Decode(path, _source, stored, std::move(*bytes), PixelGateOf(_archive, target.entry));
            if (!result) return Failure{result.Error()};
            local = std::move(*result);
            // Points at a local of this block, which outlives the Build call below.
            decoded = &local;
        }
        // The callback lets building load referenced assets, from this bundle or another open one,
        // within the same call.
        auto built = detail::Build(*decoded, [this](const std::string& ref, AssetKind kind) { return ResolveReference(ref, kind); });
        if (!built) return Failure{built.Error()};
        asset = std::move(*built);
    }
    Ref<Object> ref(asset.get());
    // Cached only after a successful build, so a failed load leaves no entry behind.
    _loaded.emplace(key, std::move(asset));
    return ref;
}

// Find also accepts bare file names, so the entry it returns is compared with the full path:
// "hero.png" does not count as holding "assets/ui/hero.png".
bool AssetBundle::HoldsPath(std::string_view lowerPath) const {
    auto entry = _archive->Find(lowerPath);
    return entry && _archive->Names()[*entry] == lowerPath;
}

Result<Ref<Object>> AssetBundle::ResolveReference(const std::string& path, AssetKind kind) {
    // References are project paths, so only full-path matches count; this bundle first, then the
    // other open bundles (a bundle's dependencies are open before its assets load).
    if (HoldsPath(path)) return LoadAsset(path, kind);
    return LoadFromOpenBundles(path, kind);
}

Result<Ref<Object>> AssetBundle::LoadFromOpenBundles(std::string_view path, AssetKind kind) {
    std::string lower = NormalizeAssetPath(path);
    // The first bundle holding the path decides the outcome: if its load fails, for instance on a
    // wrong kind, later bundles are not tried.
    for (auto& b : GetAllLoadedAssetBundles())
        if (b && b->HoldsPath(lower)) return b->LoadAsset(lower, kind);
    return Fail("asset '" + lower + "' is in no open bundle");
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, AssetKind kind) {
    auto request = std::make_shared<AssetBundleRequest>();
    auto target = Resolve(name, kind);
    Ref<AssetBundle> self(this);
    // Three cases need no worker: the name did not resolve, the object is cached, or a sprite is
    // wanted and its texture is cached.
    if (!target || _loaded.contains({target->entry, target->kind}) ||
        (target->kind == AssetKind::Sprite && _loaded.contains({target->entry, AssetKind::Texture2D}))) {
        // Nothing to read: answer on the next drain all the same, never inside this call.
        std::string error = target ? std::string() : target.Error();
        // The error text doubles as the failure flag. It is tested first, so the empty Target used
        // for a failed lookup never reaches LoadEntry.
        MainThreadQueue::Post([request, self, target = target ? *target : Target{}, error, name = std::string(name),
                               source = _source] {
            if (!error.empty()) return request->Finish(Failure{error});
            if (!self) return request->Finish(Fail("bundle '" + source + "' was closed before '" + name + "' loaded"));
            request->Finish(self->LoadEntry(target, nullptr));
        });
        return request;
    }
    const std::string& path = _archive->Names()[target->entry];
    // The worker uses its own hold on the archive and copies of the strings, so closing the bundle
    // does not pull data from under it. The Ref is tested only back on the main thread.
    WorkerPool::Run([request, self, archive = _archive, target = *target, path, source = _source] {
        auto bytes = archive->Read(target.entry);
        // Shared so that the posted job can hand LoadEntry a mutable pointer to the decoded data.
        auto shared = bytes ? std::make_shared<Result<detail::DecodedAsset>>(
                                  detail::Decode(path, source, KindOfAssetPath(path), std::move(*bytes),
                                                 PixelGateOf(archive, target.entry)))
                            : std::make_shared<Result<detail::DecodedAsset>>(Failure{bytes.Error()});
        MainThreadQueue::Post([request, self, target, shared, path, source] {
            if (!*shared) return request->Finish(Failure{shared->Error()});
            if (!self) return request->Finish(Fail("bundle '" + source + "' was closed before '" + path + "' loaded"));
            request->Finish(self->LoadEntry(target, &shared->Value()));
        });
    });
    return request;
}

// ---- requests ----------------------------------------------------------------------------

void AssetBundleCreateRequest::Finish(Result<Ref<AssetBundle>> result) {
    if (result) _bundle = *result;
    else _error = result.Error();
    // Comes last, so the bundle or error is already in place when the operation counts as
    // complete.
    Complete();
}

void AssetBundleRequest::Finish(Result<Ref<Object>> result) {
    if (result) _asset = *result;
    else _error = result.Error();
    Complete();
}

}  // namespace Engine
