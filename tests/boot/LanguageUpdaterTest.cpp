// The language pack updater on real files and a loopback content server: the first launch
// creates "lang.txt", a language listed in the package but not shipped counts as absent, a player's
// language the server lacks falls back to English (fetched whole through the download engine and
// appended to "lang.txt"), and only changed files of languages on the device are listed to update.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/Application.h"
#include "platform/net/StreamTransfer.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/HttpTestServer.h"
#include "update/DynamicAsyncController.h"
#include "update/LanguageUpdater.h"

namespace {

namespace fs = std::filesystem;
using Kelo::LanguageUpdater;

void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One language file: its bytes, and its entry line with the real hash and size.
struct LangFile {
    std::string body, line;
};
LangFile MakeFile(const fs::path& scratch, const std::string& lang, const std::string& body) {
    const fs::path tmp = scratch / ("body-" + lang + std::to_string(body.size()));
    WriteText(tmp, body);
    const std::string hash = Engine::Sha256OfFile(tmp.string())->substr(0, 32);
    const std::string path = "game/res/l10n/" + lang + "/cfg_" + hash + ".pack";
    return {body, path + "|" + hash + "|" + std::to_string(body.size())};
}
std::string PathOf(const LangFile& f) { return f.line.substr(0, f.line.find('|')); }

class LanguageUpdaterTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Engine::Application::SetStreamingAssetsPath(package.str());
        Kelo::DynamicAsyncController::ResetProcessState();
        LanguageUpdater::LanguageKeys = [] { return std::vector<std::string>{"zh_cn", "en", "fr"}; };
        LanguageUpdater::LanguageName = [](int32_t n) -> std::optional<std::string> {
            static const std::map<int32_t, std::string> names{{1, "zh_CN"}, {9, "en"}, {5, "fr"}};
            auto it = names.find(n);
            return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        LanguageUpdater::LanguageIndex = [](std::string_view name) { return name == "en" ? 9 : 0; };
        server.ServeFolder("/cdn", cdn.path());
    }
    void TearDown() override {
        LanguageUpdater::Instance().Release();
        LanguageUpdater::LanguageKeys = nullptr;
        LanguageUpdater::LanguageName = nullptr;
        LanguageUpdater::LanguageIndex = nullptr;
        Kelo::DynamicAsyncController::Release();
        Kelo::DynamicAsyncController::ResetProcessState();
        EngineTest::TearDown();
    }
    bool Run(Engine::Routine r) {
        auto& host = Engine::GameObject::Create("Host").AddComponent<Kelo::DynamicAsyncController>();
        (void)host;
        bool done = false;
        auto wrap = [](Engine::Routine inner, bool* flag) -> Engine::Routine {
            co_await inner;
            *flag = true;
        };
        Engine::StartRoutine(Kelo::DynamicAsyncController::Instance(), wrap(std::move(r), &done));
        return UntilReal([&] { return done; }, 20);
    }

    KeloTest::TempDir package, cdn, scratch;
    KeloTest::HttpTestServer server;
};

TEST_F(LanguageUpdaterTest, AbsentPlayerLanguageFallsBackToEnglishAndOnlyChangedFilesAreListed) {
    const LangFile zh1 = MakeFile(scratch.path(), "zh_cn", "zh one"), zh2 = MakeFile(scratch.path(), "zh_cn", "zh two!");
    const LangFile en1 = MakeFile(scratch.path(), "en", "en one"), en2 = MakeFile(scratch.path(), "en", "en two!!");
    // the package lists both languages but ships only zh_cn
    WriteText(package.path() / "windows" / PathOf(zh1), zh1.body);
    const std::string packaged = "1.0.0\nwindows_0.pack|00|1\n" + zh1.line + "\n" + en1.line + "\n";
    WriteText(cdn.path() / "windows" / PathOf(en2), en2.body);

    Kelo::LanguageHandOver data;
    data.cdnUrl = server.Url("/cdn/windows/");
    data.apkFiles = Kelo::VersionFile::FromText("package", packaged);
    for (const auto& line : {zh2.line, en2.line}) data.diffLangFiles.push_back(std::make_shared<Kelo::ResourceInfo>(*Kelo::ResourceInfo::Parse(line)));
    for (const auto& line : {zh1.line, en1.line}) {
        auto e = std::make_shared<Kelo::ResourceInfo>(*Kelo::ResourceInfo::Parse(line));
        data.appFileDict.emplace(e->Name, e);
    }
    data.remoteVersion = "1.1.0";

    auto& lu = LanguageUpdater::Instance();
    std::vector<int32_t> inited;
    lu.OnInitSuccess.Add([&](int32_t n) { inited.push_back(n); });
    ASSERT_TRUE(Run(lu.Init(data)));
    // first launch: "lang.txt" holds the packaged version only
    EXPECT_EQ(ReadText(persistent->path() / "lang.txt"), "1.0.0\n");
    ASSERT_EQ(lu.AppLangDict().size(), 3u);
    EXPECT_EQ(lu.AppLangDict()[0].second.size(), 1u);  // zh_cn shipped
    EXPECT_TRUE(lu.AppLangDict()[1].second.empty());    // en listed but not shipped: absent
    EXPECT_TRUE(lu.IsNeedDownload(5));
    EXPECT_TRUE(lu.IsNeedDownload(9));
    EXPECT_FALSE(lu.IsNeedDownload(1));

    ASSERT_TRUE(Run(lu.InitAppLang(5)));  // French: the server has none, so English
    EXPECT_EQ(inited, std::vector<int32_t>{9});
    EXPECT_EQ(ReadText(persistent->path() / PathOf(en2)), en2.body);
    EXPECT_EQ(ReadText(persistent->path() / "lang.txt"), "1.0.0\n" + en2.line + "\n");
    EXPECT_FALSE(fs::exists(persistent->path() / (PathOf(en2) + ".part")));
    // zh_cn is on the device and changed on the server: listed; English is current
    ASSERT_EQ(lu.AppRemoteFiles().size(), 1u);
    EXPECT_EQ(lu.AppRemoteFiles()[0].first, "zh_cn");
    EXPECT_EQ(lu.TotalSize(), static_cast<int32_t>(zh2.body.size()));

    // a second download while one runs only warns
    lu.IsStartUpdate = true;
    ASSERT_TRUE(Run(lu.DownloadAppLang(9, {})));
    EXPECT_EQ(ReadText(persistent->path() / "lang.txt"), "1.0.0\n" + en2.line + "\n");
    lu.IsStartUpdate = false;
}

}  // namespace
