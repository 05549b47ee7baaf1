// The resource updater against kelo-serve: the demo's packaged release 1 brought to the server's
// release 2 through the login answer, the version list and the changed files.
#include <set>

#include "tests/serve/Child.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "update/ResourceUpdaterFiles.h"
#include "update/model/ListSignature.h"
#include "update/model/VersionFile.h"

namespace UpdaterTest {
namespace {

// Runs the same update twice, first file by file and then with the download engine and a signing
// key set. Each round compares the saved list with the packaged one to work out what had to be
// fetched, then checks those files on disk and in the server's log.
TEST_F(UpdaterFixture, UpdatesTheDemoFromKeloServe) {
    ServeTest::Child server(KELO_SERVE_EXE, {"--folder", KELO_DEMO_SERVER, "--port", "0", "--login", KELO_DEMO_LOGIN});
    auto listening = server.WaitForLine("listening on ");
    ASSERT_TRUE(listening) << server.Output();
    Engine::Application::SetStreamingAssetsPath(KELO_DEMO_PACKAGE);
    SetConfig("RootURL", "http://127.0.0.1:" + std::to_string(ServeTest::PortOf(*listening)) + "/");
    // The demo's lists are signed with the build folder's demo key.
    const std::string demoKey = ReadText(fs::path(KELO_DEMO_SERVER) / "../keys/content.pub");
    // The key is set without any updater object and would outlast this test. A destructor resets
    // it even when an ASSERT returns early.
    struct KeyReset {
        ~KeyReset() { (void)Kelo::ListSignature::SetPublicKey(""); }
    } keyReset;
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "download engine, signatures required" : "one file after another");
        // The first 64 characters are the key's 32 bytes in hex; the cut drops the line break at
        // the end of the file.
        ASSERT_TRUE(Kelo::ListSignature::SetPublicKey(engine ? demoKey.substr(0, 64) : ""));
        // Without this the second round would find release 2 already saved by the first and have
        // nothing to download.
        for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
        SetConfigBool("UseDynamicAsync", engine);
        Make();
        ASSERT_TRUE(CheckAndUpdate()) << server.Output();
        ASSERT_TRUE(errors.empty()) << errors[0] << server.Output();
        EXPECT_GT(updater->TotalSize(), 0);
        const fs::path served = fs::path(KELO_DEMO_SERVER) / "windows";
        EXPECT_EQ(ReadText(Persistent("version.txt")), ReadText(served / "version_2.0.0.txt"));
        EXPECT_EQ(fs::exists(Persistent("version.txt.sig")), engine);
        if (engine) {
            EXPECT_EQ(ReadText(Persistent("version.txt.sig")), ReadText(served / "version_2.0.0.txt.sig"));
        }

        auto saved = Kelo::VersionFile::Load(Persistent("version.txt").string());
        ASSERT_TRUE(saved && *saved);
        auto packaged = Kelo::VersionFile::Load(std::string(KELO_DEMO_PACKAGE) + "/windows/version.txt");
        ASSERT_TRUE(packaged && *packaged);
        // Name and hash together identify a file's content. An entry of the saved list that is
        // missing here is either new or has the same name with another hash, and in both cases it
        // must have been downloaded.
        std::set<std::string> packagedLines;
        for (const auto& e : (*packaged)->Entries()) packagedLines.insert(e->FullName + "|" + e->Hash);
        size_t fetched = 0;
        bool picture = false;
        for (const auto& e : (*saved)->Entries()) {
            if (packagedLines.contains(e->FullName + "|" + e->Hash)) continue;
            ++fetched;
            picture |= e->FullName.starts_with("game/textures_");
            EXPECT_TRUE(Kelo::UpdateFiles::MatchesEntry(Persistent(e->FullName).string(), *e)) << e->FullName;
            EXPECT_TRUE(server.WaitForLine("GET /windows/" + e->FullName + " 200 ")) << server.Output();
        }
        // Keeps the loop above from passing without having checked a single file.
        EXPECT_GE(fetched, 2u) << "the scripts and the new picture's bundle";
        EXPECT_TRUE(picture) << "release 2 adds a bundle of pictures";
    }
    EXPECT_TRUE(server.WaitForLine("GET /windows/version_2.0.0.txt 200 ")) << server.Output();
    // The signature request belongs to the engine round, the one that must also save
    // version.txt.sig.
    EXPECT_TRUE(server.WaitForLine("GET /windows/version_2.0.0.txt.sig 200 ")) << server.Output();
}

}  // namespace
}  // namespace UpdaterTest
