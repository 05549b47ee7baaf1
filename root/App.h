#pragma once
// The application root: one component on "AppRoot" that survives scene loads. Owns the ordered
// list of managers, initialises them, loads the content-dependent environment, ticks the Lua host
// and tears everything down again for a restart or at the end.
#include <functional>
#include <vector>

#include "core/Contracts.h"
#include "platform/engine/GameObject.h"

namespace Kelo {

class App final : public Engine::Behaviour, public IApp {
public:
    static constexpr std::string_view kFullName = "Kelo.App";
    std::string_view TypeName() const override { return kFullName; }

    Engine::Event<> OnInitedCallback;
    Engine::Event<> OnRestartCallback;

    static App& LoadApp();
    static void InitRuntimeRef();
    static void FreeRuntimeRef();

    void RegisterManagers();
    void InitManagers();
    Engine::Routine InitEnv(Engine::Delegate<void()> onFinished);
    void InitManagersWithEnv();
    void InitExtMgrs();
    void InitExtManagers();
    void FreeManagers();
    void UnregisterManagers();

    void AddAppRestart(Engine::Delegate<void()> del) override;
    void Unload() override;
    static void UnloadApp();
    static void Restart();

    bool IsManagerInited() const { return _isMgrInited; }
    size_t ManagerCount() const { return _managers.size(); }
    size_t ExtManagerCount() const { return _extMgrs.size(); }

    // The built-in managers as extra-manager names, and the root's own hooks (once per process).
    static void RegisterBuiltInManagers();
    // What a restart asks of the engine after the root is gone: drop assets nothing references.
    static inline std::function<void()> UnloadUnusedAssets;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnApplicationPause(bool pauseStatus) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    // A manager as the root sees it: none once its object is gone.
    struct ManagerEntry {
        IManager* manager = nullptr;
        Engine::Ref<Engine::Object> object;
        IManager* Get() const { return object ? manager : nullptr; }
    };
    template <class T>
    static ManagerEntry Entry();
    Engine::Routine StartRoutineBody();
    static void UnloadAfterTearDown(int frames);

    std::vector<ManagerEntry> _managers;
    std::vector<ManagerEntry> _extMgrs;
    bool _isMgrInited = false;
    static inline bool _restart = false;
};

}  // namespace Kelo
