/*
 * Declares abstract classes whose operations are almost all pure virtual, so callers depend on the
 * interface alone. Where a typed call is wanted, a non-virtual template wraps a type-erased
 * virtual: asset loads travel as Engine::Object references plus a kind number and are cast back,
 * and Lua functions travel as ILuaFunction and come out as delegates. Longer work is handed back
 * as an Engine::Routine or finishes through a delegate, and some interfaces also hold public
 * events that callers subscribe to directly.
 */
#pragma once
// Every service contract of the base layer. The base layer reaches services only through these
// and finds the implementations in RuntimeRef.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ILuaEnv.h"
#include "core/IManager.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/Routine.h"

namespace Engine {
// Only pointers to these two appear below, so declaring them is enough and the header does not
// pull in their definitions.
class Transform;
class Component;
}  // namespace Engine

namespace Kelo {

class IApp {
public:
    virtual ~IApp() = default;
    virtual void AddAppRestart(Engine::Delegate<void()> del) = 0;
    virtual void Unload() = 0;
};

// The scalar getters return bare values with no found flag, so the signature cannot tell a missing
// key from a stored false or 0. Pick the integer getter by range: 3000000000 fits GetI but is
// above GetInt's maximum of 2147483647.
class IVeskConfig {
public:
    virtual ~IVeskConfig() = default;
    virtual bool GetB(std::string_view key) = 0;
    virtual int32_t GetInt(std::string_view key) = 0;
    virtual int64_t GetI(std::string_view key) = 0;
    virtual std::string GetS(std::string_view key) = 0;
    virtual double GetF(std::string_view key) = 0;
    virtual std::shared_ptr<ILuaTable> GetT(std::string_view key) = 0;
    virtual bool IsUseAssetBundle() = 0;
};

class IInitializer {
public:
    virtual ~IInitializer() = default;
    // A data member rather than a virtual, so an implementation raises this inherited event and
    // must not declare another of the same name, or subscribers holding an IInitializer would
    // listen to the wrong one.
    Engine::Event<> OnInitedCallback;
    virtual Engine::Routine Start() = 0;
};

using AssetCallback = Engine::Delegate<void(Engine::Ref<Engine::Object>)>;

class IResourceManager : public IManager {
public:
    // Synchronous load of one asset by path; empty when it cannot be loaded.
    virtual Engine::Ref<Engine::Object> LoadObject(std::string_view asset) = 0;
    // Loads asking for a kind (the value of the asset type's Engine::AssetKind, which this layer
    // does not see), so a texture asked for as a sprite comes back as one. Without an override
    // the kind is the stored one.
    virtual Engine::Ref<Engine::Object> LoadObjectOfKind(std::string_view asset, int kind) {
        (void)kind;
        return LoadObject(asset);
    }
    virtual void LoadAsyncOfKind(std::string_view asset, int kind, AssetCallback onFinish, bool isQueue) {
        (void)kind;
        // Three arguments select the virtual LoadAsync further down, since the template of that
        // name takes two.
        LoadAsync(asset, std::move(onFinish), isQueue);
    }
    // The kind is chosen at compile time: a T with a static Kind asks for that kind, and a T
    // without one goes through LoadObject and takes the asset as stored.
    template <class T>
    Engine::Ref<T> Load(std::string_view asset) {
        if constexpr (requires { T::Kind; }) return Engine::RefCast<T>(LoadObjectOfKind(asset, static_cast<int>(T::Kind)));
        else return Engine::RefCast<T>(LoadObject(asset));
    }
    // Passing a lambda requires naming T, as in LoadAsync<T>(path, lambda), because T cannot be
    // deduced through the conversion to a delegate. A derived class that overrides the virtual
    // LoadAsync hides this template from calls made on the derived type; calls through
    // IResourceManager still find it.
    template <class T>
    void LoadAsync(std::string_view asset, Engine::Delegate<void(Engine::Ref<T>)> onFinish) {
        // The wrapper holds its own copy of onFinish, so the caller's delegate may go away before
        // the load ends. With an empty onFinish the load is still requested and its result is
        // dropped.
        AssetCallback typed([onFinish](Engine::Ref<Engine::Object> o) {
            if (onFinish) onFinish(Engine::RefCast<T>(o));
        });
        if constexpr (requires { T::Kind; }) LoadAsyncOfKind(asset, static_cast<int>(T::Kind), std::move(typed), false);
        else LoadAsync(asset, std::move(typed), false);
    }
    virtual Engine::Routine Preload() = 0;
    virtual Engine::Routine LoadManifest() = 0;
    virtual Engine::Routine LoadPackingRules() = 0;
    virtual bool IsAssetBundleContains(std::string_view assetPath) = 0;
    // Taken by value, so a caller done with its set can move it in and spare a copy of every name.
    virtual void SetCachedFileNames(std::set<std::string> names) = 0;
    virtual void LoadAsync(std::string_view asset, AssetCallback onFinish, bool isQueue) = 0;
    // None when the bundle is unknown or not open.
    virtual std::optional<std::vector<std::string>> GetAsssetBundleAllAssetNames(std::string_view abName) = 0;
    virtual bool IsAssetBundleContainScript(std::string_view assetPath) = 0;
};

// Marks the content extractor; no operations.
class IResourceExtract {
public:
    // The virtual destructor makes the type polymorphic, so dynamic_cast works on it even without
    // operations.
    virtual ~IResourceExtract() = default;
};

class IResourceUpdater {
public:
    virtual ~IResourceUpdater() = default;
    Engine::Event<int32_t, int32_t> OnUpdateProgress;
    // The text arrives by reference, so a handler that needs it after returning should copy it.
    Engine::Event<const std::string&> OnError;
    Engine::Event<> OnSuccess;
    virtual bool IsForceUpdate() const = 0;
    virtual bool IsForceResUpdate() const = 0;
    virtual int32_t TotalSize() const = 0;
    virtual Engine::Routine StartForceUpdate() = 0;
    virtual Engine::Routine StartUpdate() = 0;
    virtual Engine::Routine CheckUpdate() = 0;
    virtual Engine::Routine InitLanguageUpdater() = 0;
    virtual std::string GetOldResVersion() = 0;
    virtual std::string GetNewResVersion() = 0;
    virtual void OnUpdateDebugInfo(Engine::Component* text) = 0;
    virtual void OnApplicationPause(bool pause) = 0;
};

class ILanguageUpdater {
public:
    virtual ~ILanguageUpdater() = default;
    Engine::Event<const std::string&> OnError;
    Engine::Event<int32_t> OnInitSuccess;
    Engine::Event<> OnUpdateSuccess;
    Engine::Event<int32_t, int32_t> OnUpdateProgress;
    virtual Engine::Routine InitAppLang(int32_t language) = 0;
    virtual int32_t TotalSize() const = 0;
    virtual Engine::Routine StartUpdate() = 0;
    virtual void OnApplicationPause(bool pause) = 0;
};

using ClickAction = Engine::Delegate<void(Engine::Component* selectable, const std::string& name)>;
using TextStyleCallback = Engine::Delegate<void(Engine::Component* label, const std::string& text)>;

class ILuaManager : public IManager {
public:
    virtual LuaValues SimpleDoString(std::string_view chunk, std::string_view name) = 0;
    // Accepts the byte vector that LoadScript returns, so a loaded script can be run without
    // turning it into a string first.
    virtual LuaValues SimpleDoString(const std::vector<uint8_t>& chunk, std::string_view name) = 0;
    virtual LuaValues SimpleDoScript(std::string_view scriptName) = 0;
    virtual LuaValues LoadConfig(std::string_view configPath) = 0;
    virtual void RunScriptMain() = 0;
    virtual std::vector<uint8_t> LoadScript(std::string_view path, bool updatePath) = 0;
    virtual void RunScriptFree() = 0;
    virtual void RunScriptQuit() = 0;
    virtual void Tick() = 0;
    // Field `name` of the global table `tablename` as a callback. Leaves `action` unchanged and
    // answers false when the interpreter or the table is missing; sets it to none when the table
    // has no such function.
    virtual bool GetFunction(std::string_view tablename, std::string_view name, std::shared_ptr<ILuaFunction>& action) = 0;
    // True does not mean callable: it also covers a table that lacks the function, in which case
    // the delegate is emptied. Test the delegate before invoking it.
    template <class... A>
    bool GetFunction(std::string_view tablename, std::string_view name, Engine::Delegate<void(A...)>& action) {
        // A separate local keeps the caller's delegate untouched when the lookup answers false.
        std::shared_ptr<ILuaFunction> fn;
        if (!GetFunction(tablename, name, fn)) return false;
        if (!fn) { action = nullptr; return true; }
        // Capturing fn by value keeps the Lua function referenced for as long as a copy of the
        // delegate lives. Each argument becomes one LuaValue in order, so a call with (7, true)
        // passes a list of two; results are discarded, and a LuaException reaches whoever invokes
        // the delegate.
        action = Engine::Delegate<void(A...)>([fn](A... a) { fn->Call(LuaValues{LuaValue(a)...}); });
        return true;
    }
    virtual ClickAction GetClickAction() = 0;
    virtual TextStyleCallback TextStyleAction() = 0;
};

using GameObjectCallback = Engine::Delegate<void(Engine::GameObject*)>;
// A template of the pool manager is an object template asset (Engine.GameObjectTemplate) or a
// live scene object to clone; it crosses as its engine object.
using TemplateCallback = Engine::Delegate<void(Engine::Object*)>;

// Parameters named prefab expect the template, while Recycle and ReleaseSamePrefab expect a
// spawned instance. As a scene object can itself be a template, the types do not reliably catch a
// mix-up.
class IPoolManager : public IManager {
public:
    virtual int32_t ForceGC() = 0;
    virtual void LoadPrefabAsync(std::string_view asset, TemplateCallback finish, Engine::Transform* parent) = 0;
    virtual Engine::Object* LoadPrefab(std::string_view asset, Engine::Transform* parent) = 0;
    virtual void LoadAsync(std::string_view asset, GameObjectCallback finish, Engine::Transform* parent) = 0;
    virtual Engine::GameObject* Load(std::string_view asset, Engine::Transform* parent) = 0;
    virtual Engine::GameObject* Spawn(Engine::Object* prefab, Engine::Transform* parent) = 0;
    virtual int32_t PreCreate(Engine::Object* prefab, int32_t count, Engine::Transform* parent) = 0;
    virtual bool Recycle(Engine::GameObject* instance, bool forceDestroy) = 0;
    virtual bool RecycleAll(Engine::Object* prefab, bool forceDestroy) = 0;
    virtual int32_t Release(Engine::Object* prefab, int32_t count) = 0;
    virtual int32_t ReleaseSamePrefab(Engine::GameObject* instance, int32_t count) = 0;
    virtual bool Destroy(Engine::Object* prefab) = 0;
    virtual void SetEvents(Engine::Object* prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle) = 0;
    virtual int32_t PoolSize() const = 0;
    virtual int32_t AllGOSize() const = 0;
    virtual int32_t AssetPoolSize() const = 0;
    virtual int32_t ActiveGOSize() const = 0;
    virtual int32_t InactiveGOSize() const = 0;
    // The list is a copy made at the time of the call, and its raw pointers do not keep the
    // objects alive, so avoid holding it across calls that may destroy them.
    virtual std::vector<Engine::GameObject*> GetAllGOs() const = 0;
    virtual std::vector<Engine::GameObject*> GetActiveGOs() const = 0;
    virtual std::vector<Engine::GameObject*> GetInactiveGOs() const = 0;
};

// Apart from HasSdk, every operation returns void, so the outcome of a login, a payment or GetInfo
// cannot be read from the call itself.
class ISdkProxy {
public:
    virtual ~ISdkProxy() = default;
    virtual void InitSdk(const std::string& gameObject) = 0;
    virtual void Login() = 0;
    virtual void Logout() = 0;
    virtual void Pay(const std::string& orderInfo) = 0;
    virtual void SwitchAccount() = 0;
    virtual void BindAccount(const std::string& type) = 0;
    virtual void Exit() = 0;
    virtual void UserCenter() = 0;
    virtual void Help() = 0;
    virtual void Report(const std::string& data) = 0;
    virtual void Share(const std::string& manner, const std::string& data) = 0;
    virtual void Plugin(const std::string& name, const std::string& data) = 0;
    virtual void SetLanguage(const std::string& lan) = 0;
    virtual void GetInfo(const std::string& name) = 0;
    virtual void SetCallback(const std::string& name) = 0;
    virtual bool HasSdk() = 0;
};

}  // namespace Kelo
