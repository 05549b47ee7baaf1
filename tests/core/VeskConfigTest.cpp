/*
 * Checks how configuration values are read back by type, how the bundle setting is matched against
 * file names, and what happens to value kinds that cannot be stored. Values go straight into the
 * Config map, so no configuration file is involved.
 */
#include <gtest/gtest.h>

#include "tests/core/CoreFixture.h"

using namespace Kelo;
using Strings = std::vector<std::string>;

class Config : public CoreTest {};

TEST_F(Config, TypedReadsWarnOnMismatchAndReturnDefaults) {
    KeloTest::LogCapture capture;
    // Needs 33 bits, so the 64-bit read returns it whole while the 32-bit read loses the leading
    // 1.
    SetConfig("big", int64_t{0x1'2345'6789});
    SetConfig("ratio", 0.5);
    SetConfig("flag", true);
    SetConfig("name", std::string("demo"));
    auto& cfg = VeskConfig::Instance();
    EXPECT_EQ(cfg.GetI("big"), 0x1'2345'6789);
    EXPECT_EQ(cfg.GetInt("big"), 0x2345'6789);  // the low 32 bits
    EXPECT_EQ(cfg.GetS("name"), "demo");
    EXPECT_TRUE(cfg.GetB("flag"));
    EXPECT_TRUE(capture.Lines().empty());
    // Numbers are not converted between kinds: a read of the wrong type gives that type's default
    // and a warning.
    EXPECT_EQ(cfg.GetF("big"), 0.0);
    EXPECT_EQ(cfg.GetI("ratio"), 0);
    EXPECT_EQ(cfg.GetS("flag"), "");
    EXPECT_EQ(cfg.GetS("missing"), "");
    EXPECT_EQ(cfg.GetT("missing"), nullptr);
    // Warnings come in the order of the reads. "need" names the kind that is stored and "got" the
    // kind asked for: GetF on the integer "big" logs "need Int64, got Double".
    EXPECT_EQ(capture.Texts(Engine::LogType::Warning),
              (Strings{"[VeskConfig] value is different, need Int64, got Double",
                       "[VeskConfig] value is different, need Double, got Int64",
                       "[VeskConfig] value is different, need Boolean, got String",
                       "[VeskConfig] Config option not found : missing", "[VeskConfig] Config option not found : missing"}));
}

TEST_F(Config, SecurityBundlesMatchBySubstring) {
    struct Case { const char* setting; const char* bundle; bool enciphered; };
    // "ui_;lua" is split into "ui_" and "lua"; "game/ui_main.pack" contains the first,
    // "game/core.pack" neither.
    const Case cases[] = {
        {"ui_;lua", "game/ui_main.pack", true},
        {"ui_;lua", "game/core.pack", false},
        {"ui_;lua", "game/config_item.pack", true},  // "config_" always, without reading the setting
        {"ui_;", "game/anything.pack", true},        // a trailing ";" leaves an empty part that matches all
        {"", "game/anything.pack", true},            // so does an empty setting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.bundle);
        VeskConfig cfg;  // the split setting is kept per object for the life of the process
        cfg.Config.insert_or_assign("SecurityAssetBundles", ConfigValue(LuaValue(std::string(c.setting))));
        cfg.Config.insert_or_assign("other", ConfigValue(LuaValue(true)));
        EXPECT_EQ(cfg.IsSecurityModeABFile(c.bundle), c.enciphered);
    }
    VeskConfig cfg;
    cfg.Config.insert_or_assign("SecurityAssetBundles", ConfigValue(LuaValue(std::string("ui_"))));
    EXPECT_FALSE(cfg.IsSecurityModeABFile("game/core.pack"));
    // The new value would match core.pack, so a false result can come only from the parts split at
    // the first call.
    cfg.Config.insert_or_assign("SecurityAssetBundles", ConfigValue(LuaValue(std::string("core"))));
    EXPECT_FALSE(cfg.IsSecurityModeABFile("game/core.pack"));  // kept from the first read
}

TEST_F(Config, UnsupportedKindsHoldNoValue) {
    KeloTest::LogCapture capture;
    ConfigValue v{LuaValue(Engine::Lua::LightUserdata{})};
    EXPECT_EQ(v.valueType, ConfigKind::None);
    EXPECT_EQ(capture.Errors(), (Strings{"[VeskConfig] Config type is not supported: Userdata"}));
}
