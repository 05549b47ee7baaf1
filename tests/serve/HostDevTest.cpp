// The runner's development options, kelo-host run as a child process: --config lays settings
// over the content's configuration (and points the host at kelo-serve), --source-scripts runs the
// scripts of a source tree instead of the packed ones.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/serve/Child.h"
#include "tests/support/EngineFixture.h"

#ifndef KELO_HOST_EXE
#error "KELO_HOST_EXE must name the built kelo-host"
#endif

namespace ServeTest {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `file` with its one `from` replaced by `to`; false when `from` is not there.
bool Edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = Read(file);
    size_t at = text.find(from);
    if (at == std::string::npos) return false;
    // replace changes the first match alone, so from should be a text that occurs once in the
    // file.
    Write(file, text.replace(at, from.size(), to));
    return true;
}

// Each test has its own temporary folder, but hosts started within one test share its persistent
// folder. State left by one start is therefore seen by the next, which the update tests below rely
// on.
class HostDev : public ::testing::Test {
protected:
    // kelo-host on the demo's packaged content with throw-away folders.
    std::unique_ptr<Child> Host(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--package", KELO_DEMO_PACKAGE, "--persistent", (dir / "persistent").string(),
                                         "--data", dir.str(), "--fps", "0"};
        // The extra options come after the common ones. The strings are copied into the child's
        // argument list, so a caller may pass temporaries.
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(KELO_HOST_EXE, args);
    }
    KeloTest::TempDir dir;
};

TEST_F(HostDev, ConfigRefusesAnUnknownKeyOrAValueOfTheWrongKind) {
    struct Case {
        const char* argument;
        const char* message;
    };
    // The rows cover the name, the form and the type of a setting. 4294967296 is 2 to the power of
    // 32, too large for any 32-bit integer, and "2x" shows that digits followed by something else
    // are not accepted as 2. A message may be just the start of what the host prints, because it
    // is searched for in the output.
    const Case cases[] = {
        {"NoSuchKey=1", "unknown setting 'NoSuchKey' (keys are case-sensitive; known: ExtManagers,"},
        {"rooturl=http://127.0.0.1:1/", "unknown setting 'rooturl'"},
        {"RootURL", "not KEY=VALUE"},
        {"=1", "not KEY=VALUE"},
        {"UseDynamicAsync=yes", "UseDynamicAsync is a boolean: true or false"},
        {"DBGLogUpload=1", "DBGLogUpload is a boolean: true or false"},
        {"Language=English", "Language is a 32-bit integer, written in decimal"},
        {"Language=4294967296", "Language is a 32-bit integer"},
        {"Language=", "Language is a 32-bit integer"},
        {"Language=2x", "Language is a 32-bit integer"},
        {"UpdateAsyncSettings={}", "UpdateAsyncSettings is a table and cannot be set from the command line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // A valid override comes first, so the error has to name the bad argument and not simply
        // the first one. If the bad value were accepted, one frame would end the host, and the
        // exit code would give it away.
        auto host = Host({"--config", "RootURL=http://127.0.0.1:1/", "--config", c.argument, "--frames", "1"});
        EXPECT_EQ(host->Wait(), 2) << host->Output();
        EXPECT_TRUE(Has(host->Output(), "kelo-host: --config " + std::string(c.argument) + ": ")) << host->Output();
        EXPECT_TRUE(Has(host->Output(), c.message)) << host->Output();
        EXPECT_FALSE(Has(host->Output(), "[App]")) << "the host must not start";
    }
}

TEST_F(HostDev, ConfigOverridesReachTheScriptsAndPointTheHostAtKeloServe) {
    Write(dir / "login.json", R"({"apkResVersion": "2.0.0", "apkBaseVersion": "1.0.0"})");
    // Port 0 lets the system pick a free port, so tests can run side by side. The real port is
    // read from the server's own line.
    Child server(KELO_SERVE_EXE, {"--folder", KELO_DEMO_SERVER, "--port", "0", "--login", (dir / "login.json").string()});
    // The host may start only after this line has appeared; before that, there is no port to point
    // it at.
    auto listening = server.WaitForLine("listening on ");
    ASSERT_TRUE(listening) << server.Output();
    const std::string root = "http://127.0.0.1:" + std::to_string(PortOf(*listening)) + "/";

    // The raw string is interrupted to insert the server's address, so the script compares the
    // setting with the exact value given on the command line. Its other asserts check a boolean,
    // an integer and a setting that was not overridden. The request is then built from the
    // settings themselves, so an answer proves that the override is really used.
    Write(dir / "check.lua", R"(
local c = Kelo.VeskConfig.Instance
assert(c:GetS("RootURL") == ")" + root + R"(", "RootURL is " .. c:GetS("RootURL"))
assert(c:GetB("UseDynamicAsync") == false, "UseDynamicAsync")
assert(c:GetInt("Language") == 9, "Language")
assert(c:GetS("Project") == "kelo-demo", "the settings not overridden still come from the content")
Kelo.NetworkManager.Instance:HTTPGet(c:GetS("RootURL") .. "?pf=" .. c:GetS("pf") .. "&gv=" .. c:GetS("gv"),
    function(text) Engine.Debug.Log("[Script] login answer: " .. text) end,
    function(error) Engine.Debug.LogError("[Script] login failed: " .. error) end)
)");
    // The later of two values for one key wins.
    auto host = Host({"--script", (dir / "check.lua").string(), "--seconds", "5", "--config", "RootURL=http://127.0.0.1:1/",
                      "--config", "RootURL=" + root, "--config", "UseDynamicAsync=false", "--config", "Language=9"});
    auto answer = host->WaitForLine("[Script] login answer: ");
    ASSERT_TRUE(answer) << host->Output();
    EXPECT_TRUE(Has(*answer, R"("apkResVersion":"2.0.0")")) << *answer;
    // login.json holds no resUrl. The server adds it with its own address, and the host is thereby
    // sent back to the same server for content.
    EXPECT_TRUE(Has(*answer, R"("resUrl":")" + root + "\"")) << *answer;
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(Has(host->Output(), "[VeskConfig] RootURL overridden from the command line")) << host->Output();
    // The script sends pf before gv, while the server's line has gv first. The expected text
    // follows the server's order.
    EXPECT_TRUE(server.WaitForLine("GET /?gv=1&pf=desktop 200 ")) << server.Output();
}

