// The host's managers as scripts see them, under the namespace "Kelo". Each manager is reached
// through its singleton accessor `Instance`; the framework configuration likewise.
#include "lua/bindings/LuaMath.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CoroutineManager.h"
#include "core/TimeManager.h"
#include "core/VeskConfig.h"
#include "core/LuaAdapters.h"
#include "lua/LuaManager.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "resources/ResourceManager.h"
#include "update/ConfigManager.h"

namespace Kelo::detail {

using Engine::Ref;
using Engine::Lua::LuaClass;
using Engine::Lua::LuaValue;

namespace {

// The configuration lives for the whole process; scripts share it without owning it.
std::shared_ptr<VeskConfig> ConfigInstance() { return std::shared_ptr<VeskConfig>(std::shared_ptr<void>(), &VeskConfig::Instance()); }

// The clock values are bound without setters, so scripts can read the time but not assign it. The
// singleton is handed out as a Ref built from its address, and the binding creates no manager of
// its own.
void BindTimeAndSchedule(lua_State* L) {
    LuaClass<TimeManager>(L, "Kelo.TimeManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<TimeManager>(&TimeManager::Instance()); })
        .Property("Seconds", &TimeManager::Seconds)
        .Property("Milliseconds", &TimeManager::Milliseconds)
        .Property("Interval", &TimeManager::Interval);

    // A schedule is named by two texts, `tbl` and `name`, and not passed as a Lua function.
    // HasLuaSchedule has no setter; its state changes through the two methods.
    LuaClass<CoroutineManager>(L, "Kelo.CoroutineManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<CoroutineManager>(&CoroutineManager::Instance()); })
        .Method("SetLuaSchedule", [](CoroutineManager& m, std::string tbl, std::string name) { m.SetLuaSchedule(tbl, name); })
        .Method("UnSetLuaSchedule", &CoroutineManager::UnSetLuaSchedule)
        .Property("HasLuaSchedule", &CoroutineManager::HasLuaSchedule);
}

// The manager's routines as scripts start them: run on the manager itself, so they stop with it
// (and then never call back); `onFinish`, when given, is called once the routine has ended.
Engine::Routine RunThenCall(Engine::Routine routine, ResourceManager::FinishCallback onFinish) {
    // Both parameters are taken by value, so the coroutine frame owns them and they outlive the
    // StartOnManager call that created it. A reference here would dangle after the first
    // suspension.
    co_await std::move(routine);
    // An empty callback is the normal case when the script gave none, and calling an empty one
    // would fail, hence the test.
    if (onFinish) onFinish();
}

// Common path for the routines that scripts start with an optional callback. It turns "no
// argument" into an empty callback, so RunThenCall has just one form to test.
void StartOnManager(ResourceManager& m, Engine::Routine routine, std::optional<ResourceManager::FinishCallback> onFinish) {
    // The wrapper is what gets started, not `routine` itself: the inner routine runs as part of it
    // through co_await, and the callback follows in the same chain.
    m.StartRoutine(RunThenCall(std::move(routine), onFinish ? std::move(*onFinish) : nullptr));
}

// Scripts reach asset loading in two ways: calls that return their result directly, such as Load,
// and calls that report through a callback. Optional arguments are resolved in the lambdas here,
// so the C++ methods receive plain values.
void BindResources(lua_State* L) {
    LuaClass<ResourceManager>(L, "Kelo.ResourceManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<ResourceManager>(&ResourceManager::Instance()); })
        .Method("Init", [](ResourceManager& m, Engine::GameObject& parent) { m.Init(parent); })
        .Method("Free", &ResourceManager::Free)
        .Method("LoadManifest", [](ResourceManager& m, std::optional<ResourceManager::FinishCallback> onFinish) {
            // LoadManifest() only supplies the routine; StartOnManager is what sets it going on
            // `m`. The script's call returns without waiting for the end, so work that needs the
            // manifest belongs in `onFinish`.
            StartOnManager(m, m.LoadManifest(), std::move(onFinish));
        })
        .Method("LoadPackingRules", [](ResourceManager& m, std::optional<ResourceManager::FinishCallback> onFinish) {
            StartOnManager(m, m.LoadPackingRules(), std::move(onFinish));
        })
        .Method("Preload", [](ResourceManager& m, std::optional<ResourceManager::FinishCallback> onFinish) {
            StartOnManager(m, m.Preload(), std::move(onFinish));
        })
        .Method("Load", [](ResourceManager& m, std::string asset) { return m.LoadObject(asset); })
        .Method("LoadAsync", [](ResourceManager& m, std::string asset, AssetCallback onFinish, std::optional<bool> isQueue) {
            // `onFinish` is required here, unlike in the routine starters above. Leaving out
            // `isQueue` means false.
            m.LoadAsync(asset, std::move(onFinish), isQueue.value_or(false));
        })
        .Method("IsAssetBundleContains", [](ResourceManager& m, std::string path) { return m.IsAssetBundleContains(path); })
        .Method("IsAssetBundleContainScript",
                [](ResourceManager& m, std::string path) { return m.IsAssetBundleContainScript(path); })
        .Method("GetAsssetBundleAllAssetNames",
                [](ResourceManager& m, std::string abName) { return m.GetAsssetBundleAllAssetNames(abName); })
        .Method("AssetNameToAbName", [](const ResourceManager& m, std::string asset) { return m.AssetNameToAbName(asset); })
        .Static("normalizeAssetPath", [](std::string asset) { return ResourceManager::normalizeAssetPath(asset); })
        .Method("LoadAssetBundle", [](ResourceManager& m, std::string abName, ResourceManager::FinishCallback finish) {
            // The callback is not optional and goes straight to the manager instead of through
            // StartOnManager. Both arguments are the lambda's own copies, so they can be moved on.
            m.LoadAssetBundle(std::move(abName), std::move(finish));
        })
        .Method("UnloadAssetBundle", [](ResourceManager& m, std::string abName, std::optional<bool> unloadAll) {
            // Leaving out `unloadAll` selects false, so the wider unload has to be asked for
            // explicitly.
            m.UnloadAssetBundle(abName, unloadAll.value_or(false));
        })
        // nil keeps the current set
        .Method("SetCachedFileNames", [](ResourceManager& m, std::optional<std::vector<std::string>> names) {
            // The list becomes a set, so order and repeats are lost: {"b", "a", "b"} is stored as
            // {"a", "b"}. An empty list is not the same as nil: it passes an empty set on, while
            // nil makes no call at all.
            if (names) m.SetCachedFileNames(std::optional<std::set<std::string>>(std::in_place, names->begin(), names->end()));
        })
        .Method("AddLangFileName", [](ResourceManager& m, std::string name) { m.AddLangFileName(name); })
        .Method("SetManifestValue",
                [](ResourceManager& m, std::string key, std::string manifest) { m.SetManifestValue(std::move(key), std::move(manifest)); })
        // Logical bundle name -> stored name, copied; nil before the manifest is loaded.
        .Property("AllManifest", [](const ResourceManager& m) {
            // The pointer is null while there is no map, so it must be tested before Entries() is
            // used.
            const BundleNameMap* map = m.AllManifest();
            // Every read of the property builds a new map, so its cost grows with the number of
            // bundles and a script that needs many lookups should keep the result. Changing that
            // copy does not change the manager; SetManifestValue is the way to write an entry.
            return map ? std::optional<std::map<std::string, std::string>>(std::map<std::string, std::string>(
                             map->Entries().begin(), map->Entries().end()))
                       : std::nullopt;
        });
}

// Running chunks, loading script bytes and resolving paths are exposed together. The path helpers
// are bound as statics and need no instance.
void BindLuaManager(lua_State* L) {
    LuaClass<LuaManager>(L, "Kelo.LuaManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<LuaManager>(&LuaManager::Instance()); })
        .Method("SimpleDoString", [](LuaManager& m, std::string chunk, std::optional<std::string> name) {
            // The view is made from the string's full length, so zero bytes inside the chunk are
            // kept. It points into this lambda's parameter and is valid only during the call.
            // Without a name the chunk is called "chunk".
            return m.SimpleDoString(std::string_view(chunk), name.value_or("chunk"));
        })
        .Method("SimpleDoScript", [](LuaManager& m, std::string script) { return m.SimpleDoScript(script); })
        .Method("LoadConfig", [](LuaManager& m, std::string path) { return m.LoadConfig(path); })
        .Method("LoadScript", [](LuaManager&, std::string path, std::optional<bool> updatePath) {
            // The loader is static, so the instance goes unnamed; it is there only to let scripts
            // use method syntax. `updatePath` defaults to true, so a script must pass false to
            // have `path` taken without that step.
            auto chunk = LuaManager::LoadScriptChunk(path, updatePath.value_or(true));
            // The bytes are moved out of the result rather than copied. The test is for presence,
            // so a script that could not be loaded gives an empty optional instead of an error.
            return chunk ? std::optional<std::vector<std::byte>>(std::move(*chunk)) : std::nullopt;
        })
        .Method("RunScriptMain", &LuaManager::RunScriptMain)
        .Method("RunScriptFree", &LuaManager::RunScriptFree)
        .Method("RunScriptQuit", &LuaManager::RunScriptQuit)
        .Method("GetString", [](LuaManager& m, std::string name) { return m.GetString(name); })
        .Method("IsScriptExists", [](LuaManager& m, std::string path) { return m.IsScriptExists(path); })
        .Method("IsConfigExists", [](LuaManager& m, std::string path) { return m.IsConfigExists(path); })
        .Static("updateScriptPath", [](std::string path) { return LuaManager::updateScriptPath(path); })
        .Static("UpdateConfigPath", [](std::string path, std::optional<bool> isAssetBundle) {
            // The default is true here, the opposite of the `isQueue` and `unloadAll` flags of the
            // resource manager.
            return LuaManager::UpdateConfigPath(path, isAssetBundle.value_or(true));
        });
}

void BindConfiguration(lua_State* L) {
    LuaClass<ServerStatInfo>(L, "Kelo.ServerStatInfo")
        .Field("open", &ServerStatInfo::open)
        .Field("appId", &ServerStatInfo::appId)
        .Field("jsUrl", &ServerStatInfo::jsUrl)
        .Field("baseUrl", &ServerStatInfo::baseUrl);
    // Most members are bound as fields, so scripts can write them as well as read them.
    // isInWhiteList, ResCdnUrl and VersionUrl are bound with getters alone and cannot be assigned
    // from a script.
    LuaClass<ServerBaseInfo>(L, "Kelo.ServerBaseInfo")
        .Field("lineSwitch", &ServerBaseInfo::lineSwitch)
        .Field("loginUrl", &ServerBaseInfo::loginUrl)
        .Field("resUrl", &ServerBaseInfo::resUrl)
        .Field("apkUrl", &ServerBaseInfo::apkUrl)
        .Field("iosUrl", &ServerBaseInfo::iosUrl)
        .Field("apkBaseVersion", &ServerBaseInfo::apkBaseVersion)
        .Field("iosBaseVersion", &ServerBaseInfo::iosBaseVersion)
        .Field("apkResVersion", &ServerBaseInfo::apkResVersion)
        .Field("iosResVersion", &ServerBaseInfo::iosResVersion)
        .Field("apkResForceUpdate", &ServerBaseInfo::apkResForceUpdate)
        .Field("iosResForceUpdate", &ServerBaseInfo::iosResForceUpdate)
        .Field("isJump", &ServerBaseInfo::isJump)
        .Field("url", &ServerBaseInfo::url)
        .Field("pf", &ServerBaseInfo::pf)
        .Field("gv", &ServerBaseInfo::gv)
        .Field("frontWhite", &ServerBaseInfo::frontWhite)
        .Field("statInfo", &ServerBaseInfo::statInfo)
        .Property("isInWhiteList", [](const ServerBaseInfo& s) { return s.isInWhiteList; })
        .Property("ResCdnUrl", &ServerBaseInfo::ResCdnUrl)
        .Property("VersionUrl", &ServerBaseInfo::VersionUrl)
        .Method("ToString", &ServerBaseInfo::ToString);

    // One getter and setter pair serves both ServerBaseInfo and _serverBaseInfo below. The two
    // names are views of the same value: what is assigned through one is read back through the
    // other.
    auto getInfo = [](const ConfigManager& m) { return m.GetServerBaseInfo(); };
    // The setter takes a shared pointer, so the manager shares ownership of the object it is
    // given, and the object can outlive the script's own reference to it.
    auto setInfo = [](ConfigManager& m, std::shared_ptr<ServerBaseInfo> info) { m.SetServerBaseInfo(std::move(info)); };
    LuaClass<ConfigManager>(L, "Kelo.ConfigManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<ConfigManager>(&ConfigManager::Instance()); })
        .Method("Init", [](ConfigManager& m, Engine::GameObject& parent) { m.Init(parent); })
        .Method("Free", &ConfigManager::Free)
        .Method("UpdateServerInfo", [](ConfigManager& m, std::string text) { return m.UpdateServerInfo(text); })
        .Property("ServerBaseInfo", getInfo, setInfo)
        .Property("_serverBaseInfo", getInfo, setInfo);

    // Instance hands out a shared pointer with no control block, so a script dropping its last
    // reference never destroys the configuration. Keys are looked up through a separate getter for
    // each result type. GetT unwraps the entry it finds and returns a default LuaValue when there
    // is none.
    LuaClass<VeskConfig>(L, "Kelo.VeskConfig")
        .StaticProperty("Instance", [] { return ConfigInstance(); })
        .Method("GetB", [](VeskConfig& c, std::string key) { return c.GetB(key); })
        .Method("GetInt", [](VeskConfig& c, std::string key) { return c.GetInt(key); })
        .Method("GetI", [](VeskConfig& c, std::string key) { return c.GetI(key); })
        .Method("GetS", [](VeskConfig& c, std::string key) { return c.GetS(key); })
        .Method("GetF", [](VeskConfig& c, std::string key) { return c.GetF(key); })
        .Method("GetT", [](VeskConfig& c, std::string key) { auto t = c.GetT(key); return t ? t->Value() : LuaValue(); })
        .Method("IsUseAssetBundle", [](VeskConfig& c) { return c.IsUseAssetBundle(); })
        .Method("IsSecurityModeABFile", [](VeskConfig& c, std::string abName) { return c.IsSecurityModeABFile(abName); });
}

}  // namespace

// Adds the groups to one interpreter. Nothing here is remembered between calls, so each new
// interpreter needs its own call.
void BindManagers(lua_State* L) {
    BindTimeAndSchedule(L);
    BindResources(L);
    BindLuaManager(L);
    BindConfiguration(L);
}

}  // namespace Kelo::detail
