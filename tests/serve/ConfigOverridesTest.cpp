// The settings laid over the configuration script's table: applied after every load the script
// answered with a table (so a reload after Clear keeps them), never in place of a failed load.
#include <gtest/gtest.h>

#include "core/VeskConfig.h"
#include "platform/lua/LuaEnv.h"
#include "tests/core/NullLuaManager.h"
#include "tests/support/LogCapture.h"

namespace ServeTest {
namespace {

using Kelo::ConfigValue;
using Kelo::LuaValue;
using Kelo::VeskConfig;

// Answers LoadConfig with what the configuration chunk returns in a real interpreter.
struct ScriptedLua final : NullLuaManager {
    std::string chunk;
    int loads = 0;
    Kelo::LuaValues LoadConfig(std::string_view) override {
        ++loads;
        if (chunk.empty()) return {};
        return env->DoString(chunk, "config");
    }
    std::shared_ptr<Engine::Lua::LuaEnv> env = std::make_shared<Engine::Lua::LuaEnv>();
};

class Overrides : public ::testing::Test {
protected:
    void SetUp() override {
        VeskConfig::LuaManagerSingleton = [this] { return &lua; };
        VeskConfig::Overrides = {{"RootURL", ConfigValue(LuaValue(std::string("http://127.0.0.1:9/")))},
                                 {"UseDynamicAsync", ConfigValue(LuaValue(false))}};
        config.Config.clear();
    }
    void TearDown() override {
        VeskConfig::LuaManagerSingleton = nullptr;
        VeskConfig::Overrides.clear();
    }
    ScriptedLua lua;
    VeskConfig config;
    KeloTest::LogCapture log;
};

TEST_F(Overrides, LaidOverEveryLoadOfTheScript) {
    lua.chunk = R"(return { RootURL = "http://content.invalid/", UseDynamicAsync = true, Project = "demo" })";
    EXPECT_EQ(config.GetS("RootURL"), "http://127.0.0.1:9/");
    EXPECT_FALSE(config.GetB("UseDynamicAsync"));
    EXPECT_EQ(config.GetS("Project"), "demo") << "what is not overridden comes from the script";
    config.Clear();
    EXPECT_EQ(config.GetS("RootURL"), "http://127.0.0.1:9/") << "a reload (a restart) keeps the override";
    EXPECT_EQ(lua.loads, 2);
    EXPECT_TRUE(log.ContainsPart("[VeskConfig] RootURL overridden from the command line"));
    EXPECT_TRUE(log.ContainsPart("[VeskConfig] UseDynamicAsync overridden from the command line"));
}

TEST_F(Overrides, NeverStandInForAFailedLoad) {
    lua.chunk.clear();  // the script is missing: LoadConfig answers none
    EXPECT_EQ(config.GetS("RootURL"), "");
    EXPECT_TRUE(config.Config.empty()) << "the next lookup tries the script again";
    EXPECT_TRUE(log.ContainsPart("[VeskConfig] Load VeskConfig failed"));
    EXPECT_FALSE(log.ContainsPart("overridden"));
}

}  // namespace
}  // namespace ServeTest