TEST_F(HostDev, SourceScriptsRunInsteadOfThePackedOnes) {
    const fs::path tree = dir / "tree";
    // The edits below must not touch the real demo source, so they are made in a copy.
    fs::copy(KELO_DEMO_SOURCE, tree, fs::copy_options::recursive);
    // Edit returns false when the text is no longer in the demo. Stopping here points to the
    // changed demo and not to the option under test.
    ASSERT_TRUE(Edit(tree / "Assets/ToolGen/GameScripts/Game/Release.lua", "Log.Info(\"Content release \"",
                     "Log.Info(\"Content release from the source tree \""));
    ASSERT_TRUE(Edit(tree / "Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.lua", "Project = \"kelo-demo\"",
                     "Project = \"source-demo\""));

    struct Case {
        bool source;
        const char* release;
        const char* project;
    };
    // One edited file belongs to the game scripts and the other to the configuration scripts, so
    // both kinds must come from the tree. The run without the option comes second and in the same
    // persistent folder, which shows that the first run left no source scripts behind.
    for (const Case c : {Case{true, "Content release from the source tree 1", "Init: settings of source-demo"},
                         Case{false, "Content release 1", "Init: settings of kelo-demo"}}) {
        SCOPED_TRACE(c.source);
        std::vector<std::string> args = {"--frames", "30"};
        if (c.source) args.insert(args.end(), {"--source-scripts", tree.string()});
        auto host = Host(args);
        EXPECT_EQ(host->Wait(), 0) << host->Output();
        EXPECT_TRUE(Has(host->Output(), c.release)) << host->Output();
        EXPECT_TRUE(Has(host->Output(), c.project)) << host->Output();
        // Compared with c.source and not just expected: the notice must be there with the option
        // and absent without it.
        EXPECT_EQ(Has(host->Output(), "scripts come from the source tree " + tree.string()), c.source) << host->Output();
    }
}

}  // namespace
}  // namespace ServeTest

