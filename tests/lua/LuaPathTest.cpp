// The two path mappings: module names and script paths to script assets, configuration paths to
// configuration assets (or files).
#include <gtest/gtest.h>

#include "lua/LuaManager.h"
#include "platform/engine/Application.h"

using Kelo::LuaManager;

namespace {

struct ScriptCase {
    const char* path;
    const char* asset;
};

constexpr ScriptCase kScriptCases[] = {
    {"Main", "assets/toolgen/gamescripts/main.bytes"},
    {"Main.lua", "assets/toolgen/gamescripts/main.bytes"},
    {"UI.MainView", "assets/toolgen/gamescripts/ui/mainview.bytes"},
    {"core.util", "assets/toolgen/corescripts/util.bytes"},
    {"Core/Net/Http", "assets/toolgen/corescripts/net/http.bytes"},
    // "core/" anywhere, also inside a longer folder name, and every occurrence is removed
    {"UI/Score/Board", "assets/toolgen/corescripts/ui/sboard.bytes"},
    {"core.core.x", "assets/toolgen/corescripts/x.bytes"},
    {"config/item", "assets/game/config/item.bytes"},
    {"Config.Cfg_Item", "assets/game/config/cfg_item.bytes"},
    {"VeskConfig.Common", "assets/toolgen/veskconfigscripts/veskconfig/common.bytes"},
    {"veskconfigExtra", "assets/toolgen/veskconfigscripts/veskconfigextra.bytes"},
    // ".lua" in the middle goes too; the removal is one left-to-right pass
    {"Game.lua.Hero", "assets/toolgen/gamescripts/game/hero.bytes"},
    {"a.l.luaua", "assets/toolgen/gamescripts/a/lua.bytes"},
    // dots never survive, so a name cannot climb out of its folder
    {"..secret", "assets/toolgen/gamescripts///secret.bytes"},
};

struct ConfigCase {
    const char* path;
    const char* asset;
};

constexpr ConfigCase kConfigCases[] = {
    {"VeskConfig/VeskConfig.lua", "assets/toolgen/veskconfigscripts/VeskConfig/VeskConfig.bytes"},
    {"VeskConfig.Common", "assets/toolgen/veskconfigscripts/VeskConfig/Common.bytes"},
    {"Some.lua.Thing", "assets/toolgen/veskconfigscripts/Some/Thing.bytes"},
};

}  // namespace

TEST(LuaPaths, ScriptNamesMapToScriptAssets) {
    for (const auto& c : kScriptCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LuaManager::updateScriptPath(c.path), c.asset);
    }
}

TEST(LuaPaths, ConfigurationPathsKeepTheirCase) {
    for (const auto& c : kConfigCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LuaManager::UpdateConfigPath(c.path, true), c.asset);
    }
}

TEST(LuaPaths, ConfigurationFilesStayInsideTheDataFolder) {
    Engine::Application::SetDataPath("/data/app");
    EXPECT_EQ(LuaManager::UpdateConfigPath("VeskConfig/VeskConfig.lua", false), "/data/app/Game/VeskConfig/VeskConfig.lua");
    std::string climbing = LuaManager::UpdateConfigPath("../../etc/passwd", false);
    EXPECT_EQ(climbing.rfind("/data/app/Game/", 0), 0u) << climbing;
    EXPECT_EQ(climbing.find(".."), std::string::npos) << climbing;
    Engine::Application::Reset();
}
