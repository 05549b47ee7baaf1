#pragma once
// The one registry through which the base layer finds the current service implementations.
// Filled by the host: factories before the first scene loads, services when the root is set up.
// Main thread only; a service read before anything set it is none.
#include <functional>
#include <memory>

#include "core/Contracts.h"
#include "platform/engine/Object.h"

namespace Kelo {

// A registry slot. A service that is an engine object reads as none once the object is
// destroyed, so a stale slot never hands out a dead component.
template <class I>
class ServiceSlot {
public:
    I* Get() const {
        if (_isObject && !_object) return nullptr;
        return _ptr;
    }
    void Set(I* p) {
        _keep.reset();
        _ptr = p;
        auto* obj = dynamic_cast<Engine::Object*>(p);
        _isObject = obj != nullptr;
        _object = obj;
    }
    void Set(std::shared_ptr<I> p) {
        Set(p.get());
        _keep = std::move(p);
    }

private:
    I* _ptr = nullptr;
    bool _isObject = false;
    Engine::Ref<Engine::Object> _object;
    std::shared_ptr<I> _keep;
};

class RuntimeRef {
public:
    RuntimeRef() = delete;

    static IVeskConfig* VeskConfig() { return _veskConfig.Get(); }
    static void SetVeskConfig(IVeskConfig* v) { _veskConfig.Set(v); }
    static IApp* App() { return _app.Get(); }
    static void SetApp(IApp* v) { _app.Set(v); }
    static IResourceManager* ResourceManager() { return _resourceManager.Get(); }
    static void SetResourceManager(IResourceManager* v) { _resourceManager.Set(v); }
    static ILuaManager* LuaManager() { return _luaManager.Get(); }
    static void SetLuaManager(ILuaManager* v) { _luaManager.Set(v); }
    static ILuaEnv* LuaEnv() { return _luaEnv.Get(); }
    static void SetLuaEnv(std::shared_ptr<ILuaEnv> v) { _luaEnv.Set(std::move(v)); }
    static IPoolManager* PoolManager() { return _poolManager.Get(); }
    static void SetPoolManager(IPoolManager* v) { _poolManager.Set(v); }

    static inline std::function<std::shared_ptr<IResourceUpdater>()> NewResourceUpdater;
    static inline std::function<std::shared_ptr<ILanguageUpdater>()> NewLanguageUpdater;
    static inline std::function<std::shared_ptr<IResourceExtract>()> NewResourceExtractor;
    static inline std::function<std::shared_ptr<IInitializer>(Engine::GameObject&)> NewInitializer;

    // Everything back to empty (tests).
    static void ResetAll();

private:
    static inline ServiceSlot<IVeskConfig> _veskConfig;
    static inline ServiceSlot<IApp> _app;
    static inline ServiceSlot<IResourceManager> _resourceManager;
    static inline ServiceSlot<ILuaManager> _luaManager;
    static inline ServiceSlot<ILuaEnv> _luaEnv;
    static inline ServiceSlot<IPoolManager> _poolManager;
};

}  // namespace Kelo
