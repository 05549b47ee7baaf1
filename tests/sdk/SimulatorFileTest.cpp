// Simulator files are outside input: what they may hold, and how a broken one is refused (with
// the line and column a person can go to).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <utility>
#include <sys/wait.h>
#include <fstream>
#include <memory>

#include "platform/java/SdkSimulator.h"
#include "tests/support/EngineFixture.h"

using Engine::Java::SdkSimulator;
using Engine::Java::SimLimits;

TEST(SimulatorFile, ReadsAnswersWithTheirDefaults) {
    auto script = SdkSimulator::ParseScript(R"({
      "login": [{"answer": "OnLoginCallback", "param": "{\"uid\":\"42\"}", "frames": 1}],
      "pay": [{"answer": "OnPayCallback"}, {"answer": "OnPayCallback", "param": "again", "frames": 3}],
      "help": []
    })", "test");
    // This is an assertion that ends the test, because the lines below dereference the script. Its
    // message shows why the parser refused the text.
    ASSERT_TRUE(script) << script.Error();
    ASSERT_EQ(script->size(), 3u);
    const auto& login = script->at("login");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].answer, "OnLoginCallback");
    EXPECT_EQ(login[0].param, "{\"uid\":\"42\"}");
    EXPECT_EQ(login[0].frames, 1);
    const auto& pay = script->at("pay");
    ASSERT_EQ(pay.size(), 2u);
    // The first pay answer gives only its name: a missing param is read as an empty text and
    // missing frames as 0.
    EXPECT_EQ(pay[0].param, "");
    EXPECT_EQ(pay[0].frames, 0);
    EXPECT_EQ(pay[1].frames, 3);
    // A method with an empty list is kept as an entry and counts towards the size of 3 above. It
    // is a known method that gives no answers.
    EXPECT_TRUE(script->at("help").empty());
}

// One broken text and the error expected for it. ParseScript is given the source name "test",
// which is why each message begins with "test: ".
struct BadCase {
    const char* name;
    std::string text;
    std::string message;  // the whole message, or its start when it ends in "..."
};

