// The locale service over packed content: the language list, the three tables of a language and
// what every broken file falls back to, key lookup through HashKey, image paths and listeners.
#include <gtest/gtest.h>

#include "net/HashKey.h"
#include "platform/engine/Application.h"
#include "tests/locale/LocaleTestSupport.h"

using namespace Kelo;
using Engine::LogType;
using LocaleTest::LocaleContentTest;

class LocaleServiceTest : public LocaleContentTest {};

TEST_F(LocaleServiceTest, DefaultLanguageFollowsTheSystemLanguage) {
    const std::pair<const char*, int32_t> cases[] = {
        {"Chinese", 1}, {"ChineseSimplified", 1}, {"ChineseTraditional", 2}, {"Japanese", 3},
        {"Korean", 8},  {"English", 9},           {"French", 9},             {"", 9},
    };
    for (const auto& [system, expected] : cases) {
        Engine::Application::SetSystemLanguage(system);
        if (Locale::HasInstance()) Locale::Instance().Release();
        log.Clear();
        EXPECT_EQ(L().language(), expected) << system;
        EXPECT_TRUE(log.Contains("[Locale] Default language is " + std::to_string(expected))) << system;
        // nothing is loaded until a language is set
        EXPECT_FALSE(L().languageConfig.has_value()) << system;
        EXPECT_TRUE(L().langDict.empty()) << system;
    }
}

TEST_F(LocaleServiceTest, LanguageListNamesAndSearch) {
    // the search never loads the list
    EXPECT_EQ(L().FindLanguageIndex("en"), 0);
    EXPECT_TRUE(log.Contains("[Locale] Can't Find : en"));
    EXPECT_FALSE(L().languageConfig.has_value());

    EXPECT_EQ(L().GetLanguageName(9), std::optional<std::string>("en"));
    EXPECT_TRUE(log.Contains("[Locale] Load Language Config File : Assets/ToolGen/L10n/common/LanguageConfig.bytes"));
    EXPECT_EQ(L().GetLanguageName(1), std::optional<std::string>("zh_CN"));
    EXPECT_EQ(L().GetLanguageName(99), std::nullopt);
    const std::pair<const char*, int32_t> searches[] = {{"en", 7}, {"zh", 1}, {"nodef", 5}, {"xx", 0}};
    for (const auto& [match, expected] : searches) EXPECT_EQ(L().FindLanguageIndex(match), expected) << match;
    EXPECT_TRUE(log.Contains("[Locale] Can't Find : xx"));

    auto names = L().GetLanguageCfgNames<std::string>();
    EXPECT_EQ(names.size(), 10u);
    EXPECT_TRUE(names.contains("en_us"));
    EXPECT_TRUE(names.contains("zh_cn"));
    EXPECT_TRUE(names["en"].empty());
    // loaded once and kept
    log.Clear();
    L().GetLanguageConfig();
    EXPECT_TRUE(log.WithPrefix("[Locale] Load Language Config").empty());
}

TEST_F(LocaleServiceTest, TextsOfALanguageByTableAndHashKey) {
    L().SetLanguage(9);
    EXPECT_EQ(L().languageName, std::optional<std::string>("en"));
    EXPECT_EQ(L().language(), 9);
    for (const char* file : {"en.bytes", "cfg_en.bytes", "DEFINE_TEXT_en.bytes"}) {
        const std::string path = std::string("Assets/ToolGen/L10n/en/Cfg/") + file;
        EXPECT_TRUE(log.Contains("langPath = " + path)) << path;
        EXPECT_TRUE(log.Contains("[Locale] Load Language Text : " + path)) << path;
    }
    const std::pair<std::string, std::string> cases[] = {
        {"Hello", "Hello (en)"},              // main table, under its HashKey key
        {"abc", "abc (en)"},                  // stored under the fixed key "qc[E["
        {"Both", "cfg-both"},                 // configuration beats defined beats main
        {"Defined", "Defined (en)"},          // defined texts by source text
        {"Item", "Item (en)"},                // configuration texts by source text
        {"\x18Raw", "Raw"},                   // shown as it is, though every table has it
        {"\x18", ""},
        {"Untranslated", "Untranslated"},
        {"", ""},
    };
    for (const auto& [content, expected] : cases) EXPECT_EQ(L().GetText(content), expected) << content;
    // the main table is keyed by HashKey, not by source text
    EXPECT_TRUE(L().langDict.contains(HashKey::GetKey("Hello")));
    EXPECT_FALSE(L().langDict.contains("Hello"));
    EXPECT_EQ(&L().GetLanguageDict(0), &L().langDict);
    EXPECT_EQ(&L().GetLanguageDict(5), &L().langCfgDict);

    // a switch replaces every table
    L().SetLanguage(1);
    EXPECT_EQ(L().oldLanguageName, "en");
    EXPECT_EQ(L().GetText("Hello"), "你好");
    EXPECT_EQ(L().GetText("Item"), "物品");
    EXPECT_EQ(L().GetText("Both"), "Both");
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
}

