#include "root/App.h"

#include <type_traits>

#include "core/CoroutineManager.h"
#include "core/ManagerRegistry.h"
#include "core/RuntimeRef.h"
#include "core/TimeManager.h"
#include "core/VeskConfig.h"
#include "locale/Locale.h"
#include "locale/l10nManager.h"
#include "log/DebugOptions.h"
#include "log/LoadProfiler.h"
#include "log/LogManager.h"
#include "lua/LuaManager.h"
#include "net/NetworkManager.h"
#include "platform/engine/Debug.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Scene.h"
#include "platform/lua/LuaError.h"
#include "platform/assets/Resources.h"
#include "pool/PoolManager.h"
#include "resources/paths/BundleSettings.h"
#include "resources/paths/PackingRules.h"
#include "resources/ResourceManager.h"
#include "sdk/SdkManager.h"
#include "update/ConfigManager.h"
#include "update/ResourceUpdater.h"

namespace Kelo {

using Engine::Debug;
using Engine::GameObject;

namespace {
template <class T>
void SetPoolManagerService() {
    if constexpr (std::is_base_of_v<IPoolManager, T>) RuntimeRef::SetPoolManager(&T::Instance());
    else T::Instance();  // created with the others; the pool service comes with pooling
}

Engine::Routine Holding(Engine::Routine routine, std::shared_ptr<char> alive) {
    co_await routine;
    (void)alive;
}

// A manager's routine runs on the manager, not on whoever waits for it, so it stops when the
// manager goes instead of resuming into freed memory; the caller waits until it ended either way.
Engine::Routine OnManager(IManager& manager, Engine::Routine routine) {
    auto* owner = dynamic_cast<Engine::Behaviour*>(&manager);
    if (!owner) {
        co_await routine;
        co_return;
    }
    auto alive = std::make_shared<char>();
    std::weak_ptr<char> running = alive;
    Engine::StartRoutine(*owner, Holding(std::move(routine), std::move(alive)));
    while (!running.expired()) co_await Engine::NextFrame{};
}

std::string ErrorText(const std::exception& e) {
    std::string trace;
    if (auto* lua = dynamic_cast<const Engine::Lua::LuaException*>(&e)) trace = lua->Traceback();
    return std::string(e.what()) + "\n" + trace;
}
}  // namespace

namespace {
template <class... M>
struct ManagerList {
    template <class F>
    static void ForEach(F&& f) {
        (f.template operator()<M>(), ...);
    }
};

// The built-in managers: registered, initialised and freed in this order, each after those it
// uses. Released in it too, except that the pool manager goes before the resource manager: its
// pooled instances and templates come from assets the resource manager owns, so they are
// destroyed while those assets still exist.
using BuiltInManagers = ManagerList<TimeManager, ResourceManager, PoolManager, CoroutineManager, NetworkManager,
                                    l10nManager, ConfigManager, SdkManager, LogManager, LuaManager>;
}  // namespace

void App::RegisterBuiltInManagers() {
    static bool done = false;
    if (done) return;
    done = true;
    BuiltInManagers::ForEach([]<class M>() { ManagerRegistry::Register<M>(); });
    VeskConfig::LuaManagerSingleton = [] { return static_cast<ILuaManager*>(&LuaManager::Instance()); };
    // component kinds that content templates name
    PackingRules::RegisterType();
    UnloadUnusedAssets = [] { Engine::Resources::UnloadUnusedAssets(); };
    // the resource manager asks the locale service for the language of a template load
    ResourceManager::CurrentLanguage = [] { return Locale::Instance().language(); };
    ResourceManager::GetPrefabPath = [](std::string_view asset) { return Locale::Instance().GetPrefabPath(asset); };
    // bundle reads timed by the debug options; the options' restart is the root's
    ResourceManager::ShowABLoadTime = [](uint64_t load, const std::string& name, const std::string& label, int stage) {
        LoadProfiler::BundleLoad(load, name, label, static_cast<LoadStage>(stage));
    };
    DebugOptions::AppRestart = [] { App::Restart(); };
}

template <class T>
App::ManagerEntry App::Entry() {
    T& m = T::Instance();
    return ManagerEntry{&m, Engine::Ref<Engine::Object>(&m)};
}

App& App::LoadApp() {
    RegisterBuiltInManagers();
    _restart = false;
    auto& go = GameObject::Create("AppRoot");
    auto& app = go.AddComponent<App>();
    RuntimeRef::SetApp(&app);
    return app;
}

void App::InitRuntimeRef() {
    RegisterBuiltInManagers();
    RuntimeRef::SetResourceManager(&ResourceManager::Instance());
    RuntimeRef::SetLuaManager(&LuaManager::Instance());
    SetPoolManagerService<PoolManager>();
    RuntimeRef::SetVeskConfig(&VeskConfig::Instance());
    // a new updater per patcher; the factory, once set, stays for the process
    if (!RuntimeRef::NewResourceUpdater)
        RuntimeRef::NewResourceUpdater = [] { return std::make_shared<ResourceUpdater>(); };
    auto shared = LuaManager::SharedLuaEnv();
    if (shared && RuntimeRef::LuaEnv() != shared.get()) RuntimeRef::SetLuaEnv(shared);
}

void App::FreeRuntimeRef() {
    RuntimeRef::SetResourceManager(nullptr);
    RuntimeRef::SetLuaManager(nullptr);
    RuntimeRef::SetPoolManager(nullptr);
    RuntimeRef::SetVeskConfig(nullptr);
}

void App::RegisterManagers() {
    Debug::Log("[App] Register Managers");
    RuntimeRef::SetLuaManager(&LuaManager::Instance());
    RuntimeRef::SetResourceManager(&ResourceManager::Instance());
    SetPoolManagerService<PoolManager>();
    BuiltInManagers::ForEach([this]<class M>() { _managers.push_back(Entry<M>()); });
}

void App::InitManagers() {
    Debug::Log("[App] Init Managers");
    for (size_t i = 0; i < _managers.size(); ++i) {
        IManager* m = _managers[i].Get();
        if (!m) {
            Debug::LogError("is null : " + std::to_string(i));
            continue;
        }
        m->Init(gameObject());
    }
    _isMgrInited = true;
}

Engine::Routine App::InitEnv(Engine::Delegate<void()> onFinished) {
    Engine::Ref<App> self = this;
    if (auto* rm = RuntimeRef::ResourceManager()) co_await OnManager(*rm, rm->LoadManifest());
    if (!self) co_return;
    // read only now: the configuration script comes from content whose manifest was just loaded
    VeskConfig::Instance().LoadVeskConfig();
    if (auto* rm = RuntimeRef::ResourceManager()) co_await OnManager(*rm, rm->LoadPackingRules());
    if (!self) co_return;
    InitManagersWithEnv();
    if (onFinished) onFinished();
}

void App::InitManagersWithEnv() { LogManager::Instance().InitWithEnv(); }

void App::InitExtMgrs() {
    _extMgrs.clear();
    std::string setting = VeskConfig::Instance().GetS("ExtManagers");
    if (setting.empty()) return;
    const std::vector<std::string> names = BundleSettings::SplitList(setting);
    Debug::Log("[App] There are " + std::to_string(names.size()) + " Extra Manager(s) found");
    for (const auto& name : names) {
        Debug::Log("[App] Register Extra Manager : " + name);
        std::string full = name.find('.') == std::string::npos ? "Kelo." + name : name;
        IManager* m = ManagerRegistry::Instance(full);
        if (!m) {
            Debug::LogError("[App] Invalid Extra Manager Name : " + full);
            continue;
        }
        _extMgrs.push_back(ManagerEntry{m, Engine::Ref<Engine::Object>(dynamic_cast<Engine::Object*>(m))});
    }
    if (!_extMgrs.empty()) InitExtManagers();
}

void App::InitExtManagers() {
    Debug::Log("[App] Init Extra Managers");
    for (auto& e : _extMgrs)
        if (auto* m = e.Get()) m->Init(gameObject());
}

void App::FreeManagers() {
    Debug::Log("[App] Free Managers");
    for (auto& e : _extMgrs)
        if (auto* m = e.Get()) m->Free();
    for (auto& e : _managers)
        if (auto* m = e.Get()) m->Free();
    _isMgrInited = false;
    UnregisterManagers();
    VeskConfig::Instance().Clear();
}

void App::UnregisterManagers() {
    _managers.clear();
    BuiltInManagers::ForEach([]<class M>() {
        if constexpr (std::is_same_v<M, ResourceManager>) PoolManager::Release();
        M::Release();  // a second Release of the pool manager does nothing
    });
}

void App::AddAppRestart(Engine::Delegate<void()> del) {
    OnRestartCallback.Add([del] { if (del) del(); });
}

void App::Unload() { UnloadApp(); }

void App::UnloadApp() {
    App* app = GameObject::FindObjectOfType<App>();
    if (!app) return;
    if (Engine::SceneManager::GetActiveScene().name() == "Main") {
        try {
            if (auto* lua = RuntimeRef::LuaManager()) lua->RunScriptFree();
        } catch (const std::exception& e) {
            Debug::LogError("LuaManager Run Free Script Exception: " + ErrorText(e));
        }
    }
    if (!app->OnRestartCallback.Empty()) app->OnRestartCallback.Invoke();
    Engine::Destroy(app);
    if (auto* root = GameObject::Find("AppRoot")) Engine::Destroy(root);
}

// The objects destroyed for a restart go with the frame's deferred destruction; only then are
// the assets they held unused. Checked once per frame (the queue drains early in each frame).
void App::UnloadAfterTearDown(int frames) {
    constexpr int kMaxFrames = 10;
    Engine::MainThreadQueue::Post([frames] {
        if (GameObject::Find("AppRoot") && frames < kMaxFrames) {
            UnloadAfterTearDown(frames + 1);
            return;
        }
        if (frames >= kMaxFrames)
            Debug::LogWarning("[App] The root was still there " + std::to_string(kMaxFrames) +
                              " frames after the restart; unloading unused assets anyway");
        if (UnloadUnusedAssets) UnloadUnusedAssets();
    });
}

void App::Restart() {
    _restart = true;
    if (auto* ui = GameObject::Find("UI")) Engine::Destroy(ui);
    if (auto* audio = GameObject::Find("Audio")) Engine::Destroy(audio);
    UnloadApp();
    FreeRuntimeRef();
    UnloadAfterTearDown(0);
}

void App::Awake() { Engine::DontDestroyOnLoad(gameObject()); }

void App::Start() { StartRoutine(StartRoutineBody()); }

Engine::Routine App::StartRoutineBody() {
    RegisterManagers();
    InitManagers();
    co_await Engine::NextFrame{};
    if (!OnInitedCallback.Empty()) OnInitedCallback.Invoke();
}

void App::Update() {
    if (!_isMgrInited) return;
    if (auto* lua = RuntimeRef::LuaManager()) lua->Tick();
}

void App::OnApplicationFocus(bool hasFocus) {
    if (_isMgrInited) LuaManager::Instance().OnFocus(hasFocus);
}

void App::OnApplicationPause(bool pauseStatus) {
    if (_isMgrInited) LuaManager::Instance().OnPause(pauseStatus);
}

void App::OnApplicationQuit() {
    try {
        if (auto* lua = RuntimeRef::LuaManager()) lua->RunScriptQuit();
    } catch (const std::exception& e) {
        Debug::LogError("LuaManager Run Quit Script Exception: " + ErrorText(e));
    }
}

void App::OnDestroy() {
    FreeManagers();
    if (_restart) Engine::SceneManager::LoadScene(0);
}

}  // namespace Kelo
