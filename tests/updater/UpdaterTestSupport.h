#pragma once
// A content server on loopback (login information, version lists and files), a packaged
// content folder and a persistent data folder per test, and an updater run to its end.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "update/ConfigManager.h"
#include "update/ResourceUpdater.h"

namespace UpdaterTest {

namespace fs = std::filesystem;

// Runs `inner` and sets *done at its end. Out of line: clang 14 with AddressSanitizer cannot emit
// inline coroutines.
Engine::Routine TrackRoutine(Engine::Routine inner, bool* done);

inline std::string Sha32(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

inline void WriteText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below a folder, relative, sorted.
inline std::vector<std::string> ListFiles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// One content file of a version: its stored path (".pack" files carry their hash) and bytes.
struct File {
    std::string fullName;
    std::string bytes;
    std::string Line() const { return fullName + "|" + Sha32(bytes) + "|" + std::to_string(bytes.size()); }
};

// "game/ui.pack" with its bytes → "game/ui_<hash>.pack"; other paths are kept.
inline File MakeFile(const std::string& logical, std::string bytes) {
    if (!logical.ends_with(".pack")) return {logical, std::move(bytes)};
    std::string stem = logical.substr(0, logical.size() - 5);
    std::string hash = Sha32(bytes);
    return {stem + "_" + hash + ".pack", std::move(bytes)};
}

// A version list: version line, then the entries in order (the first is the manifest).
struct Version {
    std::string version;
    std::vector<File> files;
    std::string Text() const {
        std::string text = version + "\n";
        for (const auto& f : files) text += f.Line() + "\n";
        return text;
    }
};

inline Version MakeVersion(const std::string& version, const std::map<std::string, std::string>& logicalToBytes) {
    Version v{version, {}};
    v.files.push_back(MakeFile("windows.pack", "manifest of " + version));
    for (const auto& [logical, bytes] : logicalToBytes) v.files.push_back(MakeFile(logical, bytes));
    return v;
}

struct Host final : Engine::Behaviour {};

class UpdaterFixture : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RuntimeRef::ResetAll();
        Kelo::RuntimeRef::SetVeskConfig(&Kelo::VeskConfig::Instance());
        Kelo::ResourceUpdater::LanguageUpdaterInit = nullptr;
        Engine::Application::SetVersion("1.0.0");
        Engine::Application::SetStreamingAssetsPath(package.str());
        SetConfig("RootURL", server.Url("/login"));
        SetConfig("pf", "studio");
        SetConfig("gv", "7");
        cdn = std::make_unique<KeloTest::TempDir>();
        server.ServeFolder("/cdn", cdn->path());
        host = &Engine::GameObject::Create("host").AddComponent<Host>();
    }
    void TearDown() override {
        updater.reset();
        Kelo::ResourceUpdater::LanguageUpdaterInit = nullptr;
        Kelo::ConfigManager::Release();
        Kelo::VeskConfig::Instance().Config.clear();
        Kelo::RuntimeRef::ResetAll();
        Engine::Debug::SetConsoleEnabled(true);
        server.Stop();
        EngineTest::TearDown();
    }

    static void SetConfig(const std::string& key, const std::string& value) {
        Kelo::VeskConfig::Instance().Config.insert_or_assign(key, Kelo::ConfigValue(Kelo::LuaValue(value)));
    }
    static void SetConfigBool(const std::string& key, bool value) {
        Kelo::VeskConfig::Instance().Config.insert_or_assign(key, Kelo::ConfigValue(Kelo::LuaValue(value)));
    }

    // The login answer the service gives for a resource version.
    std::string LoginJson(const std::string& resVersion, const std::string& extra = "") const {
        return R"({"resUrl": ")" + server.Url("/cdn") + R"(", "apkResVersion": ")" + resVersion +
               R"(", "apkUrl": "http://127.0.0.1/store")" + extra + "}";
    }
    void ServeLogin(const std::string& json) { server.Route("/login", server.Text(json, "application/json")); }

    // The packaged content folder's list (and its files, which the updater never reads).
    void Package(const Version& v) { WriteText(package / "windows" / "version.txt", v.Text()); }
    // The saved list, with its files present in the persistent data folder.
    void Saved(const Version& v, bool withFiles = true) {
        WriteText(*persistent / "version.txt", v.Text());
        if (withFiles)
            for (const auto& f : v.files) WriteText(*persistent / f.fullName, f.bytes);
    }
    // A version published on the content server, with its files.
    void Publish(const Version& v) {
        WriteText(cdn->path() / "windows" / ("version_" + v.version + ".txt"), v.Text());
        for (const auto& f : v.files) WriteText(cdn->path() / "windows" / f.fullName, f.bytes);
    }
    std::string CdnPath(const std::string& fullName) const { return "/cdn/windows/" + fullName; }

    // A fresh updater whose events are recorded.
    Kelo::ResourceUpdater& Make() {
        updater = std::make_shared<Kelo::ResourceUpdater>();
        errors.clear();
        successes = 0;
        progress.clear();
        updater->OnError.Add([this](const std::string& e) { errors.push_back(e); });
        updater->OnSuccess.Add([this] { ++successes; });
        updater->OnUpdateProgress.Add([this](int32_t current, int32_t total) { progress.emplace_back(current, total); });
        return *updater;
    }

    // Runs a routine of the updater on the host to its end; false when it did not end in time.
    bool Run(Engine::Routine routine, double seconds = 20) {
        bool done = false;
        host->StartRoutine(TrackRoutine(std::move(routine), &done));
        return KeloTest::RunFramesUntilReal(*clock, [&] { return done; }, seconds);
    }
    // Check then update, as the patcher runs them; true when both ran to their end.
    bool CheckAndUpdate() {
        if (!Run(updater->CheckUpdate())) return false;
        if (!errors.empty()) return true;
        return Run(updater->StartUpdate());
    }

    fs::path Persistent(const std::string& rel = "") const { return rel.empty() ? persistent->path() : *persistent / rel; }

    KeloTest::LogCapture log;
    KeloTest::HttpTestServer server;
    KeloTest::TempDir package;
    std::unique_ptr<KeloTest::TempDir> cdn;
    Host* host = nullptr;
    std::shared_ptr<Kelo::ResourceUpdater> updater;
    std::vector<std::string> errors;
    int successes = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
};

}  // namespace UpdaterTest