// Every broken or missing file: the lines written, whether listeners hear of the switch, and what
// a text then translates to. None of them throws or stops a later switch.
TEST_F(LocaleServiceTest, BrokenFilesFallBack) {
    const std::string cfg = "Assets/ToolGen/L10n/";
    struct Case {
        int32_t language;
        bool told;
        LogType level;
        std::string line;  // a part of the line
        std::string hello;
        std::string item;
    };
    const Case cases[] = {
        {99, false, LogType::Warning, "多语言：没有找到类型为99的语言", "Hello", "Item"},
        {7, false, LogType::Error, "[Locale] Load language config file failed : " + cfg + "EN_us/Cfg/EN_us.bytes", "Hello", "Item"},
        {4, false, LogType::Error, "[Locale] Load language config file failed : " + cfg + "nocfg/Cfg/cfg_nocfg.bytes", "Hello (nocfg)", "Item"},
        {5, true, LogType::Warning, "没有找到翻译库：nodef", "Hello (nodef)", "Item (nodef)"},
        {6, false, LogType::Warning, "[Locale] 多语言：语言类型6（empty）的翻译库是空的", "Hello", "Item"},
        {8, false, LogType::Warning, "[Locale] Exception Occurred : \n" + cfg + "badjson/Cfg/badjson.bytes: invalid JSON", "Hello", "Item"},
        {10, false, LogType::Warning, "[Locale] 多语言：语言类型10（notext）的翻译库是空的", "Hello", "Item"},
        {11, false, LogType::Warning, "[Locale] 多语言：语言类型11（luaerr）的翻译库是空的", "Hello", "Item"},
        {12, false, LogType::Warning, "JSON nested deeper than 8 levels", "Hello", "Item"},
    };
    int told = 0;
    L().AddListener(Locale::Handler([&] { ++told; }));
    for (const Case& c : cases) {
        L().SetLanguage(9);  // a good language first, so the failure has tables to empty
        ASSERT_EQ(L().GetText("Hello"), "Hello (en)");
        told = 0;
        log.Clear();
        L().SetLanguage(c.language);
        EXPECT_EQ(told, c.told ? 1 : 0) << c.language;
        bool found = false;
        for (const auto& line : log.Lines())
            if (line.type == c.level && line.text.find(c.line) != std::string::npos) found = true;
        EXPECT_TRUE(found) << c.language << ": no line with " << c.line;
        EXPECT_EQ(L().language(), c.language);
        EXPECT_EQ(L().GetText("Hello"), c.hello) << c.language;
        EXPECT_EQ(L().GetText("Item"), c.item) << c.language;
    }
    // the defined-text file alone, without storing it
    L().SetLanguage(9);
    auto defined = L().LoadDefineText();
    ASSERT_TRUE(defined.has_value());
    ASSERT_EQ(defined->size(), 2u);
    EXPECT_EQ((*defined)[1].k, "Defined");
    EXPECT_EQ((*defined)[1].v, "Defined (en)");
    L().SetLanguage(5);
    EXPECT_EQ(L().LoadDefineText(), std::nullopt);
}

