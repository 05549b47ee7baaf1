// Script API members that scripts reach through the real interpreter: the resource manager's
// routines and queries on the demo content, the Utilities helpers, the Lua manager's text of a
// global, and 64-bit unsigned fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lua/bindings/HostBindings.h"
#include "net/FlatObject.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "resources/ResourceManager.h"
#include "tests/lua/LuaTestSupport.h"
#include "update/ConfigManager.h"

using namespace Kelo;
using Engine::Lua::LuaValue;
using KeloTest::LuaHostTest;

namespace {

class ScriptHelpersTest : public LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        Attach();
    }
    // The text a chunk returns; a Lua error fails the test.
    std::string Text(const std::string& chunk) {
        auto r = Run(chunk);
        const std::string* s = r.empty() ? nullptr : r.front().ToString();
        return s ? *s : "<not a text>";
    }
    // The Lua error a chunk raises, or "" when it runs.
    std::string ErrorOf(const std::string& chunk) {
        try {
            Manager().Env()->DoString(chunk, "test");
        } catch (const Engine::Lua::LuaException& e) {
            return e.Message();
        }
        return {};
    }
};

// The real resource manager on the demo package, driven from Lua only.
class ResourceScriptTest : public ScriptHelpersTest {
protected:
    void SetUp() override {
        ScriptHelpersTest::SetUp();
        Engine::Application::SetStreamingAssetsPath(KELO_DEMO_PACKAGE);
        VeskConfig::Instance().Config.insert_or_assign("PreloadAssetBundles", ConfigValue(LuaValue(std::string("prefabs"))));
        // the demo's setting; decided once per process, as on the device
        VeskConfig::Instance().Config.insert_or_assign("SecurityAssetBundles", ConfigValue(LuaValue(std::string("game/secure"))));
        VeskConfig::Instance().IsSecurityModeABFile("");
        ResourceManager::packingRules.reset();
        auto& root = Engine::GameObject::Create("Root");
        Engine::DontDestroyOnLoad(root);
        ResourceManager::Instance().Init(root);
    }
    void TearDown() override {
        ScriptHelpersTest::TearDown();
        Engine::AssetBundle::UnloadAllAssetBundles(true);
        Engine::Resources::DestroyLooseAssets();
        ResourceManager::packingRules.reset();
    }
    static std::string StoredName(const std::string& logical) {
        const BundleNameMap* map = ResourceManager::Instance().AllManifest();
        const std::string* stored = map ? map->Find(logical) : nullptr;
        return stored ? *stored : "<unknown " + logical + ">";
    }
    // Runs `call` (a method call on the manager taking a finish callback) to its end.
    void RunToEnd(const std::string& call) {
        Run("finished = false Kelo.ResourceManager.Instance:" + call + "(function() finished = true end)");
        EXPECT_TRUE(UntilReal([&] { return Run("return finished").at(0) == LuaValue(true); })) << call << " did not finish";
    }
};

TEST_F(ResourceScriptTest, RoutinesRunOnTheManagerAndQueriesAnswerNone) {
    EXPECT_EQ(Text("return tostring(Kelo.ResourceManager.Instance.AllManifest)"), "nil");
    // without a callback the routine runs all the same
    Run("Kelo.ResourceManager.Instance:LoadManifest()");
    EXPECT_TRUE(UntilReal([] { return ResourceManager::Instance().AllManifest() != nullptr; }));
    EXPECT_EQ(Text("return Kelo.ResourceManager.Instance.AllManifest['game/prefabs.pack']"), StoredName("game/prefabs.pack"));
    RunToEnd("LoadPackingRules");
    EXPECT_NE(ResourceManager::packingRules, nullptr) << testing::PrintToString(log.Texts());
    log.Clear();
    RunToEnd("Preload");
    EXPECT_TRUE(log.Contains("Preload AssetBundle prefabs"));
    EXPECT_TRUE(ResourceManager::Instance().IsBundleOpen(StoredName("game/prefabs.pack")));

    // an open bundle lists its assets; an unopened or unknown one answers nil, not an empty list
    EXPECT_EQ(Text("local names = Kelo.ResourceManager.Instance:GetAsssetBundleAllAssetNames('prefabs') "
                   "return type(names) .. ':' .. table.concat(names, ',')"),
              "table:assets/game/prefabs/spinner.prefab");
    EXPECT_EQ(Text("return tostring(Kelo.ResourceManager.Instance:GetAsssetBundleAllAssetNames('core'))"), "nil");
    EXPECT_EQ(Text("return tostring(Kelo.ResourceManager.Instance:GetAsssetBundleAllAssetNames('nothing'))"), "nil");
    // a path the mapping gives no bundle answers nil, not an empty text
    EXPECT_EQ(Text("return tostring(Kelo.ResourceManager.Instance:AssetNameToAbName('assets/toolgen/a.bytes'))"), "nil");
    EXPECT_EQ(Text("return Kelo.ResourceManager.Instance:AssetNameToAbName('Assets/Game/Prefabs/Spinner.prefab')"),
              StoredName("game/prefabs.pack"));

    // nil keeps the cached set; a list replaces it
    Run("Kelo.ResourceManager.Instance:SetCachedFileNames({'game/core.pack'})");
    Run("Kelo.ResourceManager.Instance:SetCachedFileNames(nil)");
    ASSERT_TRUE(ResourceManager::Instance().CachedFileNames().has_value());
    EXPECT_EQ(*ResourceManager::Instance().CachedFileNames(), std::set<std::string>{"game/core.pack"});
    Run("Kelo.ResourceManager.Instance:SetCachedFileNames({})");
    EXPECT_EQ(*ResourceManager::Instance().CachedFileNames(), std::set<std::string>{});
}

