// The content builder's mapping of locale files, and the demo switching its two languages from Lua.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/locale/LocaleTestSupport.h"
#include "tools/pack/Pack.h"

namespace {

// Every locale file of a language lands in that language's bundle under game/res/l10n, looked up
// by its own path; pictures of the language in the same folder tree.
TEST(LocalePack, LocaleFilesGoToTheLanguageBundles) {
    KeloTest::TempDir dir;
    LocaleTest::BuildContent(dir / "source", dir / "package", LocaleTest::StandardContent(),
                             {{"Assets/Game/Res/UI/zh_CN/btn.png", {255, 0, 0}},
                              {"Assets/Game/Res/L10n/en/UI/btn.png", {0, 255, 0}}});
    // BuildContent has already packed this source into dir/package but does not hand back the
    // report, so the same source is packed again with the same options into another folder to get
    // the bundle list.
    KeloPack::PackOptions options;
    options.source = dir / "source";
    options.out = dir / "again";
    options.version = "1.0.0";
    options.rules = dir / "source/rules.json";
    options.key = KELO_LOCALE_TEST_KEY;
    options.security = "game/secure";
    options.quiet = true;
    std::ostringstream progress;
    auto report = KeloPack::Pack(options, progress);
    ASSERT_TRUE(report.Ok()) << report.Error();
    std::map<std::string, size_t> assets;
    for (const auto& b : report->bundles) assets[b.logical] = b.assets;
    // The counts follow from what StandardContent writes: nodef has a main and a configuration
    // table but no defined texts, so its bundle holds 2 assets where the English one holds 3.
    const std::pair<const char*, size_t> expected[] = {
        {"game/res/l10n/common.pack", 1},    // LanguageConfig
        {"game/res/l10n/en/cfg.pack", 3},    // en, cfg_en, DEFINE_TEXT_en
        {"game/res/l10n/zh_cn/cfg.pack", 3},
        {"game/res/l10n/en/ui.pack", 2},     // the English sprite and its picture
        {"game/res/l10n/nodef/cfg.pack", 2},
    };
    for (const auto& [bundle, count] : expected) {
        // This check has to end the test first, because assets[bundle] on a missing name would
        // insert an entry of 0.
        ASSERT_TRUE(assets.contains(bundle)) << bundle;
        EXPECT_EQ(assets[bundle], count) << bundle;
    }
    for (const auto& [bundle, count] : assets) EXPECT_EQ(bundle.find("toolgen"), std::string::npos) << bundle;
}

TEST(LocaleDemo, SwitchesBetweenItsTwoLanguagesFromLua) {
    KeloTest::TempDir dir;
    // A host that hangs is ended by timeout after 60 seconds with a non-zero status, and 2>&1 puts
    // its stderr into the same pipe, so the messages below show it.
    const std::string command = std::string("timeout 60 ") + KELO_LOCALE_HOST_EXE + " --frames 130 --fps 0 --package " +
                                KELO_LOCALE_DEMO_PACKAGE + " --persistent " + (dir / "persistent").string() +
                                " --data " + dir.str() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    const char* inOrder[] = {
        "[Demo] Language 1 (zh_CN): 已切换到简体中文; title \"Kelo 演示\", line \"语言：简体中文\"",
        "[Demo] Language 9 (en): switched to English; title \"Kelo Demo\", line \"Language: English\"",
        "[Demo] Language 1 (zh_CN): 已切换到简体中文; title \"Kelo 演示\", line \"语言：简体中文\"",
    };
    size_t at = 0;
    for (const char* line : inOrder) {
        at = output.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing, in order: " << line << "\n" << output;
        // Stepping one past the match makes the next search look further on. Without it the third
        // line, equal to the first, could match an earlier place if the lines stood next to each
        // other in the list.
        ++at;
    }
    EXPECT_EQ(output.find("[Locale] Load language config file failed"), std::string::npos) << output;
}

}  // namespace
