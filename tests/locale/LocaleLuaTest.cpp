// The locale service and components driven from Lua on the real interpreter.
#include <gtest/gtest.h>

#include "locale/LocaleComponents.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "tests/locale/LocaleTestSupport.h"

using namespace Kelo;
using LocaleTest::LocaleContentTest;

class LocaleLuaTest : public LocaleContentTest {
protected:
    // Returns the first result as text, or its description when it has no string form, and "" when
    // the chunk returns nothing. A Lua error is recorded with its traceback as a non-fatal
    // failure, since a fatal assertion cannot be used in a function that returns a value; the test
    // then goes on with "".
    std::string Run(const std::string& chunk) {
        try {
            auto r = LuaManager::Instance().Env()->DoString(chunk, "test");
            if (r.empty()) return "";
            return r[0].ToString() ? *r[0].ToString() : r[0].Describe();
        } catch (const Engine::Lua::LuaException& e) {
            ADD_FAILURE() << e.Message() << "\n" << e.Traceback();
            return "";
        }
    }
};

TEST_F(LocaleLuaTest, ScriptsSwitchLanguagesAndListen) {
    const std::string out = Run(R"(
local loc = Kelo.Locale.Instance
local heard = {}
local function listener() heard[#heard + 1] = loc.languageName end
loc:AddListener(listener)
loc:SetLanguage(loc:FindLanguageIndex("zh"))   -- the list is not loaded yet: 0, unknown
loc:GetLanguageConfig()
loc:SetLanguage(loc:FindLanguageIndex("zh"))
local zh = loc:GetText("Hello")
loc:SetLanguage(9)
local en = loc:GetText("Hello")
loc:RemoveListener(listener)                    -- a second conversion of the same function
loc:SetLanguage(1)
local go = Engine.GameObject("Label")
local label = go:AddComponent("Engine.UI.Text")
label.text = "@Title"
local t = go:AddComponent("Kelo.TextLocale")
local blank = label.text
t:SetText("{0} won {1}", {Kelo.LocaleTextParam("Alice"), Kelo.LocaleTextParam("Gold", true)})
local config = loc:GetLanguageConfig()
return table.concat({zh, en, table.concat(heard, ","), "[" .. blank .. "]", label.text,
                     config.l[3].v, tostring(loc:GetLanguageDict(5)["Item"]), loc:GetImagePath("UI/zh_CN/a.png"),
                     tostring(loc:GetLanguageName(77))}, "|")
)");
    // The listener hears zh_CN and en only: index 0 names no language, and it is removed before
    // the third switch. config.l[3] counts from 1 as Lua does, so it is the third list entry, en.
    // Index 77 is not in the list and gives nil.
    EXPECT_EQ(out, "你好|Hello (en)|zh_CN,en|[]|Alice赢得金币|en|物品|Assets/Game/Res/L10n/zh_CN/UI/a.png|nil");
    EXPECT_TRUE(L().handlerList.size() == 1u) << "only the component remains";
}

// A script listener that raises is logged; the listeners after it still run.
TEST_F(LocaleLuaTest, ARaisingListenerDoesNotStopTheOthers) {
    // ran is a global on purpose of the second Run below: a local would end with this chunk.
    Run(R"(
local loc = Kelo.Locale.Instance
loc:AddListener(function() error("listener failed on purpose") end)
ran = false
loc:AddListener(function() ran = true end)
)");
    L().SetLanguage(9);
    EXPECT_EQ(Run("return tostring(ran)"), "true");
    EXPECT_TRUE(log.ContainsPart("listener failed on purpose"));
}
