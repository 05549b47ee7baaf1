/*
 * Builds the world the pool tests run in and records what a pool does there. SetUp clears the
 * runtime references, fills the config, then brings up the resource manager and after it the pool
 * manager under one root; TearDown undoes this. Tests get a template by asset path, pass it on to
 * get its pool, and let a Recorder turn that pool's events into text lines.
 */
#include "tests/pool/PoolTestSupport.h"

#include <mutex>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/engine/Application.h"
#include "platform/engine/ComponentRegistry.h"

namespace PoolTest {

void Hostile::OnEnable() {
    // Keep this the last statement: the component goes with its object.
    if (onEnable) Engine::DestroyImmediate(&gameObject());
}
void Hostile::OnDisable() {
    if (onDisable) Engine::DestroyImmediate(&gameObject());
}
void Hostile::Register() {
    static std::once_flag once;
    // SetUp calls this before each test, but the type is registered once per process.
    std::call_once(once, [] { Engine::ComponentRegistry::Register<Hostile>("Test.Hostile"); });
}

void Recorder::Watch(Kelo::Pool& pool) {
    auto line = [this](const char* what) {
        return [this, what](Engine::Ref<Engine::GameObject> go) {
            // The reference can be empty by the time the event arrives, so the name is read only
            // after a check.
            lines.push_back(std::string(what) + " " + (go ? go->Name() : std::string("<gone>")));
        };
    };
    pool.ObjectCreated.Add([this](Engine::Ref<Engine::GameObject> go) {
        created.push_back(go.Get());
        // The object is already in the list when numbered, so the first becomes "Bullet(Clone)#1"
        // and later events show that name.
        go->SetName(go->Name() + "#" + std::to_string(created.size()));
        lines.push_back("Created " + go->Name());
    });
    pool.ObjectSpawn.Add(line("Spawn"));
    pool.ObjectRecycle.Add(line("Recycle"));
    pool.ObjectDestroyed.Add(line("Destroyed"));
}

namespace {
Engine::Routine Track(Engine::Routine inner, bool* done) {
    // The flag is set only once the inner routine has ended, which is what Run waits for.
    co_await inner;
    *done = true;
}
void SetConfig(const std::string& key, const std::string& value) {
    Kelo::VeskConfig::Instance().Config.insert_or_assign(key, Kelo::ConfigValue(Kelo::LuaValue(value)));
}
}  // namespace

void PoolTestBase::SetUp() {
    EngineTest::SetUp();
    Kelo::RuntimeRef::ResetAll();
    Hostile::onEnable = Hostile::onDisable = false;
    Hostile::Register();
    Engine::Application::SetStreamingAssetsPath(KELO_POOL_PACKAGE);
    SetConfig("SecurityAssetBundles", "game/secure");
    SetConfig("PreloadAssetBundles", "");
    Kelo::VeskConfig::Instance().IsSecurityModeABFile("");
    Kelo::ResourceManager::packingRules.reset();

    root = &Engine::GameObject::Create("AppRoot");
    Engine::DontDestroyOnLoad(*root);
    rm = &Kelo::ResourceManager::Instance();
    rm->Init(*root);
    Kelo::RuntimeRef::SetResourceManager(rm);
    // A failed assertion leaves SetUp here, with pm still null.
    ASSERT_TRUE(Run(*rm, rm->LoadManifest()));
    ASSERT_TRUE(Run(*rm, rm->LoadPackingRules()));
    ASSERT_NE(rm->AllManifest(), nullptr);
    pm = &Kelo::PoolManager::Instance();
    pm->Init(*root);
    Kelo::RuntimeRef::SetPoolManager(pm);
    // Drops the messages of the set-up, so tests see only their own.
    log.Clear();
}

void PoolTestBase::TearDown() {
    Kelo::PoolManager::debug = false;
    // The flags are static and would otherwise stay armed into the teardown below.
    Hostile::onEnable = Hostile::onDisable = false;
    Kelo::RuntimeRef::ResetAll();
    pm = nullptr;
    rm = nullptr;
    root = nullptr;
    EngineTest::TearDown();
    Engine::AssetBundle::UnloadAllAssetBundles(true);
    Engine::Resources::DestroyLooseAssets();
    Kelo::VeskConfig::Instance().Config.clear();
    Kelo::ResourceManager::packingRules.reset();
}

Engine::Object* PoolTestBase::Template(const char* asset) {
    Engine::Object* tmpl = pm->LoadPrefab(asset, nullptr);
    if (!tmpl) {
        std::string lines;
        for (auto& t : log.Texts()) lines += t + "\n";
        // The failure is not fatal: the caller still gets null, which PoolFor must not be given.
        ADD_FAILURE() << "no template " << asset << "; the log says:\n" << lines;
    }
    return tmpl;
}

Kelo::Pool& PoolTestBase::PoolFor(Engine::Object* prefab) { return pm->GetPool(*prefab, nullptr); }

bool PoolTestBase::Run(Engine::Behaviour& owner, Engine::Routine routine) {
    bool done = false;
    owner.StartRoutine(Track(std::move(routine), &done));
    return UntilReal([&] { return done; });
}

std::vector<std::string> PoolTestBase::Warnings(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& t : log.Texts(Engine::LogType::Warning))
        if (t.starts_with(prefix)) out.push_back(t);
    return out;
}

std::vector<std::string> PoolTestBase::ErrorLines(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& t : log.Errors())
        if (t.starts_with(prefix)) out.push_back(t);
    return out;
}

}  // namespace PoolTest
