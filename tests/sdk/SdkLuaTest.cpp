// The SDK as scripts use it: Lua callbacks through the real interpreter, errors they raise, and
// the interpreter going after the manager has let go of every callback.
#include "lua/LuaManager.h"
#include "platform/engine/Scene.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "tests/sdk/SdkFixture.h"

using namespace Kelo;
using Engine::Lua::LuaValue;
using Strings = std::vector<std::string>;

namespace {

class SdkLuaTest : public KeloTest::SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        // The shared interpreter is reset before and after each test, so globals such as calls or
        // got do not carry over.
        Engine::Lua::LuaEnv::ResetShared();
        // The interpreter is disposed when the managers go in the main scene, as in the game.
        Engine::SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {});
        Engine::SceneManager::LoadScene(1);
        // A frame has to pass before the new scene is checked as active. The root object is still
        // there, since the base fixture marked it to survive loads.
        Step();
        ASSERT_EQ(Engine::SceneManager::GetActiveScene().name(), "Main");
    }
    void TearDown() override {
        // In the root's order: the SDK manager before the Lua manager.
        if (SdkManager::HasInstance()) {
            // The manager holds Lua functions, which must be released while their interpreter
            // exists. The base TearDown then finds no instance and skips its own release.
            Sdk().Free();
            SdkManager::Release();
        }
        if (LuaManager::HasInstance()) {
            // Env is null once a test has freed the manager itself, so a second Free is avoided.
            if (LuaManager::Instance().Env()) LuaManager::Instance().Free();
            LuaManager::Release();
        }
        SdkTest::TearDown();
        Engine::Lua::LuaEnv::ResetShared();
    }
    void AttachBoth() {
        Attach();
        LuaManager::Instance().Init(*root);
    }
    // A Lua error becomes a test failure and an empty result, so callers check the size before
    // they index into it.
    std::vector<LuaValue> Run(const std::string& chunk) {
        try {
            return LuaManager::Instance().Env()->DoString(chunk, "test");
        } catch (const Engine::Lua::LuaException& e) {
            ADD_FAILURE() << e.FullText();
            return {};
        }
    }
    // Gives the chunk's first value as text, or "<nothing>" when there is none or it has no text
    // form. The chunks call tostring themselves for booleans and numbers.
    std::string Text(const std::string& chunk) {
        auto r = Run(chunk);
        return r.empty() || !r[0].ToString() ? std::string("<nothing>") : *r[0].ToString();
    }
};

}  // namespace

TEST_F(SdkLuaTest, LuaCallbacksGetTheAnswersAsSent) {
    Simulate(R"({
      "initSdk": [{"answer": "OnInitCallback", "param": "ok", "frames": 2}],
      "login": [{"answer": "OnLoginCallback", "param": "{\"uid\":\"42\"}", "frames": 1}],
      "pay": [{"answer": "OnPayCallback", "param": "fail:3"}]
    })");
    AttachBoth();
    // Login is called first, but its answer takes one frame while the pay answer names no delay,
    // so pay is expected first in got. Init takes two frames and is therefore not finished when
    // the chunk returns. A nil callback counts as none.
    auto r = Run(R"lua(
      got = {}
      local sdk = Kelo.SdkManager.Instance
      sdk:Login(function(p) got[#got + 1] = "login " .. p end)
      sdk:Pay("order-1", function(p) got[#got + 1] = "pay " .. p end)
      -- callbacks may be left out or nil
      sdk:Exit()
      sdk:SetCallback("Share", nil)
      return sdk:HasSdk(), sdk:HasCallback("Init"), sdk:IsSdkInitFinish(), sdk:HasCallback("Share"), sdk.sdkProxy:HasSdk()
    )lua");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_TRUE(r[0].Truthy());
    EXPECT_TRUE(r[1].Truthy());
    EXPECT_FALSE(r[2].Truthy());
    EXPECT_FALSE(r[3].Truthy());
    EXPECT_TRUE(r[4].Truthy());
    EXPECT_TRUE(log.Contains("[SdkSim] exit()"));
    EXPECT_TRUE(log.Contains("[SdkSim] setCallback(\"Share\")"));
    // Six frames are more than the longest delay in the script, which is two.
    Frames(6);
    EXPECT_EQ(Text("return table.concat(got, '|')"), "pay fail:3|login {\"uid\":\"42\"}");
    EXPECT_EQ(Text("return tostring(Kelo.SdkManager.Instance:IsSdkInitFinish())"), "true");
}

TEST_F(SdkLuaTest, AnErrorInALuaCallbackIsLoggedWithItsTracebackAndTheCallbackStays) {
    // One payment gets two answers, so the second shows whether the callback survived the error
    // raised on the first.
    Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "a"}, {"answer": "OnPayCallback", "param": "b"}]})");
    AttachBoth();
    Run(R"lua(
      calls = 0
      Kelo.SdkManager.Instance:Pay("order", function(p) calls = calls + 1; error("bad pay " .. p) end)
    )lua");
    Step();
    EXPECT_EQ(Text("return tostring(calls)"), "2");
    std::vector<KeloTest::LogLine> errors;
    for (const auto& l : log.Lines())
        if (l.type == Engine::LogType::Error) errors.push_back(l);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& [line, param] : {std::pair{errors[0], "a"}, std::pair{errors[1], "b"}}) {
        EXPECT_EQ(line.text.rfind("[SdkManager] OnPayCallback callback failed: ", 0), 0u) << line.text;
        EXPECT_NE(line.text.find(std::string("bad pay ") + param), std::string::npos) << line.text;
        // The Lua traceback belongs in the line's stack trace, while the message itself is in its
        // text.
        EXPECT_NE(line.stackTrace.find("traceback"), std::string::npos) << line.stackTrace;
    }
    EXPECT_TRUE(Sdk().HasCallback("Pay"));
}

