// Going back from an update that does not boot: the list in force and its files kept aside by the
// commit, put back on the next start after "Init" raised or after two starts that never saw it
// return, the failed version never fetched again, a later version updating normally, and a good
// boot dropping what was kept.
#include <set>

#include "resources/ResourceExtract.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "update/ResourceUpdaterFiles.h"
#include "update/model/UpdateRollback.h"

namespace UpdaterTest {
namespace {

namespace Rollback = Kelo::UpdateRollback;

class RollbackTest : public UpdaterFixture {
protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        SetConfigBool("UseDynamicAsync", false);
        Package(v0);
        Saved(v1);
    }
    // An update to `v` as the patcher runs it; true when it ended without an error. The server
    // holds one copy of a path that keeps its name between versions: `v` is published now.
    bool UpdateTo(const Version& v) {
        Publish(v);
        ServeLogin(LoginJson(v.version));
        Make();
        return CheckAndUpdate() && errors.empty();
    }
    // What went wrong with the last update, for a failure message.
    std::string Why() const {
        std::string out = errors.empty() ? "no error reported" : errors[0];
        for (const auto& line : log.Lines()) out += "\n" + line.text;
        return out;
    }
    // The next start: the extractor reads the saved list, as the boot does.
    std::string Start() {
        Kelo::ResourceExtract extract;
        EXPECT_TRUE(Run(extract.Init()));
        return extract.GetOldResVersion();
    }
    void ExpectFilesOf(const Version& v) {
        EXPECT_EQ(ReadText(Persistent("version.txt")), v.Text());
        for (const auto& f : v.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
    }
    std::string Folder() const { return Persistent().string(); }

    Version v0 = MakeVersion("1.0.0", {{"game/a.pack", "a zero"}, {"game/notes.txt", "notes zero"}});
    Version v1 = MakeVersion("1.1.0", {{"game/a.pack", "a one"}, {"game/old.pack", "old one"}, {"game/notes.txt", "notes one"}});
    Version v2 = MakeVersion("1.2.0", {{"game/a.pack", "a two"}, {"game/new.pack", "new two"}, {"game/notes.txt", "notes two"}});
    Version v3 = MakeVersion("1.3.0", {{"game/a.pack", "a three"}, {"game/notes.txt", "notes three"}});
};

TEST_F(RollbackTest, AnInitThatRaisesGoesBackOnTheNextStartAndTheVersionIsNotFetchedAgain) {
    ASSERT_TRUE(UpdateTo(v2)) << Why();
    ExpectFilesOf(v2);
    EXPECT_FALSE(fs::exists(Persistent(v1.files[3].fullName))) << "what only the old list names is out of the way";
    EXPECT_EQ(Rollback::Read(Folder()).pending, "1.2.0");

    Rollback::BeforeInit(Folder());
    Rollback::InitFailed(Folder(), "Main.lua:3: release 2 is broken");
    EXPECT_EQ(Start(), "1.1.0");
    ExpectFilesOf(v1);
    EXPECT_FALSE(fs::exists(Persistent(v2.files[2].fullName))) << "what only the failed version named goes";
    EXPECT_FALSE(fs::exists(Persistent(".rollback")));
    EXPECT_TRUE(log.ContainsPart("[UpdateRollback] Went back from version 1.2.0 to version 1.1.0: its main script's Init "
                                 "raised: Main.lua:3: release 2 is broken"));
    EXPECT_EQ(Rollback::Read(Folder()).bad, std::vector<std::string>{"1.2.0"});

    server.ClearRequests();
    ServeLogin(LoginJson("1.2.0"));
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    EXPECT_TRUE(errors.empty()) << Why();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(updater->TotalSize(), 0) << "nothing for the patcher to fetch";
    EXPECT_TRUE(log.ContainsPart("[ResourceUpdater] Version 1.2.0 was gone back from on this device; it is not fetched "
                                 "again until a newer one is offered"));
    EXPECT_TRUE(server.Requests("/cdn/windows/version_1.2.0.txt").empty()) << "the bad version is not fetched again";
    ExpectFilesOf(v1);

    ASSERT_TRUE(UpdateTo(v3)) << Why();
    ExpectFilesOf(v3);
    Rollback::BeforeInit(Folder());
    Rollback::InitReturned(Folder());
    EXPECT_EQ(Start(), "1.3.0");
    EXPECT_TRUE(Rollback::Read(Folder()).pending.empty());
}

TEST_F(RollbackTest, TwoStartsThatNeverSawInitReturnGoBack) {
    struct Case {
        int killedStarts;
        bool wentBack;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.killedStarts);
        for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
        fs::remove_all(Persistent(".rollback"));
        Saved(v1);
        ASSERT_TRUE(UpdateTo(v2)) << Why();
        for (int i = 0; i < c.killedStarts; ++i) {
            EXPECT_EQ(Start(), "1.2.0");
            Rollback::BeforeInit(Folder());  // and the host dies before Init returns
        }
        log.Clear();
        EXPECT_EQ(Start(), c.wentBack ? "1.1.0" : "1.2.0");
        if (c.wentBack) {
            ExpectFilesOf(v1);
            EXPECT_TRUE(log.ContainsPart("[UpdateRollback] Went back from version 1.2.0 to version 1.1.0: the host stopped "
                                         "before its main script's Init returned on 2 starts"));
        } else {
            ExpectFilesOf(v2);
            EXPECT_FALSE(log.ContainsPart("[UpdateRollback]"));
        }
    }
}

TEST_F(RollbackTest, AGoodBootDropsWhatWasKeptAndAFreshFolderGoesBackToThePackage) {
    ASSERT_TRUE(UpdateTo(v2)) << Why();
    EXPECT_TRUE(fs::exists(Persistent(".rollback/" + v1.files[3].fullName))) << "kept aside until the new version boots";
    EXPECT_FALSE(fs::exists(Persistent(v1.files[3].fullName)));
    Rollback::BeforeInit(Folder());
    Rollback::InitReturned(Folder());
    EXPECT_FALSE(fs::exists(Persistent(".rollback")));
    EXPECT_TRUE(log.ContainsPart("[UpdateRollback] Version 1.2.0 booted; the files kept for version 1.1.0 go"));
    EXPECT_EQ(Start(), "1.2.0");
    ExpectFilesOf(v2);

    // From the packaged content: going back removes the saved list, so the package is in force.
    for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
    ASSERT_TRUE(UpdateTo(v3)) << Why();
    Rollback::BeforeInit(Folder());
    Rollback::InitFailed(Folder(), "no");
    EXPECT_EQ(Start(), "1.0.0");
    EXPECT_FALSE(fs::exists(Persistent("version.txt")));
    for (const auto& f : v3.files) EXPECT_FALSE(fs::exists(Persistent(f.fullName))) << f.fullName;
    EXPECT_TRUE(log.ContainsPart("[UpdateRollback] Went back from version 1.3.0 to the packaged content: its main script's "
                                 "Init raised: no"));
}

}  // namespace
}  // namespace UpdaterTest
