// The tagged log front end: which categories show debug lines under which setting, the setting
// kept in the preferences, and a setting that is not a valid expression.
#include <gtest/gtest.h>

#include "log/LogMgr.h"
#include "platform/engine/Preferences.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using Base::LogMgr;

// Sets filter expressions on the static LogMgr and checks which debug lines reach the captured
// log. Its state is shared by all tests, so it is reset before and after each of them, with the
// preferences reloaded first. The reset forgets only what LogMgr holds in memory; the setting
// itself is kept in the preferences, which lets one test play a restart.
class LogMgrTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Engine::Preferences::Reload();
        LogMgr::ResetForTests();
    }
    void TearDown() override {
        LogMgr::ResetForTests();
        EngineTest::TearDown();
    }
    KeloTest::LogCapture log;
};

// One setting, one category and whether debug lines of that category should pass. The setting is a
// regular expression searched for inside the category name, not compared with the whole of it.
struct FilterCase {
    const char* setting;
    const char* category;
    bool enabled;
};
// "Net" is found inside "NetworkManager", while the anchors in "^UI$" shut out "UIButton" and
// "MainUI". The last row shows that a broken expression is not tried as plain text instead: "["
// does not even match itself.
constexpr FilterCase kFilterCases[] = {
    {"", "Global", true},          // always on, even with nothing set
    {"", "Net", false},
    {"Net|Res", "NetworkManager", true},
    {"Net|Res", "Resources", true},
    {"Net|Res", "UI", false},
    {"^UI$", "UI", true},
    {"^UI$", "UIButton", false},
    {"^UI$", "MainUI", false},
    {"ui", "UI", false},           // case-sensitive
    {"(?i)ui", "UI", true},        // unless the expression says otherwise
    {".", "Pool", true},
    {".", "", false},              // a dot needs one character
    {"[0-9]", "Layer2", true},
    {"Glob", "Global", true},
    {"(unclosed", "Net", false},   // not an expression: nothing but Global
    {"(unclosed", "Global", true},
    {"[", "[", false},
};

TEST_F(LogMgrTest, CategoriesFollowTheSetting) {
    for (const auto& c : kFilterCases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.category);
        // Each refresh replaces the previous setting, so the order of the rows does not matter.
        LogMgr::RefreshSetting(c.setting);
        EXPECT_EQ(LogMgr::CheckEnable(c.category), c.enabled);
    }
}

TEST_F(LogMgrTest, DebugLinesPassOnlyWhenEnabledWarningsAndErrorsAlways) {
    LogMgr::RefreshSetting("");
    LogMgr::Debug("Global", "global debug");
    LogMgr::Debug("Net", "net debug");
    LogMgr::Warn("Net", "net warn");
    LogMgr::Error("Net", "net error");
    // The combined list fixes the order of the lines, and the three lists after it fix the level
    // of each.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"global debug", "net warn", "net error"}));
    EXPECT_EQ(log.Texts(Engine::LogType::Log), (std::vector<std::string>{"global debug"}));
    EXPECT_EQ(log.Texts(Engine::LogType::Warning), (std::vector<std::string>{"net warn"}));
    EXPECT_EQ(log.Texts(Engine::LogType::Error), (std::vector<std::string>{"net error"}));
}

TEST_F(LogMgrTest, RefreshEnablesAnExistingLoggerWithoutANewOne) {
    LogMgr::RefreshSetting("");
    // Holds the reference across the refresh: the same logger object has to change its state,
    // because callers may have kept it.
    Base::Logger& net = LogMgr::Get("Net");
    LogMgr::Debug("Net", "before");
    const size_t loggers = LogMgr::LoggerCount();
    LogMgr::RefreshSetting("Net");
    EXPECT_EQ(&LogMgr::Get("Net"), &net);
    EXPECT_EQ(LogMgr::LoggerCount(), loggers);
    LogMgr::Debug("Net", "after");
    // "before" was written while the category was off; it is lost, not held back until the
    // refresh.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"after"}));
}

TEST_F(LogMgrTest, TheSettingSurvivesARestartThroughThePreferences) {
    LogMgr::RefreshSetting("Pool|Lua");
    EXPECT_EQ(Engine::Preferences::GetString("__log_setting_key__"), "Pool|Lua");
    LogMgr::ResetForTests();          // a new process
    // Reads the stored values anew, so the setting can only come from what RefreshSetting wrote.
    Engine::Preferences::Reload();
    EXPECT_EQ(LogMgr::GetSetting(), "Pool|Lua");
    // Passes because "Lua", one of the two alternatives, occurs in "LuaManager".
    LogMgr::Debug("LuaManager", "shown");
    EXPECT_TRUE(log.Contains("shown"));
}

TEST_F(LogMgrTest, AnInvalidSettingIsStoredWarnsOnceAndLoggingGoesOn) {
    LogMgr::RefreshSetting("Net|(");
    // The text is returned and stored exactly as given even though it cannot be used as an
    // expression.
    EXPECT_EQ(LogMgr::GetSetting(), "Net|(");
    EXPECT_EQ(Engine::Preferences::GetString("__log_setting_key__"), "Net|(");
    for (int i = 0; i < 5; ++i) {
        // Uses a new category in every round, so the single warning belongs to the setting and is
        // not repeated for each logger.
        LogMgr::Debug("Net" + std::to_string(i), "hidden");
        LogMgr::Warn("Net", "warned");
    }
    LogMgr::Debug("Global", "global");
    auto warnings = log.WithPrefix("[LogMgr] ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Net|("), std::string::npos) << warnings[0];
    EXPECT_EQ(log.Count("warned"), 5u);
    EXPECT_FALSE(log.Contains("hidden"));
    EXPECT_TRUE(log.Contains("global"));
    // a valid setting afterwards works at once
    LogMgr::RefreshSetting("Net");
    LogMgr::Debug("Net", "now shown");
    EXPECT_TRUE(log.Contains("now shown"));
}

}  // namespace
