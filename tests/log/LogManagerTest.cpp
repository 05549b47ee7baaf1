// Error capture and upload against a real loopback collector: the record and its field order,
// repeats, retries, the bounded queue under a flood, the spool across two runs, lines from other
// threads, hostile bytes and the scripts' id lookups.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "log/LogManager.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "tests/lua/LuaTestSupport.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Engine::Debug;
using Kelo::LogManager;
using Strings = std::vector<std::string>;

// Exercises error capture and upload against a local HTTP server that each test can make succeed,
// fail or stall. A test sets the configuration, arms the LogManager singleton, writes log lines,
// waits in real time until nothing is queued or in flight, and then inspects the received records,
// the spool file or the captured log. Configuration has to come before arming. Where a test plays
// two runs, it frees and releases the singleton in between, so the next arming starts with a new
// instance.
class LogManagerTest : public KeloTest::LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        Engine::Application::SetVersion("1.2.3");
        server.Route("/log", server.Text("ok"));
        Configure(true, server.Url("/log"));
        Kelo::RuntimeRef::SetVeskConfig(&Kelo::VeskConfig::Instance());
        Attach();
        root = &Engine::GameObject::Create("Root");
    }
    void TearDown() override {
        // Some tests have already released the instance, so it is looked for first. The flood test
        // has called Free but not Release, so Free runs a second time on that instance.
        if (LogManager::HasInstance()) {
            LogManager::Instance().Free();
            LogManager::Release();
        }
        Frames(1);
        LuaHostTest::TearDown();
    }
    // Replaces all three values, so a test can point a later run at another address. Call it
    // before Arm.
    void Configure(bool on, const std::string& url) {
        auto& c = Kelo::VeskConfig::Instance().Config;
        c.insert_or_assign("DBGLogUpload", Kelo::ConfigValue(Kelo::LuaValue(on)));
        c.insert_or_assign("LogUploadURL", Kelo::ConfigValue(Kelo::LuaValue(url)));
        c.insert_or_assign("Project", Kelo::ConfigValue(Kelo::LuaValue(std::string("kelo"))));
    }
    // Brings the singleton to the state in which it captures, provided the configuration allows
    // it. The returned reference must not be used after LogManager::Release.
    LogManager& Arm() {
        LogManager& m = LogManager::Instance();
        m.Init(*root);
        m.InitWithEnv();
        return m;
    }
    // Every record the collector got, in arrival order.
    Strings Records(const std::string& path = "/log") {
        Strings out;
        for (const auto& r : server.Requests(path)) out.push_back(r.Param("logStr"));
        return out;
    }
    // Both counts matter, because a record being posted is no longer in the queue. Settled does
    // not mean delivered: a record given up after its last attempt and moved to the spool counts
    // as settled too.
    bool Settled(LogManager& m) {
        return UntilReal([&] { return m.InFlight() == 0 && m.Queued() == 0; });
    }
    // Returns a marker for broken JSON, a missing field or a value that is not a string, so that a
    // field present with empty text can be told apart from an absent one.
    static std::string Field(const std::string& json, const char* name) {
        rapidjson::Document d;
        d.Parse(json.c_str(), json.size());
        if (d.HasParseError() || !d.IsObject() || !d.HasMember(name) || !d[name].IsString()) return "<missing>";
        return d[name].GetString();
    }
    // Reads one record per line. A file that does not exist gives an empty list.
    static Strings SpoolLines(const std::string& path) {
        Strings lines;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    KeloTest::HttpTestServer server;
    Engine::GameObject* root = nullptr;
};

