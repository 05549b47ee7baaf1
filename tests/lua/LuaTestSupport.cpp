/*
 * Backs the Lua host tests with script texts held in memory and with a fixture that wires them to
 * the Lua manager. Texts stored by a test are found again by lower-cased path when the host loads
 * them. Set-up registers the resources, attaching then starts the manager on a root object, and
 * only after that can chunks run.
 */
#include "tests/lua/LuaTestSupport.h"

#include <algorithm>
#include <cctype>

#include "platform/engine/GameObject.h"

namespace KeloTest {

Engine::Routine MemoryResources::Preload() { co_return; }
Engine::Routine MemoryResources::LoadManifest() { co_return; }
Engine::Routine MemoryResources::LoadPackingRules() { co_return; }

namespace {
std::string Lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
}  // namespace

void MemoryResources::Put(const std::string& asset, const std::string& text) {
    auto* p = reinterpret_cast<const std::byte*>(text.data());
    // Storing under an existing key destroys the earlier asset, while the new one keeps the
    // caller's spelling as its name.
    _assets[Lower(asset)] = std::make_unique<Engine::TextAsset>(asset, std::vector<std::byte>(p, p + text.size()));
}

void MemoryResources::Remove(const std::string& asset) { _assets.erase(Lower(asset)); }

size_t MemoryResources::Loads(const std::string& asset) const {
    auto it = _loads.find(Lower(asset));
    return it == _loads.end() ? 0 : it->second;
}

Engine::Ref<Engine::Object> MemoryResources::LoadObject(std::string_view asset) {
    std::string key = Lower(asset);
    // Counted before the lookup, so failed loads count too; "A/B.bytes" and "a/b.bytes" share one
    // counter, which Remove leaves alone.
    ++_loads[key];
    auto it = _assets.find(key);
    if (it == _assets.end()) return {};
    return Engine::Ref<Engine::Object>(it->second.get());
}

bool MemoryResources::IsAssetBundleContains(std::string_view assetPath) { return _assets.count(Lower(assetPath)) > 0; }

void LuaHostTest::SetUp() {
    EngineTest::SetUp();
    Engine::Lua::LuaEnv::ResetShared();
    Kelo::RuntimeRef::ResetAll();
    // Must follow ResetAll, which would otherwise undo the registration.
    Kelo::RuntimeRef::SetResourceManager(&resources);
    Kelo::VeskConfig::Instance().Config.clear();
    Kelo::VeskConfig::LuaManagerSingleton = [] { return static_cast<Kelo::ILuaManager*>(&Kelo::LuaManager::Instance()); };
}

void LuaHostTest::TearDown() {
    // Frees the interpreter while the registry and engine are still up; tests that never attached
    // skip this.
    if (Kelo::LuaManager::HasInstance() && Manager().Env()) Manager().Free();
    Kelo::VeskConfig::Instance().Config.clear();
    Kelo::VeskConfig::LuaManagerSingleton = nullptr;
    Kelo::RuntimeRef::ResetAll();
    EngineTest::TearDown();
    Engine::Lua::LuaEnv::ResetShared();
}

Kelo::LuaManager& LuaHostTest::Attach() {
    auto& root = Engine::GameObject::Create("AppRoot");
    Engine::DontDestroyOnLoad(root);  // as the root's object: the manager survives scene loads
    Kelo::LuaManager& m = Manager();
    Kelo::RuntimeRef::SetLuaManager(&m);
    m.Init(root);
    return m;
}

std::vector<Engine::Lua::LuaValue> LuaHostTest::Run(const std::string& chunk) {
    auto env = Manager().Env();
    if (!env) {
        ADD_FAILURE() << "no interpreter attached";
        return {};
    }
    try {
        return env->DoString(chunk, "test");
    } catch (const Engine::Lua::LuaException& e) {
        // Non-fatal: the test carries on with an empty result, so callers must check before
        // reading the first value.
        ADD_FAILURE() << e.FullText();
        return {};
    }
}

void LuaHostTest::PutScript(const std::string& module, const std::string& text) {
    // For example, "UI.MainView" is stored as "assets/toolgen/gamescripts/ui/mainview.bytes".
    resources.Put(Kelo::LuaManager::updateScriptPath(module), text);
}

}  // namespace KeloTest
