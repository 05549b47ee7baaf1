// Error reports end to end: kelo-host on content whose scripts raise, armed from the command line,
// posting to kelo-serve's log collector; the records are read back from the collector's file.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/serve/Child.h"
#include "tests/support/EngineFixture.h"

namespace ServeTest {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Strings Lines(const std::string& text) {
    Strings out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The demo's source tree with three faults in its game code: a host error line written once, a
// nil index raised every 7 frames from one place, and an error raised once at frame 20.
fs::path FaultyDemo(const fs::path& dir) {
    const fs::path tree = dir / "tree";
    fs::copy(KELO_DEMO_SOURCE, tree, fs::copy_options::recursive);
    const fs::path main = tree / "Assets/ToolGen/GameScripts/Main.lua";
    std::string text = Read(main);
    const std::string at = "    Demo.screen = Screen.New()\n";
    size_t where = text.find(at);
    if (where == std::string::npos) return {};
    text.insert(where, R"(    Engine.Debug.LogError("[Board] level 0 is missing from the levels table")
    Scheduler.Every(7, function() local hero = nil; return hero.level end)
    Scheduler.After(20, function() error("the board cannot be rotated") end)
)");
    std::ofstream(main, std::ios::binary) << text;
    return tree;
}

class LogUploadHost : public ::testing::Test {
protected:
    void SetUp() override {
        tree = FaultyDemo(dir.path());
        ASSERT_FALSE(tree.empty()) << "the demo's Main.lua no longer has the line the faults go before";
    }
    std::unique_ptr<Child> Collector(int port) {
        auto c = std::make_unique<Child>(KELO_SERVE_EXE, Strings{"--folder", KELO_DEMO_SERVER, "--port", std::to_string(port),
                                                                 "--log-records", records.string()});
        auto line = c->WaitForLine("listening on ");
        if (line) this->port = PortOf(*line);
        return c;
    }
    std::unique_ptr<Child> Host() {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/log";
        return std::make_unique<Child>(KELO_HOST_EXE,
                                       Strings{"--package", KELO_DEMO_PACKAGE, "--persistent", persistent.string(), "--data",
                                               dir.str(), "--source-scripts", tree.string(), "--frames", "120", "--config",
                                               "DBGLogUpload=true", "--config", "LogUploadURL=" + url});
    }
    // Each record in the collector's file: its field names in order, and the record itself.
    std::vector<rapidjson::Document> Records() {
        std::vector<rapidjson::Document> out;
        for (const auto& line : Lines(Read(records))) {
            out.emplace_back();
            out.back().Parse(line.c_str());
            EXPECT_FALSE(out.back().HasParseError()) << line;
        }
        return out;
    }
    // The three faults, each `times` times, in any order: two posts may be in flight at once, and
    // kept records reach the spool as their attempts run out.
    void ExpectTheThreeFaults(const std::vector<rapidjson::Document>& docs, int times = 1) {
        const char* faults[] = {"level 0 is missing from the levels table", "attempt to index a nil value",
                                "the board cannot be rotated"};
        ASSERT_EQ(docs.size(), size_t(3 * times));
        int seen[3] = {};
        for (size_t i = 0; i < docs.size(); ++i) {
            const auto& d = docs[i];
            size_t fault = i % 3;  // a record naming none of them fails on its text below
            if (d.IsObject() && d.HasMember("logError") && d["logError"].IsString())
                for (size_t k = 0; k < 3; ++k)
                    if (Has(d["logError"].GetString(), faults[k])) fault = k;
            EXPECT_LT(seen[fault], times) << faults[fault] << " too often";
            ++seen[fault];
            SCOPED_TRACE(faults[fault]);
            ASSERT_TRUE(d.IsObject());
            Strings names;
            for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) {
                names.push_back(it->name.GetString());
                if (it->value.IsString()) {
                    EXPECT_GT(it->value.GetStringLength(), 0u) << it->name.GetString();
                }
            }
            EXPECT_EQ(names, (Strings{"uid", "game", "version", "serverId", "deviceInfo", "logError", "stackTrace"}));
            EXPECT_STREQ(d["uid"].GetString(), "demo-1001");
            EXPECT_STREQ(d["game"].GetString(), "kelo-demo");
            EXPECT_EQ(d["serverId"].GetInt(), 3);
            Strings device;
            for (auto it = d["deviceInfo"].MemberBegin(); it != d["deviceInfo"].MemberEnd(); ++it) {
                device.push_back(it->name.GetString());
                EXPECT_GT(it->value.GetStringLength(), 0u) << it->name.GetString();
            }
            EXPECT_EQ(device, (Strings{"model", "os", "uuid"}));
            EXPECT_TRUE(Has(d["logError"].GetString(), faults[fault])) << d["logError"].GetString();
        }
    }

    KeloTest::TempDir dir;
    fs::path tree;
    fs::path records = dir / "records.jsonl";
    fs::path persistent = dir / "persistent";
    int port = 0;
};

TEST_F(LogUploadHost, PostsOneRecordPerDistinctScriptErrorWithEveryField) {
    auto collector = Collector(0);
    ASSERT_GT(port, 0) << collector->Output();
    auto host = Host();
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    // The nil index was raised many times; it is reported once.
    size_t raised = 0;
    for (const auto& line : Lines(host->Output())) raised += Has(line, "attempt to index a nil value");
    EXPECT_GE(raised, 2u) << host->Output();
    auto docs = Records();
    EXPECT_EQ(docs.size(), 3u) << Read(records) << host->Output();
    ExpectTheThreeFaults(docs);
    EXPECT_FALSE(Has(host->Output(), "[LogManager] Upload log failed")) << host->Output();
    EXPECT_FALSE(fs::exists(persistent / "logspool.jsonl"));
}

TEST_F(LogUploadHost, RecordsOfARunWithTheCollectorDownArriveWithTheNextRun) {
    // A port held bound but not listening: the first run's posts are refused, and no other test
    // can take the port before the collector does.
    int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    auto down = Host();
    EXPECT_EQ(down->Wait(), 0) << down->Output();
    EXPECT_TRUE(Has(down->Output(), "[LogManager] Upload log failed: ")) << down->Output();
    EXPECT_EQ(Lines(Read(persistent / "logspool.jsonl")).size(), 3u) << down->Output();
    EXPECT_EQ(Read(records), "") << "nothing reached a collector";

    close(held);
    auto collector = Collector(port);
    ASSERT_TRUE(collector->Output().find("listening on ") != std::string::npos) << collector->Output();
    auto up = Host();
    EXPECT_EQ(up->Wait(), 0) << up->Output();
    EXPECT_TRUE(Has(up->Output(), "[LogManager] Sending 3 log record(s) kept from an earlier run")) << up->Output();
    auto docs = Records();
    // The kept records and this run's own, whose faults are new to this session.
    EXPECT_EQ(docs.size(), 6u) << Read(records);
    ExpectTheThreeFaults(docs, 2);
    EXPECT_FALSE(fs::exists(persistent / "logspool.jsonl")) << up->Output();
}

}  // namespace
}  // namespace ServeTest
