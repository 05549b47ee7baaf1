// Error upload end to end through the application root: the configuration script in the content
// arms it, the game's script raises errors, the collector gets one record per distinct error
// with every field filled, in order.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "core/RuntimeRef.h"
#include "platform/engine/Application.h"
#include "platform/engine/Scene.h"
#include "root/App.h"
#include "root/Main.h"
#include "tests/lua/LuaTestSupport.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Strings = std::vector<std::string>;

// Runs error upload through the whole application. SetUp provides a configuration script that
// points at a local HTTP server, this main script and a scene whose object carries the Main
// component; loading that scene boots the application. The script then fails once in Init and once
// per focus change, and the test reads back the records that the server received. The DataCache
// stub supplies the user id as text and the server id as a number.
constexpr const char* kMain = R"(
DataCache = { Get = function(route, path) return ({ ["i.uId"] = "u-77", ["i.sId"] = 12 })[path] end }
function Init() error("the game could not start") end
function AppOnFocus(f) error("focus handler broke") end
)";

class LogAppTest : public KeloTest::LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        Kelo::App::RegisterBuiltInManagers();
        Engine::Application::SetVersion("2.0.1");
        Engine::SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {
            Engine::GameObject::Create("Main").AddComponent<Kelo::Main>();
        });
        server.Route("/collect", server.Text("ok"));
        // The configuration is Lua source that returns a table. The address is spliced in because
        // it comes from the running server.
        resources.Put("assets/toolgen/veskconfigscripts/VeskConfig/VeskConfig.bytes",
                      "return { Project = 'demo', DBGLogUpload = true, LogUploadURL = '" + server.Url("/collect") + "' }");
        PutScript("Main", kMain);
    }
    void TearDown() override {
        // The application is unloaded while the Lua host and the engine of the base fixture still
        // exist.
        Kelo::App::UnloadApp();
        Step();
        LuaHostTest::TearDown();
    }
    KeloTest::HttpTestServer server;
};

TEST_F(LogAppTest, OneRecordPerDistinctScriptErrorWithEveryField) {
    Engine::SceneManager::LoadScene(1);
    ASSERT_TRUE(Until([&] { return log.Contains("[LuaManager] Init"); }, 10));
    Kelo::RuntimeRef::SetResourceManager(&resources);
    // Waiting for the Init record before raising the focus errors fixes the order that the checks
    // on errors[0] and errors[1] rely on.
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/collect") >= 1; }));
    // Sends true, false, true. The handler ignores its argument, so all three errors have the same
    // text.
    for (int i = 0; i < 3; ++i) Engine::Application::NotifyFocus(i % 2 == 0);  // the same error three times
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/collect") >= 2; }));
    // Gives a wrongly sent repeat time to arrive before the exact count is checked.
    Frames(30);
    const auto requests = server.Requests("/collect");
    ASSERT_EQ(requests.size(), 2u) << requests[0].Param("logStr") << "\n" << requests.back().Param("logStr") << "\n" << requests[1].Param("logStr");
    Strings errors;
    for (const auto& r : requests) {
        const std::string json = r.Param("logStr");
        rapidjson::Document d;
        d.Parse(json.c_str());
        ASSERT_FALSE(d.HasParseError()) << json;
        Strings names;
        for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) {
            names.push_back(it->name.GetString());
            // The numeric serverId and the deviceInfo object pass by here; the strings inside
            // deviceInfo are checked separately below.
            if (it->value.IsString()) {
                EXPECT_GT(it->value.GetStringLength(), 0u) << it->name.GetString() << " in " << json;
            }
        }
        // Comparing the whole list catches a missing, an extra and a misplaced field alike.
        EXPECT_EQ(names, (Strings{"uid", "game", "version", "serverId", "deviceInfo", "logError", "stackTrace"}));
        EXPECT_STREQ(d["uid"].GetString(), "u-77");
        EXPECT_STREQ(d["game"].GetString(), "demo");
        EXPECT_STREQ(d["version"].GetString(), "2.0.1");
        EXPECT_EQ(d["serverId"].GetInt(), 12);
        for (const char* f : {"model", "os", "uuid"})
            EXPECT_GT(d["deviceInfo"][f].GetStringLength(), 0u) << f << " in " << json;
        errors.push_back(d["logError"].GetString());
    }
    // A substring is enough because Lua's error() puts the script position in front of the
    // message.
    EXPECT_NE(errors[0].find("the game could not start"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("focus handler broke"), std::string::npos) << errors[1];
}

}  // namespace