struct SplitCase {
    const char* text;
    const char* fields;  // "[key]=[value]" sorted by key, ";"-joined
};

TEST_F(ScriptHelpersTest, GetSplitReadsFlatObjectTexts) {
    const SplitCase cases[] = {
        {"{}", ""},
        {"", ""},
        {R"({"name":"kelo","level":"3"})", "[level]=[3];[name]=[kelo]"},
        {R"({"a": "1"})", "[a]=[ 1]"},              // a blank after the colon starts the value
        {R"({"a" :"1"})", "[a ]=[1]"},              // a blank before the colon ends the key
        {R"({"at":"12:30"})", "[at]=[12]"},         // a value is cut at its first colon
        {R"({"a":"1,2"})", "[a]=[1]"},              // the item after the comma has no colon
        {R"({"a":"{x}"})", "[a]=[x]"},              // braces inside a value go too
        {"a:b:c:d", "[a]=[b];[b]=[c]"},              // four pieces give (0,1) and (1,2)
        {"a,,b:c", "[b]=[c]"},                      // empty items are kept and add nothing
    };
    Run("function render(t) local keys = {} for k in pairs(t) do keys[#keys + 1] = k end table.sort(keys) "
        "local out = {} for _, k in ipairs(keys) do out[#out + 1] = '[' .. k .. ']=[' .. t[k] .. ']' end "
        "return table.concat(out, ';') end");
    auto env = Manager().Env();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        env->SetGlobal("input", std::string(c.text));
        EXPECT_EQ(Text("return render(Kelo.Utilities.GetSplit(input))"), c.fields);
    }
    EXPECT_NE(ErrorOf(R"(Kelo.Utilities.GetSplit('{"a":"1","a":"2"}'))").find("post data names the key \"a\" twice"),
              std::string::npos);
    EXPECT_NE(ErrorOf("Kelo.Utilities.GetSplit(nil)"), "");
    env->SetGlobal("input", std::string(kMaxFlatObjectBytes + 1, 'x'));
    EXPECT_NE(ErrorOf("Kelo.Utilities.GetSplit(input)").find("is over the limit"), std::string::npos);
}

TEST_F(ScriptHelpersTest, GetDeviceIdIsTheEnginesIdentifier) {
    std::string id = Text("return Kelo.Utilities.GetDeviceID()");
    EXPECT_EQ(id, Engine::Application::deviceUniqueIdentifier());
    EXPECT_EQ(id.size(), 32u);
}

TEST_F(ScriptHelpersTest, GetStringGivesTheTextOfStringAndNumberGlobals) {
    Run("s = 'text' i = 42 f = 1.5 whole = 3.0 b = true t = {}");
    const std::pair<const char*, const char*> cases[] = {
        {"s", "text"}, {"i", "42"}, {"f", "1.5"}, {"whole", "3.0"}, {"b", ""}, {"t", ""}, {"missing", ""}};
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Manager().GetString(name), text);
        EXPECT_EQ(Text(std::string("return Kelo.LuaManager.Instance:GetString('") + name + "')"), text);
    }
}

TEST_F(ScriptHelpersTest, UnsignedSixtyFourBitFieldsKeepTheirValue) {
    struct Case {
        const char* json;
        const char* kind;  // math.type in Lua
        const char* text;  // %.17g of the value
    };
    const Case cases[] = {
        {R"({"lineSwitch": 5})", "integer", "5"},
        {R"({"lineSwitch": 9223372036854775807})", "integer", "9223372036854775807"},
        {R"({"lineSwitch": 9223372036854775808})", "float", "9.2233720368547758e+18"},
        {R"({"lineSwitch": 18446744073709551615})", "float", "1.8446744073709552e+19"},
    };
    auto env = Manager().Env();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        env->SetGlobal("json", std::string(c.json));
        EXPECT_EQ(Text("assert(Kelo.ConfigManager.Instance:UpdateServerInfo(json)) "
                       "local v = Kelo.ConfigManager.Instance.ServerBaseInfo.lineSwitch "
                       "return math.type(v) .. ' ' .. (math.type(v) == 'integer' and tostring(v) or string.format('%.17g', v)) "
                       ".. ' ' .. tostring(v > 0)"),
                  std::string(c.kind) + " " + c.text + " true");
    }
    // and back: a float above the largest Lua integer sets the unsigned value
    Run("Kelo.ConfigManager.Instance.ServerBaseInfo.lineSwitch = 2^63");
    EXPECT_EQ(ConfigManager::Instance().GetServerBaseInfo()->lineSwitch, uint64_t{1} << 63);
    Run("Kelo.ConfigManager.Instance.ServerBaseInfo.lineSwitch = 12");
    EXPECT_EQ(ConfigManager::Instance().GetServerBaseInfo()->lineSwitch, 12u);
    EXPECT_NE(ErrorOf("Kelo.ConfigManager.Instance.ServerBaseInfo.lineSwitch = 2^64"), "");
}

}  // namespace