TEST_F(LogManagerTest, AnErrorIsPostedAsOneRecordWithEveryFieldInOrder) {
    // The stub answers both ids with numbers. The record must carry the user id as the text "9001"
    // but keep the server id as the number 7.
    Run(R"(DataCache = { Get = function(route, path)
        if route ~= "User.getInfo" then return nil end
        if path == "i.uId" then return 9001 end
        if path == "i.sId" then return 7 end
    end })");
    LogManager& m = Arm();
    ASSERT_TRUE(m.uploadEnable());
    Debug::Write(Engine::LogType::Error, "boom", "at main.lua:3");
    // The post travels over a real socket, so the wait is on real time rather than on a fixed
    // number of frames.
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/log") == 1; }));
    const auto request = server.Requests("/log")[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    const std::string json = request.Param("logStr");
    rapidjson::Document d;
    d.Parse(json.c_str());
    ASSERT_FALSE(d.HasParseError()) << json;
    Strings names;
    for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) names.push_back(it->name.GetString());
    // Compares names in document order, so a reordered record fails as well as an incomplete one.
    EXPECT_EQ(names, (Strings{"uid", "game", "version", "serverId", "deviceInfo", "logError", "stackTrace"}));
    EXPECT_STREQ(d["uid"].GetString(), "9001");
    EXPECT_STREQ(d["game"].GetString(), "kelo");
    EXPECT_STREQ(d["version"].GetString(), "1.2.3");
    // Stops the test on a wrong type, since rapidjson's GetInt requires a value that is an int.
    ASSERT_TRUE(d["serverId"].IsInt());
    EXPECT_EQ(d["serverId"].GetInt(), 7);
    Strings device;
    for (auto it = d["deviceInfo"].MemberBegin(); it != d["deviceInfo"].MemberEnd(); ++it) {
        device.push_back(it->name.GetString());
        EXPECT_TRUE(it->value.IsString());
    }
    EXPECT_EQ(device, (Strings{"model", "os", "uuid"}));
    EXPECT_FALSE(std::string(d["deviceInfo"]["os"].GetString()).empty());
    EXPECT_EQ(std::string(d["deviceInfo"]["uuid"].GetString()), Engine::Application::deviceUniqueIdentifier());
    EXPECT_STREQ(d["logError"].GetString(), "boom");
    EXPECT_STREQ(d["stackTrace"].GetString(), "at main.lua:3");
}

// An error line with a fixed stack trace, so the same text is the same fingerprint wherever the
// test writes it.
void Err(const std::string& text) { Debug::Write(Engine::LogType::Error, text, "at game.lua:1"); }

TEST_F(LogManagerTest, RepeatsAreDroppedUntilTwentyOthersCame) {
    LogManager& m = Arm();
    Err("same");
    Err("same");
    Debug::LogException(std::runtime_error("same"), "at game.lua:1");  // an exception line shares the fingerprint
    // Neither of these two levels is captured: the expected list at the end has no entry for them.
    Debug::LogWarning("a warning");
    Debug::Log("some information");
    // Lets the first record arrive alone, so that its place at the front of the list is certain.
    ASSERT_TRUE(Settled(m));
    // Numbers 0 to 18 make 19 distinct errors, one short of what pushes "same" out of the history.
    for (int i = 0; i < 19; ++i) Err("other " + std::to_string(i));
    Err("same");  // 19 others since: still in the history
    ASSERT_TRUE(Settled(m));
    Err("other 19");
    // This also shows that the repeat dropped above did not renew its place in the history. Had it
    // done so, only "other 19" would have come since, and this one would be dropped too.
    Err("same");  // 20 others since: sent again
    ASSERT_TRUE(Settled(m));
    Strings errors;
    for (const auto& r : Records()) errors.push_back(Field(r, "logError"));
    Strings expected{"same"};
    for (int i = 0; i < 20; ++i) expected.push_back("other " + std::to_string(i));
    expected.push_back("same");
    // Sorting starts at the second element because only the first arrival has a fixed place. In
    // total 22 records are expected: the first "same", 20 others and the second "same".
    std::sort(errors.begin() + 1, errors.end());  // two posts run at once: arrival order may swap
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(errors, expected);
}

TEST_F(LogManagerTest, FourFailingAttemptsWarnFourTimesThenTheRecordGoesToTheSpool) {
    server.Route("/log", server.Status(503, "down"));
    LogManager& m = Arm();
    Debug::LogError("unlucky");
    // Becomes true once the manager gives the record up, not because a post got through.
    ASSERT_TRUE(Settled(m));
    Frames(5);
    // The count is exact: one first attempt and three more, each with its own warning.
    EXPECT_EQ(server.RequestCount("/log"), 4u);
    const auto failures = log.WithPrefix("[LogManager] Upload log failed: ");
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_TRUE(failures[0].starts_with("[LogManager] Upload log failed: Http Error, code: ")) << failures[0];
    EXPECT_NE(failures[0].find("503"), std::string::npos) << failures[0];
    // the warnings are not captured: no record about the upload itself
    for (const auto& r : Records()) EXPECT_EQ(Field(r, "logError"), "unlucky");
    const Strings spooled = SpoolLines(m.SpoolPath());
    // Four failures still leave a single line in the spool, so the next start would send the
    // record once.
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(Field(spooled[0], "logError"), "unlucky");
}

