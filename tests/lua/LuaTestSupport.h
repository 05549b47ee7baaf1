#pragma once
// What the Lua host tests share: an in-memory resource manager serving script text assets the
// way bundles name them (lower-case paths, looked up ignoring case), and a fixture with a clean
// engine, that resource manager in the registry and a Lua manager to attach.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/LuaValue.h"
#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "lua/LuaManager.h"
#include "platform/assets/TextAsset.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace KeloTest {

class MemoryResources final : public Kelo::IResourceManager {
public:
    // `asset` is the path the host asks for ("assets/toolgen/gamescripts/main.bytes").
    void Put(const std::string& asset, const std::string& text);
    void Remove(const std::string& asset);
    size_t Loads(const std::string& asset) const;

    void Init(Engine::GameObject&) override {}
    void Free() override {}
    Engine::Ref<Engine::Object> LoadObject(std::string_view asset) override;
    // Out of line: clang 14 with AddressSanitizer cannot emit inline coroutines.
    Engine::Routine Preload() override;
    Engine::Routine LoadManifest() override;
    Engine::Routine LoadPackingRules() override;
    bool IsAssetBundleContains(std::string_view assetPath) override;
    void SetCachedFileNames(std::set<std::string>) override {}
    using IResourceManager::LoadAsync;
    void LoadAsync(std::string_view asset, Kelo::AssetCallback onFinish, bool) override {
        if (onFinish) onFinish(LoadObject(asset));
    }
    std::optional<std::vector<std::string>> GetAsssetBundleAllAssetNames(std::string_view) override { return std::nullopt; }
    bool IsAssetBundleContainScript(std::string_view assetPath) override { return IsAssetBundleContains(assetPath); }

private:
    std::map<std::string, std::unique_ptr<Engine::TextAsset>> _assets;  // by lower-case path
    std::map<std::string, size_t> _loads;
};

class LuaHostTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The manager attached under a stand-in root object.
    Kelo::LuaManager& Attach();
    Kelo::LuaManager& Manager() { return Kelo::LuaManager::Instance(); }
    // Runs Lua on the attached interpreter; a Lua error fails the test with its traceback.
    std::vector<Engine::Lua::LuaValue> Run(const std::string& chunk);
    // A script asset under the path the manager maps `module` to.
    void PutScript(const std::string& module, const std::string& text);

    MemoryResources resources;
    LogCapture log{true};
};

}  // namespace KeloTest