TEST_F(LocaleServiceTest, MissingLanguageListLogsAndSwitchesNothing) {
    UseContent({{"Assets/ToolGen/L10n/en/Cfg/en.lua", LocaleTest::Chunk(LocaleTest::Texts({{"k", "v"}}))}});
    int told = 0;
    L().AddListener(Locale::Handler([&] { ++told; }));
    L().SetLanguage(9);
    EXPECT_TRUE(log.Contains("[Locale] Load language config file failed : Assets/ToolGen/L10n/common/LanguageConfig.bytes"));
    EXPECT_TRUE(log.Contains("多语言：没有找到类型为9的语言"));
    EXPECT_EQ(told, 0);
    EXPECT_EQ(L().GetLanguageConfig(), std::nullopt);
    EXPECT_EQ(L().GetLanguageName(9), std::nullopt);
    EXPECT_TRUE(L().GetLanguageCfgNames<int>().empty());
}

TEST_F(LocaleServiceTest, ImagePathsOfTheCurrentLanguage) {
    L().SetLanguage(9);
    const std::pair<const char*, const char*> cases[] = {
        {"Assets/Game/Res/UI/zh_CN/btn.png", "Assets/Game/Res/L10n/en/UI/btn.png"},
        {"Assets/Game/Res/L10n/ja/UI/btn.png", "Assets/Game/Res/L10n/en/UI/btn.png"},
        {"assets/game/res/l10n/ja/UI/btn.png", "Assets/Game/Res/L10n/en/UI/btn.png"},  // prefix ignores case
        {"Assets/Game/Res/UI/Bzh_CN/a.png", "Assets/Game/Res/L10n/en/UI/Ba.png"},      // not only as a folder
        {"UI/zh_cn/zh_CN/a.png", "Assets/Game/Res/L10n/en/UI/a.png"},
        {"Assets/Game/Res/L10n/x", "Assets/Game/Res/L10n/en/"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(L().GetImagePath(path), expected) << path;
    EXPECT_EQ(L().GetPrefabPath("Assets/Game/UI/zh_CN/A.prefab"), "Assets/Game/UI/zh_CN/A.prefab");
    EXPECT_EQ(LocalePath::Join("a/", "b"), "a/b");
    EXPECT_EQ(LocalePath::Join("a", "b"), "a/b");
    EXPECT_EQ(LocalePath::ResCommon(), "Assets/Game/Res/L10n/common");
}

// Listeners run in the order added, a duplicate twice; one that removes another (or itself, or
// releases the service) during a switch never leads to a call of a removed listener.
TEST_F(LocaleServiceTest, ListenersInOrderAndSafeAgainstRemovalDuringASwitch) {
    std::vector<std::string> calls;
    Locale::Handler a([&] { calls.push_back("a"); });
    Locale::Handler c([&] { calls.push_back("c"); });
    Locale::Handler self;
    Locale::Handler b([&] {
        calls.push_back("b");
        L().RemoveListener(c);
    });
    self = Locale::Handler([&] {
        calls.push_back("self");
        L().RemoveListener(self);
    });
    L().AddListener(a);
    L().AddListener(b);
    L().AddListener(self);
    L().AddListener(c);
    L().AddListener(a);
    L().SetLanguage(9);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "self", "a"}));

    calls.clear();
    L().RemoveListener(a);  // the first of the two
    L().SetLanguage(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));

    calls.clear();
    L().OnDestroy();
    L().SetLanguage(9);
    EXPECT_TRUE(calls.empty());

    // a listener that releases the service: the switch ends on the released object, the rest of
    // its snapshot is skipped and a new service starts empty
    Locale* first = &L();
    L().AddListener(Locale::Handler([&] {
        calls.push_back("release");
        L().OnDestroy();
        L().Release();
    }));
    L().AddListener(a);
    L().SetLanguage(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"release"}));
    EXPECT_TRUE(L().handlerList.empty());
    (void)first;
}