TEST_F(LogManagerTest, AFloodIsBoundedAndTheDropsAreReportedInOneLine) {
    server.Route("/log", server.Stall());  // a collector that never answers
    LogManager& m = Arm();
    // No frame runs inside this loop, so no post can finish in between. The first records fill the
    // in-flight slots, the following ones the queue, and the rest are dropped.
    for (int i = 0; i < 3000; ++i) Debug::LogError("flood " + std::to_string(i));
    EXPECT_EQ(m.InFlight(), LogManager::kMaxInFlight);
    EXPECT_EQ(m.Queued(), LogManager::kMaxQueued);
    // The report is awaited over a few frames. It gives the sum of all drops rather than one line
    // for each.
    Frames(3);
    const size_t dropped = 3000 - LogManager::kMaxInFlight - LogManager::kMaxQueued;
    EXPECT_EQ(log.WithPrefix("[LogManager] Dropped "),
              (Strings{"[LogManager] Dropped " + std::to_string(dropped) + " log record(s): the upload queue was full"}));
    // An upper bound only, because the server may not have seen every started post yet.
    EXPECT_LE(server.RequestCount("/log"), LogManager::kMaxInFlight);
    // quitting keeps what was accepted, within the spool's bound
    m.Free();
    // Posts that were started but not answered are kept along with the queued ones.
    EXPECT_EQ(SpoolLines(m.SpoolPath()).size(), LogManager::kMaxInFlight + LogManager::kMaxQueued);
}

TEST_F(LogManagerTest, UnsentRecordsArriveAtTheNextStart) {
    // The first run's collector refuses four times, then takes posts and never answers; an
    // unanswered post may or may not have arrived, so it is kept (sent at least once).
    Configure(true, server.Url("/down"));
    // The first error uses up the four 500 answers and goes to the spool. The second meets the
    // stalled answer and is therefore still in flight when Free is called.
    server.Route("/down", server.Sequence({server.Status(500), server.Status(500), server.Status(500),
                                           server.Status(500), server.Stall()}));
    {
        LogManager& first = Arm();
        Debug::LogError("refused four times");
        ASSERT_TRUE(Settled(first));
        Debug::LogError("still queued at quit");
        // Free comes before Release because it is what keeps the unfinished record; the next
        // instance finds both records in the spool.
        first.Free();
        LogManager::Release();
        Frames(2);
    }
    Configure(true, server.Url("/log"));
    LogManager& second = Arm();
    // No new error is logged in this run, so whatever arrives was picked up from the spool by
    // arming alone.
    ASSERT_TRUE(Settled(second));
    Strings errors;
    for (const auto& r : Records()) errors.push_back(Field(r, "logError"));
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (Strings{"refused four times", "still queued at quit"}));
    // With both records delivered the file is gone, so a further start would not send them again.
    EXPECT_FALSE(std::filesystem::exists(second.SpoolPath()));
    EXPECT_TRUE(log.Contains("[LogManager] Sending 2 log record(s) kept from an earlier run"));
}

TEST_F(LogManagerTest, LinesFromOtherThreadsAreCapturedOnTheMainThread) {
    LogManager& m = Arm();
    std::thread worker([] { Debug::LogError("from a worker"); });
    // After the join the line has certainly been written, so the zero counts that follow cannot be
    // a matter of timing. The record appears only while the main thread waits.
    worker.join();
    EXPECT_EQ(m.InFlight() + m.Queued(), 0u) << "nothing captured on the worker";
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/log") == 1; }));
    EXPECT_EQ(Field(Records()[0], "logError"), "from a worker");
}

