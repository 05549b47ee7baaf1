// The debug options: snippets run through the Lua manager, the host actions and their lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/DebugOptions.h"
#include "log/LogMgr.h"
#include "platform/engine/Application.h"
#include "platform/engine/Preferences.h"
#include "lua/bindings/HostBindings.h"
#include "tests/lua/LuaTestSupport.h"

namespace {

using Kelo::DebugOptions;
using Strings = std::vector<std::string>;

// Replaces the game's Lua functions with stubs that append a name to the global table ran, so a
// test can see which snippets an option ran and in what order without the real game scripts.
class DebugOptionsTest : public KeloTest::LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        Engine::Preferences::Reload();
        Base::LogMgr::ResetForTests();
        Attach();
        // every snippet function records that it ran
        Run(R"(ran = {}
local function mark(name) return function(...) ran[#ran + 1] = name end end
Game = { AreaList = { PanelSelectChannel = { Active = mark("channels") } } }
function DevUnlock(n) ran[#ran + 1] = "unlock" .. n end
Main = { RestartGame = mark("restart") }
SWidgets = { Dialog = { Show = function(self, t) ran[#ran + 1] = t.dialogType .. ":" .. t.data.url end },
             Sdk = { Active = mark("sdk") } }
ForceGC, Demo1, Demo2, AllData = mark("gc"), mark("demo1"), mark("demo2"), mark("all")
SkipGuide, Adjust, ShowHierarchy, HideHierarchy = mark("skip"), mark("adjust"), mark("show"), mark("hide"))");
    }
    // The hooks are static and hold lambdas that capture a test's locals by reference. Left in
    // place, they would dangle in the next test. The script text is cleared because Current is
    // shared as well.
    void TearDown() override {
        DebugOptions::PanelVisible = nullptr;
        DebugOptions::HidePanel = nullptr;
        DebugOptions::AppRestart = nullptr;
        DebugOptions::SetClipboard = nullptr;
        DebugOptions::Current().mLuaScript.clear();
        Base::LogMgr::ResetForTests();
        LuaHostTest::TearDown();
    }
    // Joins the record into one comma-separated string, so the result is a single entry however
    // many snippets ran. The list is empty only if the call gives no string back.
    Strings Ran() {
        auto r = Run("return table.concat(ran, ',')");
        return r.empty() || !r[0].ToString() ? Strings{} : Strings{*r[0].ToString()};
    }
};

// Lua effects are gathered in ran and host effects in events, so the two expectations together
// cover both sides of the buttons.
TEST_F(DebugOptionsTest, EveryButtonActsAndThePanelHidesFirstWhereItShould) {
    bool visible = true;
    Strings events;
    DebugOptions::PanelVisible = [&] { return visible; };
    DebugOptions::HidePanel = [&] { events.push_back("hide"); visible = false; };
    DebugOptions::AppRestart = [&] { events.push_back("app restart"); };
    DebugOptions& d = DebugOptions::Current();
    d.mLuaScript = "ran[#ran + 1] = 'typed'";
    const Strings pressed{"DemonChannelList", "DemonShowDevUnlock", "DemonHideDevUnlock", "DemonRestartApp",
                          "PlayVideo", "ForceGC", "SdkFunction", "Demon1", "Demon2", "AllData", "SkipGuide",
                          "Adjust", "ShowHierarchy", "HideHierarchy", "RestartApp", "RunLuaScript"};
    for (const auto& name : pressed) {
        // HidePanel sets this to false, so it is restored before each press. Otherwise only the
        // first button would find a visible panel to hide.
        visible = true;
        bool found = false;
        // Buttons are found by name and kind and pressed through their own callback, the same
        // entry a panel would use.
        for (const auto& o : DebugOptions::Options())
            if (o.name == name && o.kind == DebugOptions::Kind::Button) {
                o.press(d);
                found = true;
            }
        EXPECT_TRUE(found) << name;
    }
    // RestartApp leaves nothing in this list because it goes to the AppRestart hook. The video
    // entry is the dialog type and the url, joined with a colon by the Show stub.
    EXPECT_EQ(Ran(), (Strings{"channels,unlock0,unlock1,restart,Video:OpenVideo.mp4,gc,sdk,demo1,demo2,all,skip,adjust,"
                              "show,hide,typed"}));
    // The hide after the app restart belongs to RunLuaScript, the only button pressed after
    // RestartApp.
    EXPECT_EQ(events, (Strings{"hide", "hide", "hide", "hide", "app restart", "hide"}));
    // an empty script runs nothing
    d.mLuaScript.clear();
    d.RunLuaScript();
    EXPECT_EQ(Ran().size(), 1u);
}

// Comparing the whole vector pins the order as well as the names, so a new, moved or repeated
// option has to be changed here too.
TEST_F(DebugOptionsTest, TheOptionListHoldsEveryOptionOnce) {
    Strings names;
    for (const auto& o : DebugOptions::Options()) names.push_back(o.name);
    EXPECT_EQ(names, (Strings{"DemonChannelList", "DemonShowDevUnlock", "DemonHideDevUnlock", "DemonRestartApp",
                              "Setting", "CleanAccount", "HotUpdateTestOpen", "HotUpdateTestClose", "RestartApp",
                              "PlayVideo", "ForceGC", "SdkFunction", "CopyDriveID", "OpenLog", "Demon1", "Demon2",
                              "AllData", "SkipGuide", "Adjust", "ShowHierarchy", "HideHierarchy", "MyLuaScript",
                              "RunLuaScript"}));
}

TEST_F(DebugOptionsTest, SettingMirrorsTheLogFilter) {
    DebugOptions& d = DebugOptions::Current();
    Strings changed;
    // Kept in a variable because the same delegate is needed for Remove. The options object is
    // shared and the lambda refers to a local, so it must not stay registered.
    auto handler = Engine::Delegate<void(DebugOptions*, const std::string&)>(
        [&](DebugOptions*, const std::string& name) { changed.push_back(name); });
    d.PropertyChanged.Add(handler);
    // Changes the filter on the log manager's side. The options must then report the new value
    // from both the getter and the field.
    Base::LogMgr::RefreshSetting("Net");
    EXPECT_EQ(d.Setting(), "Net");
    EXPECT_EQ(d.setting, "Net");
    // The opposite direction: setting it here must reach the log manager and also the stored
    // preference.
    d.SetSetting("^UI$");
    EXPECT_EQ(Base::LogMgr::GetSetting(), "^UI$");
    EXPECT_EQ(Engine::Preferences::GetString("__log_setting_key__"), "^UI$");
    EXPECT_TRUE(Base::LogMgr::CheckEnable("UI"));
    // The filter changed twice, but exactly one notification is expected.
    EXPECT_EQ(changed, (Strings{"Setting"}));
    d.PropertyChanged.Remove(handler);
}

TEST_F(DebugOptionsTest, CleanAccountDeletesOnlyWhatIsSet) {
    DebugOptions& d = DebugOptions::Current();
    // Neither key is set yet, so this call must not log a line for an empty account.
    d.CleanAccount();
    EXPECT_TRUE(log.WithPrefix("清除账号").empty());
    Engine::Preferences::SetString("Account", "alice");
    Engine::Preferences::SetString("TestAccount", "bob");
    d.CleanAccount();
    EXPECT_EQ(log.WithPrefix("清除账号"), (Strings{"清除账号：alice", "清除账号：bob"}));
    EXPECT_FALSE(Engine::Preferences::HasKey("Account"));
    EXPECT_FALSE(Engine::Preferences::HasKey("TestAccount"));
}

// Walks through the five outcomes in turn: close with no folder, open, open again, close while a
// file is inside, and close once it is empty. Each one leaves one line, checked by position below.
TEST_F(DebugOptionsTest, TheUpdateTestMarkerFolder) {
    DebugOptions& d = DebugOptions::Current();
    const std::string path = (std::filesystem::path(Engine::Application::persistentDataPath()) / "1").string();
    d.HotUpdateTestClose();
    d.HotUpdateTestOpen();
    d.HotUpdateTestOpen();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // The temporary stream is closed at the end of the statement, so the file is already on disk
    // when the folder is to be removed.
    std::ofstream(path + "/keep.txt") << "x";
    d.HotUpdateTestClose();
    EXPECT_TRUE(std::filesystem::exists(path + "/keep.txt")) << "a folder that holds files stays";
    std::filesystem::remove(path + "/keep.txt");
    d.HotUpdateTestClose();
    EXPECT_FALSE(std::filesystem::exists(path));
    const Strings lines = log.Texts();
    Strings ours;
    // The failed removal is matched by its prefix as well, so it is caught whether or not its text
    // includes the path.
    for (const auto& l : lines)
        if (l.find(path) != std::string::npos || l.starts_with("删除目录出错：")) ours.push_back(l);
    ASSERT_EQ(ours.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(ours[0], "指定的目录不存在：" + path);
    EXPECT_EQ(ours[1], "建立目录成功：" + path);
    EXPECT_EQ(ours[2], "指定的目录/文件已存在：" + path);
    EXPECT_TRUE(ours[3].starts_with("删除目录出错：")) << ours[3];
    EXPECT_EQ(ours[4], "删除目录成功：" + path);
    // Of the five outcomes only the failed removal counts as an error. A missing or already
    // existing folder is merely reported.
    EXPECT_EQ(log.Errors(), (Strings{ours[3]}));
}

TEST_F(DebugOptionsTest, CopyDriveIdUsesTheClipboardOrLogsTheId) {
    DebugOptions& d = DebugOptions::Current();
    const std::string id = Engine::Application::deviceUniqueIdentifier();
    // No clipboard hook is set at this point, so the id must end up in the log, where it can still
    // be read.
    d.CopyDriveID();
    EXPECT_TRUE(log.Contains("[DebugOptions] No clipboard here, the device id is : " + id));
    std::string copied;
    // The hook returns true to report that the copy worked, which leads to the other log line.
    DebugOptions::SetClipboard = [&](const std::string& text) { copied = text; return true; };
    d.CopyDriveID();
    EXPECT_EQ(copied, id);
    EXPECT_TRUE(log.Contains("Already  copy  id : " + id));
}

}  // namespace

namespace {

// The script API of logging and diagnostics, called from Lua.
class LogBindingTest : public KeloTest::LuaHostTest {
protected:
    // The bindings are registered before the base set-up and Attach, since the script below relies
    // on the Base and Kelo tables.
    void SetUp() override {
        Kelo::RegisterHostBindings();
        LuaHostTest::SetUp();
        Engine::Preferences::Reload();
        Base::LogMgr::ResetForTests();
        Attach();
    }
    void TearDown() override {
        // The script sets a filter of its own, and the log manager's state is static, so it is
        // reset here for the tests that follow.
        Base::LogMgr::ResetForTests();
        LuaHostTest::TearDown();
    }
};

TEST_F(LogBindingTest, ScriptsReachTheLogFilterTheStopwatchAndTheOptions) {
    // The filter ^Net$ is anchored: Debug for Net passes, Debug for Network is dropped, and Warn
    // for Network still gets through. The calls to Break, Assert and DrawLine must not raise an
    // error, as that would end the chunk before its last lines set the global scripted.
    Run(R"(
Base.LogMgr.RefreshSetting("^Net$")
Base.LogMgr.Debug("Net", "net debug")
Base.LogMgr.Debug("Network", "hidden")
Base.LogMgr.Warn("Network", "network warn")
Kelo.KeloDebug.LogError("silent")
Kelo.KeloDebug.Break()
Kelo.KeloDebug.Assert(false, {}, 3)
Kelo.KeloDebug.LogFormat("x {0}", 1, 2, 3)
Kelo.KeloDebug.DrawLine({x = 1}, {x = 2})
Kelo.Utilities.ShowResLoadTime("ui/panel")
Kelo.Utilities.ShowResLoadTime("ui/panel", "done")
Kelo.DebugOptions.Current.MyLuaScript = "scripted = Kelo.DebugOptions.Current.Setting"
Kelo.DebugOptions.Current:RunLuaScript()
)");
    // The value of scripted shows that the text assigned from Lua was run and could itself read
    // the options.
    auto r = Run("return scripted, Base.LogMgr.CheckEnable('Net'), Kelo.LogManager.GetMd5('abc')");
    ASSERT_EQ(r.size(), 3u);
    ASSERT_TRUE(r[0].ToString());
    EXPECT_EQ(*r[0].ToString(), "^Net$");
    EXPECT_EQ(r[1].ToBool(), std::optional<bool>(true));
    // The well-known MD5 test value for the input abc, in lower-case hex.
    EXPECT_EQ(*r[2].ToString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(log.Contains("net debug"));
    EXPECT_FALSE(log.Contains("hidden"));
    EXPECT_TRUE(log.Contains("network warn"));
    EXPECT_FALSE(log.ContainsPart("silent"));
    // The second call with the same name reports the time since the first. No frame is run between
    // the two, so both the seconds and the frame count are 0.
    EXPECT_TRUE(log.Contains("Cost ,0, second(s) to load ,ui/panel, frame ,0, done"));
}

}  // namespace