namespace ServeTest {
namespace {

TEST_F(HostDev, ContentPublicKeyIsCheckedAndTakesThePlaceOfTheBuildsKey) {
    const std::string key(64, 'a');
    struct Case {
        std::string value;
        int code;
        std::string line;
    };
    // The two refused keys fail for different reasons. key.substr(1) has 63 digits and is too
    // short. key.substr(2) + "zz" has 62 + 2 = 64 characters, the right length, but z is not a hex
    // digit. A refusal ends with code 2.
    const Case cases[] = {
        {key, 0, "[Host] Version lists must be signed with the key " + key},
        {"", 0, "[Host] Version lists need no signature (--content-public-key \"\")"},
        {key.substr(1), 2, "kelo-host: --content-public-key: a content public key is 64 hex digits, not '" + key.substr(1) + "'"},
        {key.substr(2) + "zz", 2, "kelo-host: --content-public-key: a content public key is 64 hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto host = Host({"--content-public-key", c.value, "--frames", "1"});
        EXPECT_EQ(host->Wait(), c.code) << host->Output();
        EXPECT_TRUE(Has(host->Output(), c.line)) << host->Output();
    }
}

}  // namespace
}  // namespace ServeTest

#include "platform/render/RgbaImage.h"

namespace ServeTest {
namespace {

TEST_F(HostDev, ReleaseTwoShowsItsNewTextAndPicture) {
    const std::string shot = (dir / "release2.png").string();
    // This starts the child directly because Host is tied to the package of the first release. The
    // remaining options are the same, with a screenshot added.
    auto host = std::make_unique<Child>(KELO_HOST_EXE, std::vector<std::string>{
        "--package", KELO_DEMO_V2_PACKAGE, "--persistent", (dir / "persistent").string(), "--data", dir.str(), "--fps", "0",
        "--frames", "10", "--screenshot", shot});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(Has(host->Output(), "[Demo] Content release 2: a new text and the picture "
                                    "Assets/Game/Textures/NewInRelease2.png (loaded)"))
        << host->Output();
    Engine::Render::RgbaImage image;
    std::string error;
    // The pixel checks below need a decoded picture, so a screenshot that is missing or unreadable
    // stops the test with the reader's own error.
    ASSERT_TRUE(Engine::Render::ReadPng(shot, image, error)) << error;
    ASSERT_EQ(image.Width(), 1280);
    // The picture's gold disc, 400 px right of and 180 px above the centre, on the background.
    const uint8_t* disc = image.At(640 + 400, 360 - 180);
    // Red, green and blue may each be off by up to 8, so red, for example, may lie between 234 and
    // 250 around 0xF2 (242). Without the picture, the background would be seen at this point.
    EXPECT_NEAR(disc[0], 0xF2, 8);
    EXPECT_NEAR(disc[1], 0xC1, 8);
    EXPECT_NEAR(disc[2], 0x4E, 8);
}

}  // namespace
}  // namespace ServeTest

namespace ServeTest {
namespace {

// The host marks a freshly updated version booted once the main script's Init returned, and failed
// when it raised (the next start then goes back; tests/rollback covers that part).
TEST_F(HostDev, TheMainScriptsInitDecidesWhetherAnUpdateBooted) {
    const fs::path broken = dir / "broken";
    fs::copy(KELO_DEMO_SOURCE, broken, fs::copy_options::recursive);
    // The error becomes the first statement of Init, so the script loads normally and fails only
    // when the host calls the function.
    ASSERT_TRUE(Edit(broken / "Assets/ToolGen/GameScripts/Main.lua", "function Init()\n",
                     "function Init()\n    error(\"release 2 is broken\")\n"));
    struct Case {
        bool broken;
        const char* state;
    };
    // When Init raises, the version stays pending, starts goes from 0 to 1 and the reason is
    // recorded. The expected text stops in the middle of the failure because the script's own
    // message follows. When Init returns, the pending and previous versions are cleared and no
    // failure remains.
    for (const Case c : {Case{true, R"("pending":"2.0.0","previous":"1.0.0","starts":1,"failure":"its main script's Init raised: )"},
                         Case{false, R"({"pending":"","previous":"","starts":0,"failure":"","bad":[]})"}}) {
        SCOPED_TRACE(c.broken);
        // Written anew for each case, because both hosts use the same persistent folder and the
        // first one changes this file.
        Write(dir / "persistent/.kelo-update.json",
              R"({"pending":"2.0.0","previous":"1.0.0","starts":0,"failure":"","bad":[]})");
        std::vector<std::string> args = {"--frames", "10"};
        if (c.broken) args.insert(args.end(), {"--source-scripts", broken.string()});
        auto host = Host(args);
        // An error in Init does not end the host: it still runs its frames and exits with 0. The
        // failure shows in the state file alone, not in the exit code.
        EXPECT_EQ(host->Wait(), 0) << host->Output();
        const std::string state = Read(dir / "persistent/.kelo-update.json");
        EXPECT_TRUE(Has(state, c.state)) << state;
        if (c.broken) {
            EXPECT_TRUE(Has(state, "release 2 is broken")) << state;
        }
    }
}

}  // namespace
}  // namespace ServeTest

#include <thread>

#include "tests/support/LogCapture.h"
#include "update/model/UpdateRollback.h"

namespace ServeTest {
namespace {

// Two starts killed while the main script's Init runs: the third start goes back.
TEST_F(HostDev, TwoStartsKilledDuringInitGoBackOnTheNext) {
    const fs::path hanging = dir / "hanging";
    fs::copy(KELO_DEMO_SOURCE, hanging, fs::copy_options::recursive);
    // The log line comes before the endless loop, so the test can tell that Init is running. The
    // host cannot finish its 10 frames after that and has to be killed.
    ASSERT_TRUE(Edit(hanging / "Assets/ToolGen/GameScripts/Main.lua", "function Init()\n",
                     "function Init()\n    Engine.Debug.Log(\"[Test] Init hangs\")\n    while true do end\n"));
    const fs::path persistent = dir / "persistent";
    Write(persistent / ".kelo-update.json", R"({"pending":"2.0.0","previous":"1.0.0","starts":0,"failure":"","bad":[]})");
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        auto host = Host({"--source-scripts", hanging.string(), "--frames", "10"});
        // Waiting for this line makes the kill land inside Init. A kill at an earlier moment might
        // come before the start has been counted.
        ASSERT_TRUE(host->WaitForLine("[Test] Init hangs")) << host->Output();
        // SIGKILL is 9, so the expected result is 137. The host gets no chance to write anything
        // on its way out, so the count must already be on disk.
        EXPECT_EQ(host->Stop(SIGKILL), 128 + SIGKILL);
        // The count is read from the file after each kill: 1 after the first start and 2 after the
        // second.
        EXPECT_EQ(Kelo::UpdateRollback::Read(persistent.string()).starts, start);
    }
    KeloTest::LogCapture log;
    // The third start is played within the test process by calling the same step directly, so its
    // log can be captured and no further host is needed.
    Kelo::UpdateRollback::AtStart(persistent.string());
    EXPECT_TRUE(log.ContainsPart("[UpdateRollback] Went back from version 2.0.0 to version 1.0.0: the host stopped before "
                                 "its main script's Init returned on 2 starts"));
    const auto state = Kelo::UpdateRollback::Read(persistent.string());
    EXPECT_TRUE(state.pending.empty());
    // The version is put on the bad list and is no longer pending, so the state records which
    // version failed after going back.
    EXPECT_EQ(state.bad, std::vector<std::string>{"2.0.0"});
}

}  // namespace
}  // namespace ServeTest
