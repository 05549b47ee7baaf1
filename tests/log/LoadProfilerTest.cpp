// The load stopwatch on engine time: the script form keyed by name, the bundle reads keyed by
// load, the settings that switch them, and the frame line.
#include <gtest/gtest.h>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "log/LoadProfiler.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using Kelo::LoadProfiler;
using Kelo::LoadStage;
using Strings = std::vector<std::string>;

// Checks the load stopwatch by comparing its exact log lines and its count of open measurements.
// Each test opens measurements, moves engine time with Step, closes them and reads the captured
// log. The profiler and the configuration are shared by the whole process, so SetUp resets the one
// and switches both load settings on in the other, and TearDown undoes this before the engine
// fixture goes down.
class LoadProfilerTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        LoadProfiler::Reset();
        Set("DBGLogABLoad", true);
        Set("DBGLogWidgetLoad", true);
        Kelo::RuntimeRef::SetVeskConfig(&Kelo::VeskConfig::Instance());
    }
    void TearDown() override {
        LoadProfiler::Reset();
        Kelo::VeskConfig::Instance().Config.clear();
        Kelo::RuntimeRef::SetVeskConfig(nullptr);
        EngineTest::TearDown();
    }
    // Overwrites an existing key, since one test flips the same switch off and on again.
    void Set(const char* key, bool on) {
        Kelo::VeskConfig::Instance().Config.insert_or_assign(key, Kelo::ConfigValue(Kelo::LuaValue(on)));
    }
    KeloTest::LogCapture log;
};

TEST_F(LoadProfilerTest, TwoCallsMeasureAndTheLevelDependsOnHalfASecond) {
    struct Case { double seconds; int frames; Engine::LogType level; const char* line; };
    // Pins both sides of the threshold: exactly 0.5 s is still an ordinary line, and 0.75 s is a
    // warning.
    const Case kCases[] = {
        {0.25, 3, Engine::LogType::Log, "Cost ,0.25, second(s) to load ,ui/a, frame ,3, extra"},
        {0.5, 1, Engine::LogType::Log, "Cost ,0.5, second(s) to load ,ui/a, frame ,1, extra"},
        {0.75, 2, Engine::LogType::Warning, "Cost ,0.75, second(s) to load ,ui/a, frame ,2, extra"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        LoadProfiler::ShowResLoadTime(std::string("ui/a"), "ignored on the start call");
        EXPECT_TRUE(log.Texts().empty());
        // Splits the total evenly, so 0.25 s over 3 frames is three steps of about 0.083 s, and
        // the line must still read 0.25 and frame 3.
        for (int i = 0; i < c.frames; ++i) Step(c.seconds / c.frames);
        LoadProfiler::ShowResLoadTime(std::string("ui/a"), "extra");
        EXPECT_EQ(log.Texts(c.level), (Strings{c.line}));
        // The total over all levels rules out a second line at another level.
        EXPECT_EQ(log.Texts().size(), 1u);
    }
    // a third use starts a new measurement
    log.Clear();
    LoadProfiler::ShowResLoadTime(std::string("ui/a"), "");
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(LoadProfiler::PendingCount(), 1u);
    // A missing name neither opens nor closes a measurement, so the one opened just before stays.
    LoadProfiler::ShowResLoadTime(std::nullopt, "");
    EXPECT_EQ(LoadProfiler::PendingCount(), 1u);
}

TEST_F(LoadProfilerTest, SettingsAndConfigBundlesSwitchTheBundleFormsOff) {
    // Both switches are still on here, so only the bundle's name can keep these calls from opening
    // a measurement.
    LoadProfiler::ShowABLoadTime("game/config_item.pack", "");
    LoadProfiler::BundleLoad(1, "game/config_item.pack", "", LoadStage::Start);
    EXPECT_EQ(LoadProfiler::PendingCount(), 0u);
    Set("DBGLogABLoad", false);
    LoadProfiler::ShowABLoadTime("game/ui.pack", "");
    LoadProfiler::BundleLoad(2, "game/ui.pack", "", LoadStage::Start);
    EXPECT_EQ(LoadProfiler::PendingCount(), 0u);
    Set("DBGLogWidgetLoad", false);
    LoadProfiler::ShowScriptResLoadTime("Widget", "");
    EXPECT_EQ(LoadProfiler::PendingCount(), 0u);
    Set("DBGLogWidgetLoad", true);
    // The bundle switch is still off at this point, which shows that the script form depends on
    // its own switch alone.
    LoadProfiler::ShowScriptResLoadTime("Widget", "");
    EXPECT_EQ(LoadProfiler::PendingCount(), 1u);
}

TEST_F(LoadProfilerTest, OverlappingReadsOfOneBundleAreMeasuredApartAndAFailureLeavesNothing) {
    // Load 10 spans all three steps, 0.25 + 0.25 + 0.5 = 1 s, while load 11 spans only the middle
    // one. Keyed by bundle name, the second start would collide with the first.
    LoadProfiler::BundleLoad(10, "game/ui.pack", "", LoadStage::Start);
    Step(0.25);
    LoadProfiler::BundleLoad(11, "game/ui.pack", "", LoadStage::Start);
    Step(0.25);
    LoadProfiler::BundleLoad(11, "game/ui.pack", "DoLoadAssetBundle", LoadStage::Done);
    Step(0.5);
    LoadProfiler::BundleLoad(10, "game/ui.pack", "DoLoadAssetBundle", LoadStage::Done);
    EXPECT_EQ(log.Texts(), (Strings{"Cost ,0.25, second(s) to load ,game/ui.pack, frame ,1, DoLoadAssetBundle",
                                    "Cost ,1, second(s) to load ,game/ui.pack, frame ,3, DoLoadAssetBundle"}));
    log.Clear();
    LoadProfiler::BundleLoad(12, "game/ui.pack", "", LoadStage::Start);
    // A failure closes the measurement without a line: the log compared at the end holds only load
    // 13.
    LoadProfiler::BundleLoad(12, "game/ui.pack", "DoLoadAssetBundle", LoadStage::Failed);
    EXPECT_EQ(LoadProfiler::PendingCount(), 0u);
    LoadProfiler::BundleLoad(13, "game/ui.pack", "", LoadStage::Start);  // the next read starts clean
    // No step lies between start and end, hence 0 seconds and 0 frames.
    LoadProfiler::BundleLoad(13, "game/ui.pack", "DoLoadAssetBundleSyn", LoadStage::Done);
    EXPECT_EQ(log.Texts(), (Strings{"Cost ,0, second(s) to load ,game/ui.pack, frame ,0, DoLoadAssetBundleSyn"}));
}

TEST_F(LoadProfilerTest, FrameInfoNamesFramesTimeAndDelay) {
    Step(0.5);
    LoadProfiler::ShowFrameInfo("Boot", 12);
    Step(0.25);
    LoadProfiler::ShowFrameInfo("Boot", 13);
    const Strings lines = log.Texts(Engine::LogType::Warning);
    ASSERT_EQ(lines.size(), 2u);
    // Only the second line has an earlier call to measure from: the time is 0.5 + 0.25 and the
    // delay is the last step alone.
    EXPECT_EQ(lines[1], "Boot : 13, Frame Count " + std::to_string(Engine::Time::frameCount()) +
                            ", Rendered Frame Count " + std::to_string(Engine::Time::renderedFrameCount()) +
                            ", time 0.75, time delay 0.25");
}

}  // namespace