TEST_F(SdkLuaTest, FreeLetsGoOfEveryLuaCallbackBeforeTheInterpreterIsDisposed) {
    Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "late", "frames": 3}]})");
    AttachBoth();
    Run(R"lua(
      local sdk = Kelo.SdkManager.Instance
      sdk:Login(function(p) end)
      sdk:Pay("order", function(p) paid = p end)
      sdk:SetCallback("Exit", function(p) end)
      sdk:RegisterCallback("Custom", function(p) end)
    )lua");
    // The order matters: the SDK manager drops its callbacks first, then the interpreter that owns
    // them is disposed. The chunk set callbacks in several ways, by call and by name, and none may
    // be left.
    Sdk().Free();
    LuaManager::Instance().Free();
    EXPECT_TRUE(log.Contains("[LuaManager] LuaEnv Free"));
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    EXPECT_FALSE(LuaManager::Instance().Env());
    Frames(5);  // the pay answer arrives with no manager initialised and no interpreter
    EXPECT_TRUE(log.Errors().empty());
}

// The callback removes the manager while the manager is still delivering to it: destroyed at once,
// destroyed later, or freed but left in place. A second answer is waiting each time.
TEST_F(SdkLuaTest, ALuaCallbackThatTakesTheManagerAwayDoesNotBreakTheAnswer) {
    const char* chunks[] = {
        "Engine.Object.DestroyImmediate(Kelo.SdkManager.Instance.gameObject)",
        "Engine.Object.Destroy(Kelo.SdkManager.Instance.gameObject)",
        "Kelo.SdkManager.Instance:Free()",
    };
    for (const char* act : chunks) {
        SCOPED_TRACE(act);
        Simulate(R"({"pay": [{"answer": "OnPayCallback", "param": "1"}, {"answer": "OnPayCallback", "param": "2"}]})");
        // The interpreter is kept from one round to the next and set up only if it is missing,
        // whereas the SDK manager is attached anew each time.
        if (!LuaManager::HasInstance() || !LuaManager::Instance().Env()) LuaManager::Instance().Init(*root);
        Attach();
        Run(std::string("calls = 0\nKelo.SdkManager.Instance:Pay('o', function(p) calls = calls + 1; ") + act + " end)");
        Frames(2);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        // Whether the second answer still arrives may depend on how the manager went, so the test
        // asks only for at least one call.
        EXPECT_NE(Text("return tostring(calls)"), "0");
        // Some of the chunks destroy the manager's object, so the instance is checked first;
        // calling Sdk() without one is avoided.
        if (SdkManager::HasInstance()) {
            Sdk().Free();
            SdkManager::Release();
        }
        // A frame between rounds lets pending work finish before the next simulator is installed.
        Step();
    }
}

TEST_F(SdkLuaTest, QrPicturesAndTheirColoursFromLua) {
    // No simulator is installed: the QR functions need no Java runtime.
    AttachBoth();
    auto r = Run(R"lua(
      local t = Kelo.QrCode.CreateQr("https://example.com/?q={0}")
      local colours = Kelo.QrCode.Encode("x", 8, 4)
      return t.width, t.height, #colours, colours[1]
    )lua");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].ToInteger(), 256);
    EXPECT_EQ(r[1].ToInteger(), 256);
    // Lua gets one integer per pixel, 8 * 4 = 32, where the C++ Encode gives four bytes for each.
    EXPECT_EQ(r[2].ToInteger(), 32);
    EXPECT_EQ(r[3].ToInteger(), 0xFFFFFFFFll);  // the quiet zone's white
}
