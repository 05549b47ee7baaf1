#pragma once
// The packaged fixture content (built by kelo-pack at build time), copies of it to break, newer
// content versions built by running kelo-pack on a changed copy of the sources, and a fixture
// with a fresh resource manager.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/ResourceManager.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"
#include "update/model/VersionFile.h"

extern char** environ;

namespace RmTest {

namespace fs = std::filesystem;

// The fixture's configuration script says the same; the host reads it through the Lua manager,
// so the tests set the values directly.
inline const std::string kSecurity = "game/secure";
inline const std::string kPreload = "ui/common;materials";

inline void WriteText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Logical name → stored name of every entry of a content folder's version.txt (line 2 on).
inline std::map<std::string, std::string> StoredNames(const fs::path& contentFolder) {
    std::map<std::string, std::string> names;
    auto file = Kelo::VersionFile::Load((contentFolder / "version.txt").string());
    if (!file || !*file) return names;
    for (const auto& entry : (*file)->Entries()) names[entry->Name] = entry->FullName;
    return names;
}

// Runs kelo-pack; its exit status.
inline int RunPack(const std::vector<std::string>& args) {
    std::vector<std::string> all{KELO_RM_PACK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A newer content version: the fixture sources with some files replaced, built into
// `dir`/out/windows.
inline fs::path BuildUpdate(const fs::path& dir, const std::string& version,
                            const std::map<std::string, std::string>& changedSources) {
    const fs::path source = dir / "source";
    fs::copy(KELO_RM_FIXTURE_SOURCE, source, fs::copy_options::recursive);
    for (const auto& [rel, text] : changedSources) WriteText(source / rel, text);
    const fs::path out = dir / "out";
    int status = RunPack({"--source", source.string(), "--rules", (source / "rules.json").string(), "--out",
                          out.string(), "--version", version, "--quiet"});
    EXPECT_EQ(status, 0) << "kelo-pack failed on " << source;
    return out / "windows";
}

// What a completed content update leaves in the persistent data folder: every file whose
// entry differs from the package's, and the new version file.
inline void InstallUpdate(const fs::path& updateFolder, const fs::path& packageFolder, const fs::path& persistent) {
    auto packaged = StoredNames(packageFolder);
    for (const auto& [logical, stored] : StoredNames(updateFolder)) {
        auto it = packaged.find(logical);
        if (it != packaged.end() && it->second == stored) continue;
        fs::create_directories((persistent / stored).parent_path());
        fs::copy_file(updateFolder / stored, persistent / stored, fs::copy_options::overwrite_existing);
    }
    fs::copy_file(updateFolder / "version.txt", persistent / "version.txt", fs::copy_options::overwrite_existing);
}

// The fixture package and configuration, a clean engine, and nothing loaded.
class ContentTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RuntimeRef::ResetAll();
        UsePackage(KELO_RM_PACKAGE);
        SetConfig("SecurityAssetBundles", kSecurity);
        SetConfig("PreloadAssetBundles", kPreload);
        // decided once per process, like the device's; every test here uses the fixture's value
        Kelo::VeskConfig::Instance().IsSecurityModeABFile("");
        Kelo::ResourceManager::packingRules.reset();
    }
    void TearDown() override {
        Kelo::RuntimeRef::ResetAll();
        EngineTest::TearDown();
        Engine::AssetBundle::UnloadAllAssetBundles(true);
        Engine::Resources::DestroyLooseAssets();
        Kelo::VeskConfig::Instance().Config.clear();
        Kelo::ResourceManager::packingRules.reset();
    }

    static void SetConfig(const std::string& key, const std::string& value) {
        Kelo::VeskConfig::Instance().Config.insert_or_assign(key, Kelo::ConfigValue(Kelo::LuaValue(value)));
    }
    void UsePackage(const fs::path& packageRoot) {
        package = packageRoot;
        Engine::Application::SetStreamingAssetsPath(packageRoot.string());
    }
    // A writable copy of the packaged content, used from now on.
    fs::path CopyPackage() {
        copies.push_back(std::make_unique<KeloTest::TempDir>());
        fs::path root = copies.back()->path() / "package";
        fs::copy(KELO_RM_PACKAGE, root, fs::copy_options::recursive);
        UsePackage(root);
        return root / "windows";
    }
    fs::path ContentFolder() const { return package / "windows"; }
    std::string Stored(const std::string& logical) const {
        auto names = StoredNames(ContentFolder());  // the manifest is "windows.pack"
        auto it = names.find(logical);
        EXPECT_NE(it, names.end()) << "no bundle " << logical << " in " << ContentFolder();
        return it == names.end() ? std::string() : it->second;
    }
    std::string PackagePath(const std::string& logical) const { return Kelo::ResourceConfig::AppDataPath() + "/" + Stored(logical); }
    std::string PackageUrl(const std::string& logical) const { return Kelo::ResourceConfig::AppDataURL() + "/" + Stored(logical); }
    std::string Persistent() const { return persistent->str(); }

    // Runs a routine to completion on `owner`; false when it did not end within the bound.
    // Defined out of line: clang 14 with AddressSanitizer cannot emit an inline coroutine
    // ("Cannot represent a difference across sections").
    static Engine::Routine Track(Engine::Routine inner, bool* done);
    bool Run(Engine::Behaviour& owner, Engine::Routine routine) {
        bool done = false;
        owner.StartRoutine(Track(std::move(routine), &done));
        return UntilReal([&] { return done; });
    }

    KeloTest::LogCapture log;
    fs::path package;
    std::vector<std::unique_ptr<KeloTest::TempDir>> copies;
};

// A resource manager initialised under a root that survives scene loads.
class ResourceManagerTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        root = &Engine::GameObject::Create("AppRoot");
        Engine::DontDestroyOnLoad(*root);
        rm = &Kelo::ResourceManager::Instance();
        rm->Init(*root);
        Kelo::RuntimeRef::SetResourceManager(rm);
    }
    void TearDown() override {
        rm = nullptr;
        root = nullptr;
        ContentTest::TearDown();
    }

    bool Run(Engine::Routine routine) { return ContentTest::Run(*rm, std::move(routine)); }
    // The boot's environment: manifest, then packing rules.
    void Boot() {
        ASSERT_TRUE(Run(rm->LoadManifest()));
        ASSERT_TRUE(Run(rm->LoadPackingRules()));
        ASSERT_NE(rm->AllManifest(), nullptr);
        ASSERT_NE(Kelo::ResourceManager::packingRules, nullptr);
        // the rules' bundle stays open after the load; tests start with nothing open
        rm->UnloadAssetBundles(false);
        log.Clear();
    }
    // Lines that start with `prefix`, with the prefix cut off.
    std::vector<std::string> After(std::string_view prefix) const {
        std::vector<std::string> out;
        for (auto& line : log.WithPrefix(prefix)) out.push_back(line.substr(prefix.size()));
        return out;
    }

    Engine::GameObject* root = nullptr;
    Kelo::ResourceManager* rm = nullptr;
};

}  // namespace RmTest
