// Loads and unloads: synchronous, asynchronous and queued loads, bundle opening with
// dependencies, enciphered bundles, scenes.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/VeskConfig.h"
#include "platform/assets/AssetBundleRequest.h"
#include "platform/assets/ContentLimits.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"
#include "resources/paths/AssetInfo.h"
#include "resources/Encryption.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/ResourceManager.h"
#include "resources/RetryableRequest.h"
#include "update/model/ResourceInfo.h"

namespace Kelo {

using Engine::AssetBundle;
using Engine::AssetKind;
using Engine::Debug;
using Engine::Ref;
using Engine::Routine;
using namespace PathUtil;

namespace {

// Bundle() is null when the open failed, and then there is nothing to close. Unload(true) also
// drops objects loaded from the bundle, as no caller ever received it.
void CloseUnowned(Engine::AssetBundleCreateRequest& request) {
    if (Ref<AssetBundle> bundle = request.Bundle()) {
        Debug::Log("[ResourceManager] Closed " + bundle->Source() + ": it opened after its loader had stopped");
        bundle->Unload(true);
    }
}

// An open in flight when its routine is stopped (the manager torn down) would finish with no
// owner and stay open in the engine, so every later open of that bundle would fail: whatever it
// opens is closed again.
class OpenInFlight {
public:
    // Shares ownership of the request, so the request outlives the routine's own handle until this
    // guard has decided what to do with it.
    explicit OpenInFlight(std::shared_ptr<Engine::AssetBundleCreateRequest> request) : _request(std::move(request)) {}
    ~OpenInFlight() {
        // Taken() has emptied the pointer, so a normal resume leaves the bundle alone.
        if (!_request) return;
        // A finished request is closed on the spot. One still running gets a Completed handler
        // instead, because its bundle does not exist yet.
        if (_request->IsDone()) CloseUnowned(*_request);
        else
            _request->Completed.Add([](Engine::AsyncOperation& done) {
                // The handler is added only to a bundle-create request, so the operation it
                // receives has this type and the cast holds.
                CloseUnowned(static_cast<Engine::AssetBundleCreateRequest&>(done));
            });
    }
    OpenInFlight(const OpenInFlight&) = delete;
    OpenInFlight& operator=(const OpenInFlight&) = delete;
    // The routine resumed and owns the result.
    void Taken() { _request.reset(); }

private:
    std::shared_ptr<Engine::AssetBundleCreateRequest> _request;
};

// Attempts count only failed transfers. A transfer that goes idle past kPackageReadIdleSeconds
// ends the whole read at once, whatever attempts are left.
constexpr int32_t kPackageReadAttempts = 3;
constexpr float kPackageReadIdleSeconds = 5.0f;

// Nullopt means the file could not be read. An empty file gives an empty vector instead, which
// callers go on to decipher and open.
std::optional<std::vector<std::byte>> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Hands out a number, starting at 1, that TimingEnd must pass back, so that loads overlapping in
// time can be told apart even under one name. The last argument is the state: 0 at the start, then
// 1 for success or 2 for failure.
uint64_t TimingStart(const std::string& name) {
    static uint64_t next = 0;
    const uint64_t load = ++next;
    if (ResourceManager::ShowABLoadTime) ResourceManager::ShowABLoadTime(load, name, "", 0);
    return load;
}
void TimingEnd(uint64_t load, const std::string& name, const std::string& label, bool ok) {
    if (ResourceManager::ShowABLoadTime) ResourceManager::ShowABLoadTime(load, name, label, ok ? 1 : 2);
}

std::string NoAssetLine(const std::string& path) {
    return "[ResourceManager] Asset Bundle file does not contains the required asset : " + path;
}

}  // namespace

// ---- loads ----

Ref<Engine::Object> ResourceManager::LoadObject(std::string_view asset) { return Load(asset, AssetKind::Any); }

namespace {
// The contract carries the kind as its value; one outside the enumeration asks for the stored kind.
AssetKind KindFromContract(int kind) {
    // AssetBundleManifest serves as the upper bound. A kind given a higher value would be turned
    // into Any until this line is changed too.
    if (kind < 0 || kind > static_cast<int>(AssetKind::AssetBundleManifest)) return AssetKind::Any;
    return static_cast<AssetKind>(kind);
}
}  // namespace

Ref<Engine::Object> ResourceManager::LoadObjectOfKind(std::string_view asset, int kind) {
    return Load(asset, KindFromContract(kind));
}

void ResourceManager::LoadAsyncOfKind(std::string_view asset, int kind, AssetCallback onFinish, bool isQueue) {
    LoadAsync(asset, std::move(onFinish), isQueue, KindFromContract(kind));
}

// Returns the object itself, or null when it cannot be loaded. A ".scene" path also gives null,
// since loadCommon only starts a routine for it.
Ref<Engine::Object> ResourceManager::Load(std::string_view asset, AssetKind kind) {
    return loadCommon(asset, false, nullptr, false, kind);
}

void ResourceManager::LoadAsync(std::string_view asset, AssetCallback onFinish, bool isQueue) {
    LoadAsync(asset, std::move(onFinish), isQueue, AssetKind::Any);
}

void ResourceManager::LoadAsync(std::string_view asset, AssetCallback onFinish, bool isQueue, AssetKind kind) {
    std::string path(asset);
    // The path is swapped only when both hooks are set, the language is not 1, and the path is a
    // prefab containing "zh_CN". With language 2, "ui/zh_CN/shop.prefab" goes through
    // GetPrefabPath, while "ui/zh_CN/shop.png" stays as it is. The test is case-sensitive and sees
    // the path before normalizeAssetPath.
    if (CurrentLanguage && GetPrefabPath && CurrentLanguage() != 1 && path.ends_with(".prefab") &&
        path.find("zh_CN") != std::string::npos)
        path = GetPrefabPath(path);
    loadCommon(path, true, std::move(onFinish), isQueue, kind);
}

// Goes straight to loadCommon, so the "zh_CN" prefab swap made by LoadAsync does not apply here.
void ResourceManager::LoadAsyncQueue(std::string_view asset, AssetCallback onFinish, AssetKind kind) {
    loadCommon(asset, true, std::move(onFinish), true, kind);
}

// Shared path of the object loads: maps the asset to its bundle, opens that bundle with its
// dependencies, then runs an asset step on it. Only a synchronous load returns an object; the
// asynchronous ones return null and deliver through onFinish.
Ref<Engine::Object> ResourceManager::loadCommon(std::string_view asset, bool async, AssetCallback onFinish, bool queue,
                                                AssetKind kind) {
    // Scenes are handled before any bundle mapping, and `async` and `queue` have no effect on
    // them: even a synchronous call only starts the routine.
    if (asset.ends_with(".scene")) {
        const std::string_view file = FileNamePart(asset);
        // The engine is given the bare file name without folder or extension, so two scenes with
        // the same file name in different folders are not told apart here.
        const std::string scene(file.substr(0, file.size() - ExtensionPart(file).size()));
        StartRoutine(LoadYourAsyncScene(scene, std::move(onFinish)));
        return nullptr;
    }

    const std::string path = normalizeAssetPath(asset);
    // Only logged: the load goes on, and AssetInfo is given whatever AllManifest() returns.
    if (!_allManifest) Debug::LogError("[ResourceManager] _allManifest is null");
    AssetInfo info(path, AllManifest(), packingRules.get());
    if (!info.ab()) {
        // the mapping chose no bundle (and said why): there is nothing to open
        Debug::Log(NoAssetLine(path));
        return nullptr;
    }
    const std::string ab = *info.ab();
    const std::optional<std::string> assetName = info.asset();

    if (async) {
        // Everything is captured by value, because the step runs after the bundles are opened,
        // long after this call and its locals are gone.
        NextIterator next = [this, ab, assetName, path, onFinish, kind] {
            return AsyncAssetStep(ab, assetName, path, onFinish, kind);
        };
        // No finish callback is passed: the routine made by `next` reports to onFinish itself.
        Routine load = DoLoadAssetBundle(ab, nullptr, std::move(next));
        // A queued load waits its turn in asyncQueue, where UpdateAsyncTask runs one at a time.
        // Otherwise it runs alongside the loads already started.
        if (queue) AddAsyncQueue(std::move(load));
        else StartRoutine(std::move(load));
        return nullptr;
    }

    Ref<Engine::Object> loaded;
    // Capturing by reference works because DoLoadAssetBundleSyn calls the step before it returns,
    // so `loaded` is filled by the next line.
    DoLoadAssetBundleSyn(ab, [&] { SyncAssetStep(ab, assetName, path, kind, loaded); });
    return loaded;
}

// Runs once the bundle opens have been tried, whether or not they succeeded, so it has to check
// for the bundle itself. `out` is written only on success and otherwise keeps the caller's null.
void ResourceManager::SyncAssetStep(const std::string& ab, const std::optional<std::string>& assetName,
                                    const std::string& path, AssetKind kind, Ref<Engine::Object>& out) {
    auto bundle = OpenBundle(ab);
    if (!bundle) {
        Debug::Log(NoAssetLine(path));
        return;
    }
    // A mapping without an asset name becomes an error result, so it takes the same failure path
    // as an asset that did not load.
    auto loaded = assetName ? bundle->LoadAsset(*assetName, kind)
                            : Engine::Result<Ref<Engine::Object>>(Engine::Fail("no asset name"));
    // Two failures meet here: an error result, and a successful result holding a null object.
    if (!loaded || !*loaded) {
        // an asset the bundle holds but cannot read or decode: bad content, say why
        if (!loaded && assetName && bundle->Contains(*assetName)) Debug::LogError("[ResourceManager] " + loaded.Error());
        Debug::LogWarning("[ResourceManager] Load asset failed: " + path);
        return;
    }
    out = *loaded;
}

// Not a coroutine itself: it runs at once and returns the routine to await, which is why reference
// parameters are enough. An empty routine tells OpenBundleAsync that there is nothing to await.
Routine ResourceManager::AsyncAssetStep(const std::string& ab, const std::optional<std::string>& assetName,
                                        const std::string& path, const AssetCallback& onFinish, AssetKind kind) {
    auto bundle = OpenBundle(ab);
    if (!bundle) {
        Debug::Log(NoAssetLine(path));
        return Routine();
    }
    return loadCommonAsync(bundle, assetName.value_or(std::string()), onFinish, kind);
}

// Takes its parameters by value, since they must live in the coroutine frame while the request is
// pending.
Routine ResourceManager::loadCommonAsync(Ref<AssetBundle> bundle, std::string assetName, AssetCallback onFinish,
                                         AssetKind kind) {
    Ref<Engine::Object> asset;
    if (bundle) {
        auto request = bundle->LoadAssetAsync(assetName, kind);
        co_await request;
        asset = request->Asset();
        if (!asset && !request->Error().empty() && bundle && bundle->Contains(assetName))
            Debug::LogError("[ResourceManager] " + request->Error());
    }
    // The callback also runs when nothing was loaded, so it must expect a null asset.
    if (onFinish) onFinish(asset);
    else Debug::LogWarning("[ResourceManager] LoadAssetAsync failed: " + assetName);
}

// ---- bundles, synchronously ----

void ResourceManager::DoLoadAssetBundleSyn(std::string_view abName, FinishCallback finish) {
    // A new set for each call: a bundle that fails is tried once within this call, but a later
    // call may try it again.
    std::set<std::string> attempted;
    OpenBundleSyn(abName, finish, attempted);
}

// Opens the named bundle, then its dependencies, each read to its end before the next. One failure
// is logged and does not stop the rest.
void ResourceManager::OpenBundleSyn(std::string_view abName, const FinishCallback& finish,
                                    std::set<std::string>& attempted) {
    const auto name = getABPath(abName, false);
    // A bundle that another routine is still opening is left to that routine. This call cannot
    // wait for it and goes straight to `finish`.
    if (name && !IsBundleOpen(*name) && !IsBundleOpening(*name)) {
        // The order is worked out before anything is opened, because DependencyOrder does not look
        // below a bundle that is already open or opening.
        auto order = DependencyOrder(*name, true);
        std::vector<std::string> toOpen{*name};
        // If the dependency walk failed, only the named bundle is opened, and the reason is logged
        // after the loop.
        if (order) toOpen.insert(toOpen.end(), order->begin(), order->end());
        for (const auto& next : toOpen) {
            // `attempted` also covers bundles whose read failed, which are neither open nor
            // opening and would otherwise look untried.
            if (IsBundleOpen(next) || IsBundleOpening(next) || !attempted.insert(next).second) continue;
            const uint64_t load = TimingStart(next);
            _loadingAssetList.push_back(next);
            Ref<AssetBundle> bundle = ReadBundleSyn(next);
            TimingEnd(load, next, "DoLoadAssetBundleSyn", static_cast<bool>(bundle));
            if (bundle) _loadedAssetDict[next] = bundle;
            else Debug::LogError("[ResourceManager] DoLoadAssetBundleSyn Fail: " + next);
            // The name comes off the list on failure as well as on success, so a failed bundle
            // does not stay marked as loading.
            RemoveLoading(next);
        }
        if (!order) Debug::LogError("[ResourceManager] " + order.Error());
    }
    // Runs whatever happened above, even for a name that maps to no bundle. It is the callback's
    // job to see whether the bundle is there.
    if (finish) finish();
}

// Decides how a bundle is read. Plain bundles are opened by the engine from their path. Enciphered
// ones are fetched by web request when their base is AppDataURL(), and read as ordinary files for
// any other base.
ResourceManager::BundleSource ResourceManager::SourceOf(const std::string& storedName) const {
    const bool secure = VeskConfig::Instance().IsSecurityModeABFile(storedName);
    BundleSource source{BundleSource::Kind::File, getABBasePath(storedName, secure)};
    if (secure)
        source.kind = source.base == ResourceConfig::AppDataURL() ? BundleSource::Kind::EncipheredPackage
                                                                  : BundleSource::Kind::EncipheredFile;
    return source;
}

// Returns null on every failure without saying which step failed in most cases; OpenBundleSyn logs
// the bundle's name.
Ref<AssetBundle> ResourceManager::ReadBundleSyn(const std::string& name) {
    const BundleSource source = SourceOf(name);
    Debug::Log("[ResourceManager] DoLoadAssetBundleSyn : " + PathCombine(source.base, name));
    const auto path = BundleFilePath(source.base, name);
    if (!path) return nullptr;

    if (source.kind == BundleSource::Kind::File) {
        auto opened = AssetBundle::LoadFromFile(*path);
        return opened ? *opened : nullptr;
    }
    if (source.kind == BundleSource::Kind::EncipheredPackage) {
        // A synchronous load must finish before it returns, so the package read blocks the
        // main thread; the request's attempts and idle time-out bound how long.
        auto request = RetryableRequest::Get(*path, kPackageReadAttempts, kPackageReadIdleSeconds);
        request->RunBlocking();
        Ref<AssetBundle> bundle;
        if (request->isDone()) bundle = request->getAssetBundle(true);
        else Debug::Log("[ResourceManager] DoLoadAssetBundleSyn failed:" + request->error.value_or(std::string()));
        // Must come after getAssetBundle, which reads the downloaded bytes from the request that
        // Dispose releases.
        request->Dispose();
        return bundle;
    }
    auto bytes = ReadFileBytes(*path);
    if (!bytes) return nullptr;
    // Deciphers in place, so the buffer must be passed through here exactly once before it is
    // opened.
    Encryption::Decrypt(*bytes);
    auto opened = AssetBundle::LoadFromMemory(std::move(*bytes), name);
    return opened ? *opened : nullptr;
}

// ---- bundles, asynchronously ----

Routine ResourceManager::DoLoadAssetBundle(std::string abName, FinishCallback finish, NextIterator nextIterator) {
    // The set of attempted names is held by shared_ptr because the routine goes on using it after
    // this function has returned.
    return OpenBundleAsync(std::move(abName), std::move(finish), std::move(nextIterator),
                           std::make_shared<std::set<std::string>>());
}

// Opens the bundle, then its dependencies one after another, and last runs the follow-up. The
// other routines may open or close bundles at each co_await, so the state is checked again after
// every one.
Routine ResourceManager::OpenBundleAsync(std::string abName, FinishCallback finish, NextIterator nextIterator,
                                         std::shared_ptr<std::set<std::string>> attempted) {
    const auto name = getABPath(abName, false);
    if (name && !IsBundleOpen(*name)) {
        if (IsBundleOpening(*name)) {
            // the routine reading it opens its dependencies too
            co_await WaitWhileOpening(*name);
        } else {
            // Recorded so that the dependency loop does not try this bundle again if its open
            // fails.
            attempted->insert(*name);
            co_await OpenOneBundle(*name);
            // after the open: a bundle opened meanwhile by another routine is not walked again
            auto order = DependencyOrder(*name, false);
            if (!order) Debug::LogError("[ResourceManager] " + order.Error());
            // The loop walks its own copy of the list, which stays in the coroutine frame across
            // the awaits. A failed walk gives an empty list, so only the named bundle is opened.
            for (const auto& next : order ? *order : std::vector<std::string>()) {
                if (IsBundleOpen(next) || attempted->count(next)) continue;
                if (IsBundleOpening(next)) {
                    // Waiting rather than skipping means the follow-up does not start while this
                    // dependency is still being read.
                    co_await WaitWhileOpening(next);
                    continue;
                }
                Debug::Log("Load Depends " + ResourceInfo::GetNameWithoutHash(next));
                attempted->insert(next);
                co_await OpenOneBundle(next);
            }
        }
    }

    // Called only now, as the step looks up the bundle opened above. It is reached after a failed
    // open as well.
    if (nextIterator) {
        Routine next = nextIterator();
        // A valid routine takes the place of `finish`, which is then not called. An empty one
        // falls through to it.
        if (next.Valid()) {
            co_await next;
            co_return;
        }
    }
    if (finish) finish();
}

// Opens one bundle by its stored name, without dependencies, and records it in _loadedAssetDict.
// Failure is logged and not returned, so the caller has to look at whether the bundle is open.
Routine ResourceManager::OpenOneBundle(std::string name) {
    const uint64_t load = TimingStart(name);
    // Listed before the first co_await, so other routines that run meanwhile can see that this
    // bundle is taken.
    _loadingAssetList.push_back(name);
    const BundleSource source = SourceOf(name);
    Debug::Log("[ResourceManager] LoadAssetBundle : " + PathCombine(source.base, name));
    const auto path = BundleFilePath(source.base, name);

    Ref<AssetBundle> bundle;
    if (path && source.kind == BundleSource::Kind::EncipheredPackage) {
        auto request = RetryableRequest::Get(*path, kPackageReadAttempts, kPackageReadIdleSeconds);
        co_await request->Start();
        if (request->isDone()) bundle = request->getAssetBundle(true);
        else Debug::LogError("[ResourceManager] DoLoadAssetBundle failed:" + request->error.value_or(std::string()));
        request->Dispose();
    } else if (path && source.kind == BundleSource::Kind::EncipheredFile) {
        // Reading and deciphering run without a pause in this frame; only the open from memory is
        // awaited.
        if (auto bytes = ReadFileBytes(*path)) {
            Encryption::Decrypt(*bytes);
            auto open = AssetBundle::LoadFromMemoryAsync(std::move(*bytes), name);
            // The guard must exist before the co_await: if the routine is destroyed while
            // suspended, its destructor is what closes the late bundle.
            OpenInFlight inFlight(open);
            co_await open;
            // Called as soon as the routine resumes, otherwise the guard would unload the bundle
            // that is about to be recorded.
            inFlight.Taken();
            bundle = open->Bundle();
        }
    } else if (path) {
        auto open = AssetBundle::LoadFromFileAsync(*path);
        OpenInFlight inFlight(open);
        co_await open;
        inFlight.Taken();
        bundle = open->Bundle();
    }

    TimingEnd(load, name, "DoLoadAssetBundle", static_cast<bool>(bundle));
    // Nothing suspends between here and RemoveLoading, so a routine held in WaitWhileOpening
    // resumes with the result already recorded.
    if (bundle) _loadedAssetDict[name] = bundle;
    else Debug::LogError("[ResourceManager] DoLoadAssetBundle Fail: " + name);
    RemoveLoading(name);
    Debug::Log("AB依赖数量: " + name + ", " + std::to_string(Dependencies(name).size()));
}

// Checks once per frame and reports nothing about the result: the bundle may have failed, so
// callers must look again.
Routine ResourceManager::WaitWhileOpening(std::string storedName) {
    while (IsBundleOpening(storedName)) co_await Engine::EndOfFrame{};
}

// Awaitable form: it ends when the bundle and its dependencies have been tried, and failed opens
// are logged.
Routine ResourceManager::LoadAssetBundle(std::string abName) { co_await DoLoadAssetBundle(std::move(abName), nullptr, nullptr); }

void ResourceManager::LoadAssetBundle(std::string abName, FinishCallback finish) {
    StartRoutine(DoLoadAssetBundle(std::move(abName), std::move(finish), nullptr));
}

// Opens the bundle asynchronously first, so that the synchronous LoadObject after it need not
// block on reading that bundle. onFinish gets null if the object could not be loaded.
Routine ResourceManager::DoLoadAsync(std::string asset, AssetCallback onFinish) {
    AssetInfo info(asset, AllManifest(), packingRules.get());
    if (info.ab() && !IsBundleOpen(*info.ab())) co_await LoadAssetBundle(*info.ab());
    Ref<Engine::Object> loaded = LoadObject(asset);
    if (onFinish) onFinish(loaded);
}

void ResourceManager::AddAsyncQueue(Routine itor) { asyncQueue.push_back(std::move(itor)); }

// Runs queued loads one at a time in the order they were added, and never ends by itself.
Routine ResourceManager::UpdateAsyncTask() {
    for (;;) {
        if (asyncQueue.empty()) {
            // Gives the frame back while the queue is empty; without this the loop would spin and
            // block the main thread.
            co_await Engine::NextFrame{};
            continue;
        }
        // Taken off the queue before it is awaited, so a load that throws is not run again and new
        // loads can be added while it runs.
        Routine next = std::move(asyncQueue.front());
        asyncQueue.pop_front();
        try {
            co_await next;
        } catch (const std::exception& e) {
            // one failed load must not stop the queue
            Debug::LogException(e);
        }
    }
}

// Without a manifest the answer is an empty list, the same as for a bundle with no dependencies.
std::vector<std::string> ResourceManager::Dependencies(const std::string& storedName) const {
    if (!_assetBundleManifest) return {};
    return _assetBundleManifest->GetAllDependencies(storedName);
}

// Depth-first walk with its own stack instead of recursion. If A lists B and C, and B lists D, the
// result is B, D, C; A itself is left out. On failure no partial order is returned.
Engine::Result<std::vector<std::string>> ResourceManager::DependencyOrder(const std::string& storedName,
                                                                       bool isContain) const {
    const int maxDepth = Engine::GetContentLimits().maxDependencyDepth;
    struct Frame {
        std::vector<std::string> dependencies;
        size_t next = 0;
    };
    std::vector<std::string> order;
    // Starting with the bundle itself keeps a cycle that leads back to it from listing it as its
    // own dependency.
    std::set<std::string> seen{storedName};
    std::vector<Frame> path;  // path[i] walks the list of the bundle at depth i
    path.push_back({Dependencies(storedName)});
    while (!path.empty()) {
        // This reference is valid only until the push_back at the end of the loop, which may move
        // the frames.
        Frame& frame = path.back();
        if (frame.next == frame.dependencies.size()) {
            path.pop_back();
            continue;
        }
        // The manifest's name is stripped of its hash and mapped again by getABPath, so the result
        // holds the stored names that the open and loading checks use. `next` moves on first, so
        // the walk resumes at the following entry.
        const std::string logical = ResourceInfo::GetNameWithoutHash(frame.dependencies[frame.next++]);
        const auto dep = getABPath(logical, isContain);
        // Skips names that map to no bundle and those met before, which also ends any cycle.
        if (!dep || !seen.insert(*dep).second) continue;
        // path.size() is the depth of `dep`, 1 for a direct dependency. With a limit of 2, A to B
        // to C passes, and a new dependency of C, met at size 3, fails.
        if (int(path.size()) > maxDepth)
            return Engine::Fail("the dependencies of bundle '" + storedName + "' form a chain deeper than " +
                                std::to_string(maxDepth) + " bundles (at '" + *dep + "'): a damaged manifest? " +
                                "its dependencies are not opened");
        order.push_back(*dep);
        // An open or opening bundle's own dependencies are open or being opened with it.
        if (IsBundleOpen(*dep) || IsBundleOpening(*dep)) continue;
        path.push_back({Dependencies(*dep)});
    }
    return order;
}

// Removes one entry, matching the single push_back of each open. A name that is not listed is
// ignored.
void ResourceManager::RemoveLoading(const std::string& storedName) {
    auto it = std::find(_loadingAssetList.begin(), _loadingAssetList.end(), storedName);
    if (it != _loadingAssetList.end()) _loadingAssetList.erase(it);
}

// ---- scenes ----

Routine ResourceManager::LoadYourAsyncScene(std::string scenePath, AssetCallback onFinish) {
    // A null operation skips the wait, and the callback still runs.
    auto operation = Engine::SceneManager::LoadSceneAsync(scenePath);
    while (operation && !operation->IsDone()) co_await Engine::NextFrame{};
    // A scene has no object to hand over, so null here means only that the wait is over.
    if (onFinish) onFinish(nullptr);
}

// ---- unloads ----

void ResourceManager::UnloadAssetBundle(std::string_view assetName, bool unloadAllLoadedObjects) {
    AssetInfo info(normalizeAssetPath(assetName), AllManifest(), packingRules.get());
    // Takes an asset path, not a bundle name: the asset is mapped to its bundle, then to the
    // stored name that keys _loadedAssetDict.
    const auto name = info.ab() ? getABPath(*info.ab(), false) : std::nullopt;
    Debug::Log("------------------- " + info.ab().value_or(std::string()) + ", " + name.value_or(std::string()));
    if (!name) return;
    auto it = _loadedAssetDict.find(*name);
    if (it == _loadedAssetDict.end()) return;
    // This copy keeps the bundle alive past the erase, which destroys the dictionary's own
    // reference.
    Ref<AssetBundle> bundle = it->second;
    _loadedAssetDict.erase(it);
    if (!bundle) return;
    Debug::Log("FindBundle - " + *name);
    // Only this bundle is unloaded; its dependencies stay open and stay in the dictionary.
    bundle->Unload(unloadAllLoadedObjects);
}

void ResourceManager::UnloadAssetBundles(bool unloadAllLoadedObjects) {
    Debug::Log("[UnloadAssetBundles]AssetBundle Dictionary count " + std::to_string(_loadedAssetDict.size()));
    // The dictionary is emptied first, so it holds no bundle that is already unloaded while the
    // loop runs.
    auto open = std::exchange(_loadedAssetDict, {});
    for (auto& [name, bundle] : open) {
        Debug::Log("[ResourceManager] Unload AssetBundle: " + name);
        if (bundle) bundle->Unload(unloadAllLoadedObjects);
    }
    // Covers bundles the engine has open outside the dictionary. It is passed true whatever the
    // parameter says.
    AssetBundle::UnloadAllAssetBundles(true);
}

}  // namespace Kelo
