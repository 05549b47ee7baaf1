// The pool manager as scripts see it, Kelo.PoolManager, and its template operations as methods
// of scene objects and object templates (go:Spawn(parent), instance:Recycle(), ...); components
// recycle their object (transform:Recycle()).
#include <optional>
#include <string>

#include "lua/bindings/HostBindings.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/lua/binding/LuaClass.h"
#include "pool/PoolManager.h"
#include "pool/PoolManagerExt.h"

namespace Kelo::detail {

using Engine::GameObject;
using Engine::Object;
using Engine::Ref;
using Engine::Transform;
using Engine::Lua::LuaClass;

namespace {

// The methods forward to PoolManager and hold no state here. Prefabs and parents come in as
// pointers, so an absent object can be passed on as null. Trailing flags and counts are optional,
// and their defaults are filled in by these lambdas; keep them equal to those of the template
// operations below, so that both ways of calling behave alike.
void BindManager(lua_State* L) {
    LuaClass<PoolManager>(L, "Kelo.PoolManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<PoolManager>(&PoolManager::Instance()); })
        .StaticProperty("debug", [] { return PoolManager::debug; }, [](bool on) { PoolManager::debug = on; })
        .Static("OnLowMemory", [] { PoolManager::OnLowMemory(); })
        .Method("Init", [](PoolManager& m, GameObject& parent) { m.Init(parent); })
        .Method("Free", &PoolManager::Free)
        .Method("LoadPrefab", [](PoolManager& m, std::string asset, Transform* parent) { return m.LoadPrefab(asset, parent); })
        .Method("LoadPrefabAsync", [](PoolManager& m, std::string asset, TemplateCallback finish, Transform* parent) {
            // The callback sits between asset and parent in the Lua argument list too. It is moved
            // into the manager, so this lambda keeps no copy once the call has returned.
            m.LoadPrefabAsync(asset, std::move(finish), parent);
        })
        .Method("Load", [](PoolManager& m, std::string asset, Transform* parent) { return m.Load(asset, parent); })
        .Method("LoadAsync", [](PoolManager& m, std::string asset, GameObjectCallback finish, Transform* parent) {
            m.LoadAsync(asset, std::move(finish), parent);
        })
        .Method("Spawn", [](PoolManager& m, Object* prefab, Transform* parent) { return m.Spawn(prefab, parent); })
        .Method("PreCreate", [](PoolManager& m, Object* prefab, int32_t count, Transform* parent) {
            // The count is required here, unlike in Release, where a script may leave it out.
            return m.PreCreate(prefab, count, parent);
        })
        .Method("Recycle", [](PoolManager& m, GameObject* instance, std::optional<bool> forceDestroy) {
            // An omitted or nil flag counts as false, so a script has to ask for forced
            // destruction explicitly.
            return m.Recycle(instance, forceDestroy.value_or(false));
        })
        .Method("RecycleAll", [](PoolManager& m, Object* prefab, std::optional<bool> forceDestroy) {
            return m.RecycleAll(prefab, forceDestroy.value_or(false));
        })
        .Method("Release", [](PoolManager& m, Object* prefab, std::optional<int32_t> count) {
            // An omitted count is passed on as 0, so a script that leaves it out and one that
            // writes 0 get exactly the same call.
            return m.Release(prefab, count.value_or(0));
        })
        .Method("ReleaseSamePrefab", [](PoolManager& m, GameObject* instance, std::optional<int32_t> count) {
            // Takes an instance where Release takes the prefab; the count follows the same rule,
            // with 0 standing in for an omitted one.
            return m.ReleaseSamePrefab(instance, count.value_or(0));
        })
        .Method("Destroy", [](PoolManager& m, Object* prefab) { return m.Destroy(prefab); })
        .Method("SetEvents", [](PoolManager& m, Object* prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle) {
            // Both callbacks go over in one call, spawn first and recycle second. They have the
            // same type, so swapping them would still compile.
            m.SetEvents(prefab, std::move(onSpawn), std::move(onRecycle));
        })
        .Method("ForceGC", &PoolManager::ForceGC)
        .Method("memoryUsage", &PoolManager::memoryUsage)
        .Method("GetAllGOs", &PoolManager::GetAllGOs)
        .Method("GetActiveGOs", &PoolManager::GetActiveGOs)
        .Method("GetInactiveGOs", &PoolManager::GetInactiveGOs)
        .Property("PoolSize", &PoolManager::PoolSize)
        .Property("AllGOSize", &PoolManager::AllGOSize)
        .Property("AssetPoolSize", &PoolManager::AssetPoolSize)
        .Property("ActiveGOSize", &PoolManager::ActiveGOSize)
        .Property("InactiveGOSize", &PoolManager::InactiveGOSize);
}

// The operations on a template; `T` is a scene object or an object template asset.
template <class T>
void BindTemplateOperations(LuaClass<T>& cls) {
    // Adds the shared operations to a class registration the caller has already opened. The
    // receiver is a reference, so the pointer passed on is never null, while the parent may be.
    // The compiler builds this once for each T, and a change here reaches scene objects and object
    // templates alike.
    cls.Method("Spawn", [](T& prefab, Transform* parent) { return PoolManagerExt::Spawn(&prefab, parent); })
        .Method("PreCreate", [](T& prefab, int32_t count, Transform* parent) {
            return PoolManagerExt::PreCreate(&prefab, count, parent);
        })
        .Method("RecycleAll", [](T& prefab, std::optional<bool> forceDestroy) {
            // The default matches PoolManager.RecycleAll above: no flag means false.
            return PoolManagerExt::RecycleAll(&prefab, forceDestroy.value_or(false));
        })
        .Method("Release", [](T& prefab, std::optional<int32_t> count) { return PoolManagerExt::Release(&prefab, count.value_or(0)); })
        .Method("Destroy", [](T& prefab) { return PoolManagerExt::Destroy(&prefab); })
        .Method("SetPoolEvents", [](T& prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle) {
            // The script name is SetPoolEvents, not SetEvents as on the manager; the order of the
            // callbacks is the same, spawn before recycle.
            PoolManagerExt::SetPoolEvents(&prefab, std::move(onSpawn), std::move(onRecycle));
        });
}

// Opens three classes and adds pool methods to them. Scene objects and object templates get the
// shared template operations. Recycle and ReleaseSamePrefab act on an instance, so they go to
// scene objects and components and not to template assets.
void BindExtensions(lua_State* L) {
    // A named variable is needed, because BindTemplateOperations takes a non-const reference and a
    // temporary cannot bind to that. The same holds for tmpl below.
    LuaClass<GameObject> go(L, "Engine.GameObject");
    BindTemplateOperations(go);
    // Continues on the same registration object, so go:Spawn and go:Recycle end up in one class.
    go.Method("Recycle", [](GameObject& instance, std::optional<bool> forceDestroy) {
          return PoolManagerExt::Recycle(&instance, forceDestroy.value_or(false));
      })
        .Method("ReleaseSamePrefab", [](GameObject& instance, std::optional<int32_t> count) {
            return PoolManagerExt::ReleaseSamePrefab(&instance, count.value_or(0));
        });
    LuaClass<Engine::Component>(L, "Engine.Component")
        .Method("Recycle", [](Engine::Component& c, std::optional<bool> forceDestroy) {
            // Resolves the component to its owner first, so transform:Recycle() recycles the whole
            // object with all its components, just as calling Recycle on the object would.
            return PoolManagerExt::Recycle(&c.gameObject(), forceDestroy.value_or(false));
        })
        .Method("ReleaseSamePrefab", [](Engine::Component& c, std::optional<int32_t> count) {
            // Goes through the owner as well; the component itself is not passed to the pool.
            return PoolManagerExt::ReleaseSamePrefab(&c.gameObject(), count.value_or(0));
        });
    LuaClass<Engine::GameObjectTemplate> tmpl(L, "Engine.GameObjectTemplate");
    BindTemplateOperations(tmpl);
}

}  // namespace

// Registers the manager and then the methods on the engine classes. Both lead to the same pools,
// so a script may spawn through one and recycle through the other.
void BindPool(lua_State* L) {
    BindManager(L);
    BindExtensions(L);
}

}  // namespace Kelo::detail
