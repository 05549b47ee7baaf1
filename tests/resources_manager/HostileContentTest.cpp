// Content from outside: a dependency chain far past any real one and cycles end with one error
// naming the bundle, never with one recursive open per link; a bundle of bad assets leaves the
// booted host running with one clear error per asset.
#include <gtest/gtest.h>

#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/ContentLimits.h"
#include "tests/resources_manager/ResourceTestSupport.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/ZipWriter.h"

namespace RmTest {
namespace {

using Engine::AssetBundleManifest;

// Feeds damaged content to the resource manager and checks that each problem ends in a bounded
// number of errors while loading goes on. WriteManifest rewrites the manifest in a copy of the
// package, and DependenciesOf is the way the edits reach one bundle's list. Both must be done
// before Boot, which reads the result. The dependency tests run the synchronous and the
// asynchronous path over the same manifest, unloading in between so that the second pass opens the
// bundles again.
class HostileContentTest : public ResourceManagerTest {
protected:
    // Replaces the packaged manifest with the fixture's entries changed by `edit`.
    fs::path WriteManifest(const std::function<void(std::vector<AssetBundleManifest::Entry>&)>& edit) {
        fs::path content = CopyPackage();
        const fs::path file = content / Stored("windows.pack");
        std::vector<AssetBundleManifest::Entry> entries;
        {
            auto bundle = Engine::AssetBundle::LoadFromFile(file.string());
            // This method returns a value, and gtest's ASSERT macros need a void function, so an
            // EXPECT followed by an early return takes their place.
            EXPECT_TRUE(bundle) << bundle.Error();
            if (!bundle) return content;
            auto manifest = (*bundle)->LoadAsset<AssetBundleManifest>("assetbundlemanifest");
            EXPECT_TRUE(manifest) << manifest.Error();
            if (!manifest) return content;
            // The names and lists are copied out, so the entries outlast the bundle, which is
            // unloaded before its file is overwritten.
            for (const auto& name : (*manifest)->GetAllAssetBundles())
                entries.emplace_back(name, (*manifest)->GetAllDependencies(name));
            (*bundle)->Unload(true);
        }
        edit(entries);
        // Builds the JSON by hand. Two entries come out as {"bundles": {"a.pack": ["b.pack",
        // "c.pack"], "b.pack": []}}. Names are not escaped, so an edit must not add one with a
        // quote or a backslash.
        std::string json = "{\"bundles\": {";
        for (size_t i = 0; i < entries.size(); ++i) {
            json += (i ? ", \"" : "\"") + entries[i].first + "\": [";
            for (size_t k = 0; k < entries[i].second.size(); ++k) json += (k ? ", \"" : "\"") + entries[i].second[k] + "\"";
            json += "]";
        }
        json += "}}";
        const auto zip = KeloTest::MakeZip({{"assetbundlemanifest", json}});
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the caller goes on to Boot.
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(zip.data()),
                                                                     std::streamsize(zip.size()));
        return content;
    }
    // Finds the bundle's list, or appends an empty one if the manifest has no such entry. The
    // reference points into the vector, so a later emplace_back may invalidate it: use it at once,
    // as the callers do.
    static std::vector<std::string>& DependenciesOf(std::vector<AssetBundleManifest::Entry>& entries,
                                                    const std::string& name) {
        for (auto& [bundle, deps] : entries)
            if (bundle == name) return deps;
        entries.emplace_back(name, std::vector<std::string>());
        return entries.back().second;
    }
};

TEST_F(HostileContentTest, ChainOfAHundredThousandBundlesIsRefusedNamingTheBundle) {
    const std::string login = Stored("game/ui/login.pack");
    constexpr int kLinks = 100000;
    // The chain runs from login to chain1, chain2 and on to chain100000. That last name appears as
    // a dependency but gets no entry of its own, because the loop stops at chain99999.
    WriteManifest([&](std::vector<AssetBundleManifest::Entry>& entries) {
        DependenciesOf(entries, login) = {"game/chain1.pack"};
        for (int i = 1; i < kLinks; ++i)
            entries.emplace_back("game/chain" + std::to_string(i) + ".pack",
                                 std::vector<std::string>{"game/chain" + std::to_string(i + 1) + ".pack"});
    });
    Boot();
    const int limit = Engine::GetContentLimits().maxDependencyDepth;
    // The link named is the first one past the limit: with a limit of 3, it would be chain4.
    // Taking the number from the content limits keeps the test valid when the limit changes.
    const std::string error = "[ResourceManager] the dependencies of bundle '" + login + "' form a chain deeper than " +
                              std::to_string(limit) + " bundles (at 'game/chain" + std::to_string(limit + 1) +
                              ".pack'): a damaged manifest? its dependencies are not opened";
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "sync" : "async");
        log.Clear();
        if (sync) rm->DoLoadAssetBundleSyn("game/ui/login.pack", nullptr);
        else ASSERT_TRUE(Run(rm->LoadAssetBundle("game/ui/login.pack")));
        // Comparing the whole list proves two things: the refusal is logged once and not per link,
        // and no attempt to open one of the chain's absent files added an error.
        EXPECT_EQ(log.Errors(), std::vector<std::string>{error});
        EXPECT_TRUE(rm->IsBundleOpen(login)) << "the bundle itself still opens";
        rm->UnloadAssetBundles(true);
    }
}

