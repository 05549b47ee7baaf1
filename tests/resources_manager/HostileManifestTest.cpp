// Manifests from outside: a dependency chain far past any real one and cycles end with one error
// naming the bundle, never with one recursive open per link.
#include <gtest/gtest.h>

#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/ContentLimits.h"
#include "tests/resources_manager/ResourceTestSupport.h"
#include "tests/support/ZipWriter.h"

namespace RmTest {
namespace {

using Engine::AssetBundleManifest;

// Gives the resource manager manifests whose dependencies run too deep or loop, and checks that
// opening one bundle still ends. Each test rewrites the manifest in a copied package, boots on it,
// and then opens the login bundle twice, first synchronously and then as a routine driven to its
// end by Run. The log and the set of open bundles are compared after each pass. Unloading closes
// the pass, as bundles left open would hide what the next one does.
class HostileManifestTest : public ResourceManagerTest {
protected:
    // Replaces the packaged manifest with the fixture's entries changed by `edit`.
    void WriteManifest(const std::function<void(std::vector<AssetBundleManifest::Entry>&)>& edit) {
        fs::path content = CopyPackage();
        const fs::path file = content / Stored("windows.pack");
        std::vector<AssetBundleManifest::Entry> entries;
        {
            auto bundle = Engine::AssetBundle::LoadFromFile(file.string());
            // A failed ASSERT returns from this helper alone. The manifest then stays unedited and
            // the test continues, so its later failures follow from this one.
            ASSERT_TRUE(bundle) << bundle.Error();
            auto manifest = (*bundle)->LoadAsset<AssetBundleManifest>("assetbundlemanifest");
            ASSERT_TRUE(manifest) << manifest.Error();
            // Keeping every packaged entry lets Boot find its usual bundles; the edit then adds or
            // replaces just what a test needs.
            for (const auto& name : (*manifest)->GetAllAssetBundles())
                entries.emplace_back(name, (*manifest)->GetAllDependencies(name));
            (*bundle)->Unload(true);
        }
        edit(entries);
        std::string json = "{\"bundles\": {";
        for (size_t i = 0; i < entries.size(); ++i) {
            json += (i ? ", \"" : "\"") + entries[i].first + "\": [";
            for (size_t k = 0; k < entries[i].second.size(); ++k) json += (k ? ", \"" : "\"") + entries[i].second[k] + "\"";
            json += "]";
        }
        json += "}}";
        // The new bundle is an archive with a single entry, under the same name that was used to
        // load the manifest above.
        const auto zip = KeloTest::MakeZip({{"assetbundlemanifest", json}});
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(zip.data()),
                                                                     std::streamsize(zip.size()));
    }
    // Adding on demand lets a test assign a list without knowing whether the bundle is already in
    // the manifest. The reference lasts until the vector next grows.
    static std::vector<std::string>& DependenciesOf(std::vector<AssetBundleManifest::Entry>& entries,
                                                    const std::string& name) {
        for (auto& [bundle, deps] : entries)
            if (bundle == name) return deps;
        entries.emplace_back(name, std::vector<std::string>());
        return entries.back().second;
    }
};

TEST_F(HostileManifestTest, ChainOfAHundredThousandBundlesIsRefusedNamingTheBundle) {
    const std::string login = Stored("game/ui/login.pack");
    constexpr int kLinks = 100000;
    WriteManifest([&](std::vector<AssetBundleManifest::Entry>& entries) {
        // Assigning replaces login's real dependencies, so the chain is the one thing that can be
        // walked from it.
        DependenciesOf(entries, login) = {"game/chain1.pack"};
        for (int i = 1; i < kLinks; ++i)
            entries.emplace_back("game/chain" + std::to_string(i) + ".pack",
                                 std::vector<std::string>{"game/chain" + std::to_string(i + 1) + ".pack"});
    });
    Boot();
    const int limit = Engine::GetContentLimits().maxDependencyDepth;
    // Login is the bundle blamed, although the link past the limit is named as well: that is
    // chain(limit + 1), since chain1 is the first step away from login.
    const std::string error = "[ResourceManager] the dependencies of bundle '" + login + "' form a chain deeper than " +
                              std::to_string(limit) + " bundles (at 'game/chain" + std::to_string(limit + 1) +
                              ".pack'): a damaged manifest? its dependencies are not opened";
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "sync" : "async");
        log.Clear();
        if (sync) rm->DoLoadAssetBundleSyn("game/ui/login.pack", nullptr);
        else ASSERT_TRUE(Run(rm->LoadAssetBundle("game/ui/login.pack")));
        EXPECT_EQ(log.Errors(), std::vector<std::string>{error});
        // Refusing the chain drops the dependencies, not the bundle that was asked for.
        EXPECT_TRUE(rm->IsBundleOpen(login)) << "the bundle itself still opens";
        rm->UnloadAssetBundles(true);
    }
}

TEST_F(HostileManifestTest, CycleOpensEachBundleOnceAndEnds) {
    const std::string login = Stored("game/ui/login.pack"), materials = Stored("game/materials.pack"),
                      shaders = Stored("game/shaders.pack");
    // Followed from login, the walk goes to materials, then shaders, and there meets two bundles
    // it has already seen. Without a record of visited bundles it would go round until the depth
    // limit and log an error.
    WriteManifest([&](std::vector<AssetBundleManifest::Entry>& entries) {
        DependenciesOf(entries, login) = {materials};
        DependenciesOf(entries, materials) = {shaders};
        DependenciesOf(entries, shaders) = {login, materials};
    });
    Boot();
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "sync" : "async");
        log.Clear();
        if (sync) rm->DoLoadAssetBundleSyn("game/ui/login.pack", nullptr);
        else ASSERT_TRUE(Run(rm->LoadAssetBundle("game/ui/login.pack")));
        EXPECT_EQ(log.Errors(), std::vector<std::string>{});
        std::vector<std::string> opened;
        // The two paths log their openings under different prefixes, so the filter has to follow
        // the mode.
        for (auto& line : log.WithPrefix(sync ? "[ResourceManager] DoLoadAssetBundleSyn : " : "[ResourceManager] LoadAssetBundle : "))
            opened.push_back(line);
        EXPECT_EQ(opened.size(), 3u) << ::testing::PrintToString(opened);
        for (const auto& name : {login, materials, shaders}) EXPECT_TRUE(rm->IsBundleOpen(name)) << name;
        rm->UnloadAssetBundles(true);
    }
}

}  // namespace
}  // namespace RmTest
