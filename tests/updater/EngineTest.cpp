// Updates through the parallel download engine: the same files, the same commit point and the
// same clean-up as the sequential path, and every failure reported through the updater's events.
#include "tests/updater/UpdaterTestSupport.h"
#include "update/DynamicAsyncController.h"

namespace UpdaterTest {
namespace {

class EngineUpdateTest : public UpdaterFixture {
protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        Kelo::DynamicAsyncController::ResetProcessState();
        SetConfigBool("UseDynamicAsync", true);
        std::map<std::string, std::string> files1, files2;
        for (int i = 0; i < 12; ++i) {
            files1["game/b" + std::to_string(i) + ".pack"] = std::string(1000 * (i + 1), char('a' + i));
            files2["game/b" + std::to_string(i) + ".pack"] = std::string(1000 * (i + 1) + (i % 3 == 0 ? 7 : 0), char('a' + i));
        }
        files1["game/gone.pack"] = "gone";
        v1 = MakeVersion("1.0.0", files1);
        v2 = MakeVersion("1.1.0", files2);
        Package(v1);
        Saved(v1);
        Publish(v2);
        ServeLogin(LoginJson("1.1.0"));
    }
    void TearDown() override {
        Kelo::DynamicAsyncController::Release();
        Kelo::DynamicAsyncController::ResetProcessState();
        UpdaterFixture::TearDown();
    }
    Version v1, v2;
};

TEST_F(EngineUpdateTest, FetchesVerifiesCommitsAndCleansUp) {
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(successes, 2);
    EXPECT_TRUE(updater->IsUseDynamicAsync);
    EXPECT_EQ(ReadText(Persistent("version.txt")), v2.Text());
    for (const auto& f : v2.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
    // replaced and dropped files go after the commit
    for (const auto& f : v1.files) {
        bool named = false;
        for (const auto& g : v2.files) named |= g.fullName == f.fullName;
        EXPECT_EQ(fs::exists(Persistent(f.fullName)), named) << f.fullName;
    }
    for (const auto& name : ListFiles(Persistent())) EXPECT_FALSE(name.ends_with(".part")) << name;
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.back().first, updater->TotalSize());
}

TEST_F(EngineUpdateTest, WrongBytesFailTheRunAndLeaveTheOldList) {
    const File* changed = nullptr;
    for (const auto& f : v2.files)
        if (f.fullName.starts_with("game/b3_")) changed = &f;  // a file the update fetches
    ASSERT_NE(changed, nullptr);
    const File& bad = *changed;
    server.Route(CdnPath(bad.fullName), server.Text(std::string(bad.bytes.size(), '!')));
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(successes, 1);  // the check only
    // the run's message names the file and both hashes, after the engine's own text
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("[DynamicAsyncController] DoUpdate failed, Update interrupted"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("hash mismatch for '" + Persistent(bad.fullName).string() + "': expected " + Sha32(bad.bytes) +
                             ", received " + Sha32(std::string(bad.bytes.size(), '!'))),
              std::string::npos)
        << errors[0];
    EXPECT_TRUE(log.ContainsPart("hash mismatch for '" + Persistent(bad.fullName).string() + "': expected " + Sha32(bad.bytes) +
                                 ", received " + Sha32(std::string(bad.bytes.size(), '!'))));
    EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
    for (const auto& f : v1.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
    EXPECT_FALSE(fs::exists(Persistent(bad.fullName)));
}

// A leftover temporary file and a server that answers its Range request with a 200 and only the
// rest: the failed continuation drops the leftover and the retry fetches the whole file, so the
// run completes instead of failing the same way in every later run.
TEST_F(EngineUpdateTest, RangeAnsweredWithTheRestUnderA200StartsOver) {
    const File* changed = nullptr;
    for (const auto& f : v2.files)
        if (f.fullName.starts_with("game/b6_")) changed = &f;
    ASSERT_NE(changed, nullptr);
    const File& f = *changed;
    server.Route(CdnPath(f.fullName), [bytes = f.bytes](const httplib::Request& req, httplib::Response& res) {
        size_t from = 0;
        if (auto range = req.get_header_value("Range"); range.starts_with("bytes="))
            from = std::min<size_t>(std::stoul(range.substr(6)), bytes.size());
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content(bytes.substr(from), "application/octet-stream");
    });
    WriteText(Persistent(f.fullName + ".part"), f.bytes.substr(0, f.bytes.size() / 2));
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(ReadText(Persistent("version.txt")), v2.Text());
    EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes);
    std::vector<std::string> ranges;
    for (const auto& r : server.Requests(CdnPath(f.fullName))) ranges.push_back(r.Header("Range"));
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=" + std::to_string(f.bytes.size() / 2) + "-", ""}));
    for (const auto& name : ListFiles(Persistent())) EXPECT_FALSE(name.ends_with(".part")) << name;
}

TEST_F(EngineUpdateTest, AFailedCommitIsAnErrorNotSilence) {
    fs::create_directories(Persistent("version.txt.tmp/x"));
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("version.txt.tmp"), std::string::npos) << errors[0];
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
    // the old list's files all stay: nothing is removed before a commit
    for (const auto& f : v1.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
}

}  // namespace
}  // namespace UpdaterTest