TEST(SimulatorFile, BrokenFilesAreRefusedSayingWhere) {
    std::string manyAnswers = R"({"pay": [)";
    // The loop includes the limit itself and so writes one answer too many: 65 where 64 are
    // allowed. The comma is put before every entry but the first, which keeps the JSON valid, so
    // that the count is what gets refused.
    for (size_t i = 0; i <= SimLimits::kMaxAnswersPerMethod; ++i) manyAnswers += std::string(i ? "," : "") + R"({"answer": "A"})";
    manyAnswers += "]}";
    // Offsets count bytes from 0, while lines and columns count from 1. In the second row the
    // accented letter takes two bytes, so the x is at offset 7 but in column 7, not 8. In "too
    // deep" the object, the list and the answer are three levels, and the list given as param
    // opens a fourth at offset 36, column 37. The last row is nothing but spaces one byte over the
    // limit, and is refused for its size, not for its syntax.
    const BadCase cases[] = {
        {"a stray comma", "{\n  \"login\": [1,\n]}", "test: line 3, column 1: invalid JSON at offset 17: Invalid value."},
        {"columns count characters", "{\"\xc3\xa9\": x}", "test: line 1, column 7: invalid JSON at offset 7: Invalid value."},
        {"cut short", "{\"login\": []", "test: line 1, column 13: invalid JSON at offset 12: ..."},
        {"too deep", R"({"login": [{"answer": "A", "param": []}]})",
         "test: line 1, column 37: JSON nested deeper than 3 levels at offset 36"},
        {"not an object", "[]", "test: the top level must be an object mapping Java method names to answers"},
        {"answers not a list", R"({"login": {}})", R"(test: "login" must be an array of answers)"},
        {"no answer name", R"({"login": [{"param": "x"}]})", R"(test: "login"[0] has no "answer")"},
        {"an empty answer name", R"({"login": [{"answer": ""}]})", R"(test: "login"[0].answer must be a method name (a text of 1 to 256 bytes))"},
        {"a number as answer", R"({"login": [{"answer": 3}]})", R"(test: "login"[0].answer must be a method name (a text of 1 to 256 bytes))"},
        {"a number as param", R"({"pay": [{"answer": "A", "param": 5}]})", R"(test: "pay"[0].param must be a text)"},
        {"negative frames", R"({"pay": [{"answer": "A", "frames": -1}]})", R"(test: "pay"[0].frames must be a whole number from 0 to 100000)"},
        {"fractional frames", R"({"pay": [{"answer": "A", "frames": 1.5}]})", R"(test: "pay"[0].frames must be a whole number from 0 to 100000)"},
        {"too many frames", R"({"pay": [{"answer": "A", "frames": 100001}]})", R"(test: "pay"[0].frames must be a whole number from 0 to 100000)"},
        {"a misspelt key", R"({"pay": [{"answer": "A", "framez": 1}]})", R"(test: "pay"[0] has the unknown key "framez" (known: answer, param, frames))"},
        {"an answer that is no object", R"({"pay": ["OnPayCallback"]})", R"(test: "pay"[0] must be an object {"answer": ..., "param": ..., "frames": ...})"},
        {"a method twice", R"({"pay": [], "pay": []})", R"(test: "pay" is given twice)"},
        {"too many answers", manyAnswers, R"(test: "pay" has 65 answers, more than 64)"},
        {"too large", std::string(SimLimits::kMaxFileBytes + 1, ' '), "test: 1048577 bytes, more than the 1048576 a simulator file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = SdkSimulator::ParseScript(c.text, "test");
        // A text that is wrongly accepted ends the whole test here, since the checks below need an
        // error to read.
        ASSERT_FALSE(script);
        // Only the start is compared for a message ending in "...". The size check matters: a bare
        // "..." would leave an empty start, which matches every error.
        if (c.message.size() > 3 && c.message.ends_with("...")) {
            std::string start = c.message.substr(0, c.message.size() - 3);
            EXPECT_EQ(script.Error().substr(0, start.size()), start) << script.Error();
        } else {
            EXPECT_EQ(script.Error(), c.message);
        }
    }
}

namespace {
// Runs kelo-host with `args`; its exit code and everything it wrote.
std::pair<int, std::string> RunHost(const std::string& args) {
    // The command goes through a shell, so callers must quote paths inside args themselves.
    // Sending standard error to standard output puts the log and the error messages into the same
    // pipe.
    std::string command = std::string(KELO_HOST_EXE) + " " + args + " 2>&1";
    // The deleter closes the pipe if something throws while the output is being read.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return {-1, "cannot run " + command};
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    // Releasing the pointer first hands the pipe over to this call, so it is closed once and its
    // exit status is not lost to the deleter.
    int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
}  // namespace

TEST(SimulatorFile, TheHostAnswersAScriptFromTheFileAndSavesPicturesInThePhotoFolder) {
    KeloTest::TempDir dir;
    // The stream is a temporary and is closed at the end of the statement, so the file is complete
    // before the host opens it.
    std::ofstream(dir / "sim.json") << R"({
      "initSdk": [{"answer": "OnInitCallback", "param": "ok", "frames": 2}],
      "login": [{"answer": "OnLoginCallback", "param": "{\"uid\":\"42\"}", "frames": 1}],
      "pay": [{"answer": "OnPayCallback", "param": "fail:3"}]
    })";
    // The pay callback prints and then raises an error. Both effects are looked for below: the
    // printed answer, and the failure logged by the manager.
    std::ofstream(dir / "flow.lua") << R"lua(
      local sdk = Kelo.SdkManager.Instance
      sdk:Login(function(p) print("login answer " .. p) end)
      sdk:Pay("order-1", function(p) print("pay answer " .. p); error("declined") end)
      print("saved " .. tostring(Kelo.SaveImg.SaveImage(Kelo.QrCode.CreateQr("order-1"))))
    )lua";
    // The single quotes keep a folder name containing spaces together as one argument in the
    // shell.
    auto [code, out] = RunHost("--frames 10 --fps 0 --persistent '" + dir.str() + "/p' --photo-dir '" + dir.str() +
                               "/photos' --sdk-sim '" + (dir / "sim.json").string() + "' --script '" +
                               (dir / "flow.lua").string() + "'");
    EXPECT_EQ(code, 0) << out;
    // The log lines in this order (the script runs once the root is up: initialisation has been
    // answered by then, so its login goes out at once).
    size_t at = 0;
    // Each search starts where the previous match was found, so a line that appears too early in
    // the output is reported as missing.
    for (const char* part : {"[SdkSim] initSdk(activity@sim, \"Kelo.SdkManager\")", "[SdkSim] login()",
                             "[SdkSim] pay(\"order-1\")", "ERROR [SdkManager] OnPayCallback callback failed: ", "[SdkManager] Free"}) {
        size_t found = out.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order) " << part << " in\n" << out;
        at = found;
    }
    // What the script printed (its own output stream, not in step with the log's).
    for (const char* part : {"saved true", "pay answer fail:3", "login answer {\"uid\":\"42\"}"})
        EXPECT_NE(out.find(part), std::string::npos) << "missing " << part << " in\n" << out;
    ASSERT_TRUE(std::filesystem::is_directory(dir / "photos"));
    // Exactly one entry: the single SaveImage call leaves one picture and no other file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "photos"), std::filesystem::directory_iterator()), 1);
}

TEST(SimulatorFile, TheHostRefusesABrokenFileAtStart) {
    KeloTest::TempDir dir;
    const auto file = dir / "sim.json";
    // The comma between the two members is missing. The third line starts at offset 15 and the
    // quote of "frames" is its 34th character, so the error is at offset 15 + 33 = 48.
    std::ofstream(file) << "{\n  \"login\": [\n    {\"answer\": \"OnLoginCallback\" \"frames\": 1}\n  ]\n}\n";
    auto loaded = SdkSimulator::Load(file.string(), "com.example.SdkHelper");
    ASSERT_FALSE(loaded);
    const std::string expected = "SDK simulator file '" + file.string() +
                                 "': line 3, column 34: invalid JSON at offset 48: Missing a comma or '}' after an object member.";
    EXPECT_EQ(loaded.Error(), expected);
    auto missing = SdkSimulator::Load((dir / "none.json").string(), "com.example.SdkHelper");
    ASSERT_FALSE(missing);
    // rfind with position 0 can match only at the very start, so this tests the prefix. The reason
    // that follows it is left open.
    EXPECT_EQ(missing.Error().rfind("SDK simulator file '" + (dir / "none.json").string() + "': ", 0), 0u) << missing.Error();

    // The runner stops before its first frame with that message and exit code 2.
    auto [code, out] = RunHost("--frames 5 --fps 0 --persistent '" + dir.str() + "/p' --sdk-sim '" + file.string() + "'");
    EXPECT_EQ(code, 2) << out;
    // The whole output is compared, which shows that the host wrote no log line before it gave up.
    EXPECT_EQ(out, "kelo-host: " + expected + "\n");
}
