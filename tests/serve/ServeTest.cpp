// kelo-serve run as a child process on loopback: the served folder and what stays out of it,
// ranges, the login answers with their redirects, the log collector, the request log and the stop
// on a signal.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/serve/Child.h"
#include "tests/support/EngineFixture.h"

#ifndef KELO_SERVE_EXE
#error "KELO_SERVE_EXE must name the built kelo-serve"
#endif

namespace ServeTest {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are created first, because opening an ofstream does not create them. An
// existing file is replaced whole, which the login test needs when it swaps the settings under a
// running server. The stream is a temporary, so the text is flushed and closed before the next
// statement.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a comparison against expected text
// then fails on the content instead of throwing.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// SetUp only lays out files; each test calls Start itself, so it can add arguments, start more
// than once, or, like the command line test, run children of its own. `port`, `client` and Self()
// mean something only after Start. Members are destroyed in reverse order, so the client and the
// server go before `dir`.
class Serve : public ::testing::Test {
protected:
    void SetUp() override {
        // The served folder is one level below `dir`. secret.txt, login.json and records.jsonl
        // therefore lie next to it: real files that a request climbing out of the folder would
        // reach.
        folder = dir / "server";
        Write(folder / "windows/version_2.0.0.txt", "2.0.0\nwindows_abc.pack|abc|10\n");
        Write(folder / "windows/game/text.txt", "0123456789");
        Write(folder / ".hidden", "hidden");
        Write(dir / "secret.txt", "outside the folder");
        // The link's own path lies inside the folder and holds no "..", so only a check of where
        // it leads can refuse it.
        fs::create_symlink(dir / "secret.txt", folder / "windows/link-out.txt");
        Write(dir / "login.json", R"({"apkResVersion": "2.0.0", "apkBaseVersion": "1.0.0", "jumps": 2})");
    }
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // real number comes from the "listening on" line, and waiting for that line also keeps the
    // first request from being sent too early. The `extra` arguments go after the standard ones.
    void Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--folder", folder.string(), "--port", "0", "--login", (dir / "login.json").string(),
                                         "--log-records", (dir / "records.jsonl").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<Child>(KELO_SERVE_EXE, args);
        auto line = server->WaitForLine("listening on ");
        ASSERT_TRUE(line) << server->Output();
        port = PortOf(*line);
        ASSERT_GT(port, 0) << *line;
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        // Ten seconds for connecting and for reading: a server that stalls fails the request
        // instead of hanging the test.
        client->set_connection_timeout(10, 0);
        client->set_read_timeout(10, 0);
    }
    // Ends in a slash, so the login test can append "jump/1" directly and can also compare the
    // bare address with `resUrl`.
    std::string Self() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    KeloTest::TempDir dir;
    fs::path folder;
    std::unique_ptr<Child> server;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(Serve, ServesFilesOfTheFolderAndNothingOutsideIt) {
    Start();
    struct Case {
        const char* path;
        int status;
        const char* body;  // none: not checked
    };
    // The forms with "../", plain or percent-encoded, climb from windows to the served folder and
    // then to `dir`, where secret.txt exists. Their 404 is therefore a refusal and not just a
    // missing file. The doubled slash is accepted and gives the same file.
    const Case cases[] = {
        {"/windows/version_2.0.0.txt", 200, "2.0.0\nwindows_abc.pack|abc|10\n"},
        {"/windows/game/text.txt", 200, "0123456789"},
        {"/windows//game/text.txt", 200, "0123456789"},
        {"/windows/missing.txt", 404, nullptr},
        {"/windows", 404, nullptr},                  // a folder is not a file
        {"/windows/../../secret.txt", 404, nullptr},
        {"/windows/%2e%2e/%2e%2e/secret.txt", 404, nullptr},
        {"/windows/..%2f..%2fsecret.txt", 404, nullptr},
        {"/windows/link-out.txt", 404, nullptr},     // a link that leads out of the folder
        {"/.hidden", 404, nullptr},
        {"/windows/game\\..\\..\\secret.txt", 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client->Get(c.path);
        // An empty result means that no HTTP answer arrived at all, so it must be ruled out before
        // `res` is dereferenced.
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        if (c.body) {
            EXPECT_EQ(res->body, c.body);
        }
        // Checked for the 404 answers too, so an error body may not carry the secret's text
        // either.
        EXPECT_FALSE(Has(res->body, "outside the folder"));
    }
}

TEST_F(Serve, AnswersARangeWithItsSliceAndLogsEachRequest) {
    Start();
    // Both ends of a range are inclusive: 3-6 of "0123456789" is the four bytes "3456". The open
    // range 7- below runs to the end of the file and gives three bytes, "789".
    auto part = client->Get("/windows/game/text.txt", {{"Range", "bytes=3-6"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "3456");
    auto rest = client->Get("/windows/game/text.txt", {{"Range", "bytes=7-"}});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->body, "789");
    auto missing = client->Get("/windows/nothing.pack");
    ASSERT_TRUE(missing);

    // The log must show the bytes of the slice, 4 and 3, not the file's size of 10. The lines come
    // from another process and may arrive after the answer does, so the test waits for them.
    EXPECT_TRUE(server->WaitForLine("GET /windows/game/text.txt 206 4 bytes range bytes=3-6")) << server->Output();
    EXPECT_TRUE(server->WaitForLine("GET /windows/game/text.txt 206 3 bytes range bytes=7-")) << server->Output();
    EXPECT_TRUE(server->WaitForLine("GET /windows/nothing.pack 404 ")) << server->Output();
}

// A slowed server (to watch a download) still sends the whole file, and a Range its slice.
TEST_F(Serve, SlowedServerSendsTheSameBytes) {
    Start({"--rate", "40"});
    struct Case {
        const char* range;
        int status;
        const char* body;
    };
    for (const Case& c : {Case{"", 200, "0123456789"}, Case{"bytes=3-6", 206, "3456"}, Case{"bytes=7-", 206, "789"}}) {
        SCOPED_TRACE(c.range);
        httplib::Headers headers;
        // An empty `range` stands for a request without the header, which must get the whole file
        // with status 200 instead of 206.
        if (*c.range) headers.emplace("Range", c.range);
        auto res = client->Get("/windows/game/text.txt", headers);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.body);
    }
    EXPECT_TRUE(server->WaitForLine("GET /windows/game/text.txt 200 10 bytes")) << server->Output();
}

TEST_F(Serve, LoginAnswersRedirectThenGiveTheSettingsWithTheServersAddress) {
    Start();
    // With "jumps" at 2 the chain is "/", then /jump/1, then /jump/2, and only the third answer
    // holds the settings. The redirects repeat `pf` and `gv` as strings, so gv=7 comes back as
    // "7", but not `platform` or `resver`.
    auto first = client->Get("/?pf=studio&gv=7&platform=windows&resver=1.0.0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, R"({"isJump":1,"url":")" + Self() + R"(jump/1","pf":"studio","gv":"7"})");
    auto second = client->Get("/jump/1?pf=studio&gv=7");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, R"({"isJump":1,"url":")" + Self() + R"(jump/2","pf":"studio","gv":"7"})");
    auto last = client->Get("/jump/2?pf=studio&gv=7");
    ASSERT_TRUE(last);
    // "jumps" steers the server and is left out of the answer. login.json names no `resUrl` here,
    // so the server fills in its own address.
    EXPECT_EQ(last->body, R"({"apkResVersion":"2.0.0","apkBaseVersion":"1.0.0","resUrl":")" + Self() + R"("})");
    EXPECT_TRUE(server->WaitForLine("GET /?")) << server->Output();

    auto named = client->Get("/login?pf=studio&gv=7");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->body, first->body) << "RootURL may name /login as well";

    // The settings are read again for every request: an edit shows at once.
    Write(dir / "login.json", R"({"apkResVersion": "3.0.0", "resUrl": "http://127.0.0.1:1/cdn", "apkResForceUpdate": "9.0.0"})");
    // These settings have no "jumps", so the first request already gets them, and the `resUrl`
    // they name is kept instead of being replaced by the server's address.
    auto edited = client->Get("/?pf=studio&gv=7");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->body, R"({"apkResVersion":"3.0.0","resUrl":"http://127.0.0.1:1/cdn","apkResForceUpdate":"9.0.0"})");

    struct Bad {
        const char* settings;
        const char* message;
    };
    // 21 is the first value above the limit, and "2" is in range but is a string. The last entry
    // is cut off after the colon, so it fails in the parser and not in a check of the fields.
    const Bad bad[] = {
        {R"({"jumps": 21})", "\"jumps\" must be an integer from 0 to 20"},
        {R"({"jumps": "2"})", "\"jumps\" must be an integer from 0 to 20"},
        {R"([1, 2])", "not a JSON object"},
        {R"({"apkResVersion": )", "invalid JSON"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.settings);
        Write(dir / "login.json", b.settings);
        auto res = client->Get("/?pf=studio&gv=7");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
        EXPECT_TRUE(Has(res->body, "login settings '" + (dir / "login.json").string() + "'")) << res->body;
        EXPECT_TRUE(Has(res->body, b.message)) << res->body;
    }
}

TEST_F(Serve, CollectsPostedLogRecordsAsJsonLines) {
    Start();
    // In a raw string the \n inside `logError` stays a backslash and an n, which is JSON's escape.
    // The record thus holds no real line break and fits on one line of the file.
    const std::string record =
        R"({"uid":"42","game":"demo","version":"1.0.0","serverId":3,"deviceInfo":{"model":"pc","os":"linux","uuid":"u"},)"
        R"("logError":"line one\nline two","stackTrace":"at x"})";
    struct Post {
        httplib::Params form;
        int status;
    };
    // The refused posts cover text that is not JSON, JSON that is not an object, and a form
    // without the `logStr` field. The last entry is valid but has spaces, to show how it is
    // stored.
    const Post posts[] = {
        {{{"logStr", record}}, 200},
        {{{"logStr", "not json"}}, 400},
        {{{"logStr", "[1,2]"}}, 400},
        {{{"other", "{}"}}, 400},
        {{{"logStr", R"({ "second" : true })"}}, 200},
    };
    for (const auto& p : posts) {
        auto res = client->Post("/log", p.form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, p.status) << res->body;
    }
    // Only the two accepted posts leave a line, in the order sent. The second is stored in compact
    // form: { "second" : true } becomes {"second":true}.
    EXPECT_EQ(Read(dir / "records.jsonl"), record + "\n" + R"({"second":true})" + "\n");
    EXPECT_TRUE(server->WaitForLine("POST /log 400 ")) << server->Output();
}

TEST_F(Serve, StopsOnTerminateAndInterrupt) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Start();
        ASSERT_TRUE(client->Get("/windows/game/text.txt"));
        EXPECT_EQ(server->Stop(signal), 0) << server->Output();
        EXPECT_TRUE(Has(server->Output(), signal == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM")) << server->Output();
        // A new client has to open a new connection, so this shows that nothing listens on the
        // port any more, whatever state the fixture's own connection is in.
        EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/windows/game/text.txt")) << "still answering";
    }
}

TEST_F(Serve, RefusesABadCommandLine) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each fault has to show at startup: the child must exit by itself with status 2. 70000 is
    // above 65535, the highest port. The records file sits in a folder that does not exist, which
    // must be reported at once and not at the first post.
    const Case cases[] = {
        {{"--folder", (dir / "none").string()}, "Directory does not exist"},
        {{"--folder", folder.string(), "--port", "70000"}, "not in range"},
        {{"--folder", folder.string(), "--log-records", (dir / "no/such/dir/r.jsonl").string()}, "cannot be opened"},
    };
    for (const auto& c : cases) {
        Child child(KELO_SERVE_EXE, c.args);
        EXPECT_EQ(child.Wait(), 2) << child.Output();
        EXPECT_TRUE(Has(child.Output(), c.message)) << child.Output();
    }
}

}  // namespace
}  // namespace ServeTest