TEST_F(HostileContentTest, CycleOpensEachBundleOnceAndEnds) {
    const std::string login = Stored("game/ui/login.pack"), materials = Stored("game/materials.pack"),
                      shaders = Stored("game/shaders.pack");
    // The last bundle points back both to the start and to the middle, so the walk has to
    // recognise a bundle already visited wherever it stands in the cycle.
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
        // A cycle is accepted silently, unlike a chain that is too deep.
        EXPECT_EQ(log.Errors(), std::vector<std::string>{});
        std::vector<std::string> opened;
        for (auto& line : log.WithPrefix(sync ? "[ResourceManager] DoLoadAssetBundleSyn : " : "[ResourceManager] LoadAssetBundle : "))
            opened.push_back(line);
        // One line is logged per opening, so a count of three together with the three checks below
        // means that no bundle was opened twice.
        EXPECT_EQ(opened.size(), 3u) << ::testing::PrintToString(opened);
        for (const auto& name : {login, materials, shaders}) EXPECT_TRUE(rm->IsBundleOpen(name)) << name;
        rm->UnloadAssetBundles(true);
    }
}

TEST_F(HostileContentTest, HostBootsOnHostileContentAndLogsOneErrorPerBadAsset) {
    // The hostile bundle gets an overlong chain too, so opening it logs a dependency error in
    // addition to those of its assets. Its 999 links are enough to pass the depth limit.
    const fs::path content = WriteManifest([&](std::vector<AssetBundleManifest::Entry>& entries) {
        DependenciesOf(entries, "game/hostile.pack") = {"game/chain1.pack"};
        for (int i = 1; i < 1000; ++i)
            entries.emplace_back("game/chain" + std::to_string(i) + ".pack",
                                 std::vector<std::string>{"game/chain" + std::to_string(i + 1) + ".pack"});
    });
    const std::string d = "assets/game/hostile/";
    // The order matters: the claims passed to ZipWithClaims refer to these entries by index. Entry
    // names are lower case, while the loads below ask for them in mixed case.
    const KeloTest::Entries assets = {
        {d + "huge.png", KeloTest::PngClaiming(16384, 16384)},
        {d + "cut.png", KeloTest::TruncatedPng()},
        {d + "photo.jpg", KeloTest::JpegStart()},
        {d + "claim.bytes", "short"},
        {d + "short.bytes", std::string(400, 's')},
        {d + "long.bytes", std::string(400, 'l')},
        {d + "deep.prefab", KeloTest::NestedTemplate(300)},
    };
    // Index 3 is claim.bytes, five bytes long but declared as 511 << 20 = 535822336. Index 4,
    // short.bytes, holds 400 bytes and declares 800; index 5, long.bytes, holds 400 and declares
    // 100. So the size limit, a missing tail and an excess are each covered.
    const auto zip = KeloTest::ZipWithClaims(assets, {{3, 511u << 20}, {4, 800}, {5, 100}});
    std::ofstream(content / "game/hostile.pack", std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    Boot();

    const std::string in = "' in bundle '" + Kelo::ResourceConfig::AppDataPath() + "/game/hostile.pack': ";
    const std::string rmLine = "[ResourceManager] ";
    // The messages carry the numbers of the entries above: 16384 x 16384 is 268435456 pixels,
    // sixteen times the limit of 16777216. The first row is also the load that opens the bundle,
    // which the loop below depends on.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Assets/Game/Hostile/huge.png",
         rmLine + "Texture2D 'assets/game/hostile/huge.png" + in +
             "picture of 16384x16384 (268435456 pixels) is larger than the limit of 16777216 pixels per picture"},
        {"Assets/Game/Hostile/cut.png",
         rmLine + "Texture2D 'assets/game/hostile/cut.png" + in + "cannot decode picture: IDAT stream too short"},
        {"Assets/Game/Hostile/photo.jpg",
         rmLine + "Texture2D 'assets/game/hostile/photo.jpg" + in + "cannot decode picture: a JPEG (content pictures are PNG)"},
        {"Assets/Game/Hostile/claim.bytes",
         rmLine + "cannot read 'assets/game/hostile/claim.bytes" + in +
             "its header claims 535822336 bytes, more than the limit of 67108864 bytes per entry"},
        {"Assets/Game/Hostile/short.bytes",
         rmLine + "cannot read 'assets/game/hostile/short.bytes" + in + "the entry holds 400 bytes, not the 800 its header says"},
        {"Assets/Game/Hostile/long.bytes",
         rmLine + "cannot read 'assets/game/hostile/long.bytes" + in + "the entry is longer than the 100 bytes its header says"},
    };
    for (const auto& [asset, error] : expected) {
        SCOPED_TRACE(asset);
        log.Clear();
        EXPECT_FALSE(rm->Load(asset));
        auto errors = log.Errors();
        // the first load opens the bundle, whose manifest entry is refused as well
        if (asset == expected.front().first) {
            // Guards the call to front() below. Once the dependency error is checked and erased,
            // the first asset is held to the same single error as the others.
            ASSERT_FALSE(errors.empty());
            EXPECT_TRUE(errors.front().starts_with("[ResourceManager] the dependencies of bundle 'game/hostile.pack' form "
                                                   "a chain deeper than"))
                << errors.front();
            errors.erase(errors.begin());
        }
        EXPECT_EQ(errors, std::vector<std::string>{error});
    }
    // the deep template loads; building it stops at the nesting limit with one error
    log.Clear();
    auto deep = rm->Load("Assets/Game/Hostile/deep.prefab");
    // The cast gives null both for a failed load and for an object of another type, so the check
    // below covers the two before the template is dereferenced.
    auto* prefab = dynamic_cast<Engine::GameObjectTemplate*>(deep.Get());
    ASSERT_NE(prefab, nullptr);
    // The template nests 300 deep, beyond the 256 that are built. The log was cleared before the
    // load, so the single error expected also shows that loading it reported nothing.
    Engine::GameObject& built = Engine::InstantiateTemplate(*prefab);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[GameObjectTemplate] objects nested deeper than 256 in template "
                                                     "'assets/game/hostile/deep.prefab' (object 'n'): the deeper part is not built"});
    Engine::DestroyImmediate(&built);
    // and the host goes on: a good asset of the content still loads
    EXPECT_TRUE(rm->Load("Assets/Game/UI/Login/Title.txt"));
}

}  // namespace
}  // namespace RmTest