TEST_F(LogManagerTest, AnyBytesMakeValidJsonAndTheFingerprintStaysOverTheRawBytes) {
    LogManager& m = Arm();
    // The bytes ff and fe cannot occur in UTF-8, while the last three form one valid character.
    // The quotes, the newline and the control byte need JSON escapes.
    const std::string raw = "bad \xff\xfe utf-8 & = + %20 \"quoted\"\n\x01 \xe4\xb8\xad";
    Debug::LogError(raw);
    // This text already holds the replacement character twice, one for each bad byte above. Both
    // records look the same after conversion, so a fingerprint taken over the converted text would
    // drop the second and leave one request instead of two.
    Debug::LogError("bad \xef\xbf\xbd\xef\xbf\xbd utf-8 & = + %20 \"quoted\"\n\x01 \xe4\xb8\xad");  // not a repeat
    ASSERT_TRUE(Settled(m));
    ASSERT_EQ(server.RequestCount("/log"), 2u);
    for (const auto& r : Records())
        EXPECT_EQ(Field(r, "logError"), "bad \xef\xbf\xbd\xef\xbf\xbd utf-8 & = + %20 \"quoted\"\n\x01 \xe4\xb8\xad");
    // The text itself contains "%20". Unless its percent sign is sent as %25, decoding the form
    // would turn it into a space.
    EXPECT_NE(server.Requests("/log")[0].body.find("%25"), std::string::npos) << "the form value is URL-encoded";
    EXPECT_EQ(LogManager::GetMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(LogManager::GetMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // A lone ff byte is not valid UTF-8, so this digest holds only if the hash takes the bytes
    // unconverted.
    EXPECT_EQ(LogManager::GetMd5("\xff"), "00594fd4f42ba43fc1ca0427a0576295");
}

TEST_F(LogManagerTest, IdLookupsPassTheirArgumentsAsValuesAndNeverThrow) {
    Run(R"(DataCache = { Get = function(route, path) return route .. "|" .. path end })");
    // Pasted into Lua source, the quote would close the string and the rest would run as code.
    // Getting route and path back unchanged, joined by the bar, shows that they were passed as
    // values.
    auto v = LogManager::GetDataCache("a\"b); os.exit(3) --", "c\nd");
    ASSERT_TRUE(v && v->ToString());
    EXPECT_EQ(*v->ToString(), "a\"b); os.exit(3) --|c\nd");

    struct IdCase { const char* lua; int32_t id; };
    // A whole number within 32 bits is accepted, also as 3.0 or as the text '12'. All else becomes
    // 0: 2147483648 is one above the largest int32, 1.5 has a fraction, and '12x' is not a number.
    const IdCase kCases[] = {
        {"7", 7}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"2147483648", 0},
        {"1.5", 0}, {"3.0", 3}, {"'12'", 12}, {"'12x'", 0}, {"'99999999999'", 0}, {"nil", 0},
        {"true", 0}, {"{}", 0}, {"1e300", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lua);
        // Replaces the global table each time. The same instance must then return the new id, so
        // the lookup cannot be answered from an earlier result.
        Run(std::string("DataCache = { Get = function() return ") + c.lua + " end }");
        // The manager has not been armed in this test; the lookups need only the Lua environment.
        EXPECT_EQ(LogManager::Instance().GetServerId(), c.id);
    }
    // A missing table and a throwing Get both give the neutral values, empty text and 0. The
    // thrown error is written to the log instead of reaching the caller.
    Run("DataCache = nil");
    EXPECT_EQ(LogManager::Instance().GetUserId(), "");
    EXPECT_EQ(LogManager::Instance().GetServerId(), 0);
    Run("DataCache = { Get = function() error('no cache today') end }");
    EXPECT_EQ(LogManager::Instance().GetUserId(), "");
    EXPECT_TRUE(log.ContainsPart("[LogManager] LuaManager SimpleDoString Exception: "));
    EXPECT_TRUE(log.ContainsPart("no cache today"));
}

TEST_F(LogManagerTest, AFailingLookupStillSendsTheRecordAndIsNotCapturedItself) {
    Run("DataCache = { Get = function() error('lookup broke') end }");
    LogManager& m = Arm();
    Debug::LogError("the real error");
    ASSERT_TRUE(Settled(m));
    const Strings records = Records();
    // The failing lookup writes a log line of its own. If that were captured, it would show here
    // as a second record, whose own lookup would fail in turn.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Field(records[0], "logError"), "the real error");
    // Empty rather than "<missing>": the field stays in the record even when its value cannot be
    // found.
    EXPECT_EQ(Field(records[0], "uid"), "");
}

TEST_F(LogManagerTest, CaptureStaysOffWithoutAddressOrSwitch) {
    struct OffCase { bool on; const char* url; };
    // Each case lacks exactly one of the two conditions, which shows that both are needed.
    for (const auto& c : {OffCase{true, ""}, OffCase{false, "http://127.0.0.1:9/log"}}) {
        SCOPED_TRACE(c.url);
        Configure(c.on, c.url);
        LogManager& m = Arm();
        EXPECT_FALSE(m.uploadEnable());
        Debug::LogError("never sent");
        // Lines from the main thread are counted at once, as the flood test shows, so no waiting
        // is needed before this check.
        EXPECT_EQ(m.Queued() + m.InFlight(), 0u);
        // Takes the instance away so that the second case arms a new one under its own
        // configuration.
        m.Free();
        LogManager::Release();
        Frames(1);
    }
    EXPECT_EQ(server.RequestCount("/log"), 0u);
}

}  // namespace
