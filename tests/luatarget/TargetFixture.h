#pragma once
// A Lua host for LuaTarget tests: the real LuaManager on the bridge's shared interpreter, scripts
// served from memory by a small resource manager, and helpers that build targets and read what
// the scripts recorded in the global list `Events`.
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Contracts.h"
#include "lua/LuaTarget.h"
#include "platform/assets/TextAsset.h"
#include "platform/engine/GameObject.h"
#include "tests/support/EngineFixture.h"

namespace KeloTest {

// Serves text assets from memory; everything else answers nothing.
class MemoryResources final : public Kelo::IResourceManager {
public:
    void Init(Engine::GameObject&) override {}
    void Free() override {}
    // Stores `text` under the asset path the Lua manager maps `module` to.
    void AddScript(std::string_view module, std::string_view text);
    Engine::Ref<Engine::Object> LoadObject(std::string_view asset) override;
    Engine::Routine Preload() override { return {}; }
    Engine::Routine LoadManifest() override { return {}; }
    Engine::Routine LoadPackingRules() override { return {}; }
    bool IsAssetBundleContains(std::string_view assetPath) override { return _assets.count(std::string(assetPath)) != 0; }
    void SetCachedFileNames(std::set<std::string>) override {}
    void LoadAsync(std::string_view asset, Kelo::AssetCallback onFinish, bool) override {
        if (onFinish) onFinish(LoadObject(asset));
    }
    std::optional<std::vector<std::string>> GetAsssetBundleAllAssetNames(std::string_view) override { return std::nullopt; }
    bool IsAssetBundleContainScript(std::string_view assetPath) override { return IsAssetBundleContains(assetPath); }

private:
    std::map<std::string, std::unique_ptr<Engine::TextAsset>> _assets;
};

class TargetTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A LuaTarget on a new active object, its fields set before it wakes.
    Kelo::LuaTarget& AddTarget(const std::string& objectName, const std::string& script,
                               const Kelo::LuaTargetValues& values = {});
    // Runs Lua on the manager's interpreter; the results as text (tostring of each), "|"-joined.
    std::string Lua(std::string_view chunk);
    // The error message the chunk raises; empty when it runs.
    std::string LuaFailure(std::string_view chunk);
    // The global list `Events`, ","-joined, emptied afterwards.
    std::string TakeEvents();

    MemoryResources resources;
    Engine::GameObject* root = nullptr;
};

// A script recording every event function of its table into `Events`, as "Name" or
// "Name:param"; it keeps its table in the global `Last` and has an empty "args".
extern const char* const kRecorderScript;

}  // namespace KeloTest
