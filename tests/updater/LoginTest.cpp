// The login-information step: the query, the service's redirects, bounded answers and failures.
#include "tests/updater/UpdaterTestSupport.h"

namespace UpdaterTest {
namespace {

using Kelo::ConfigManager;

class LoginTest : public UpdaterFixture {};

// The query is compared as one string, so the order of the parameters is fixed along with their
// values. gv=7 and appver=1.0.0 come from the fixture's SetUp, and with no saved list resver
// equals the packaged version.
TEST_F(LoginTest, SendsTheDeviceAndVersionQuery) {
    Package(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.0.0"));
    fs::create_directories(Persistent("1"));
    SetConfig("pf", "lorvane");
    SetConfig("Branch", "dev");
    Make();
    ASSERT_TRUE(Run(updater->FetchLoginInfo()));
    EXPECT_TRUE(updater->IsFetchLoginInfoOk());
    auto requests = server.Requests("/login");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "pf=lorvane&gv=7&platform=windows&deviceid=" + Engine::Application::deviceUniqueIdentifier() +
                                     "&appver=1.0.0&resver=1.0.0&branch=dev&advance=true");
    EXPECT_TRUE(log.Contains("[ResourceUpdater] FetchLoginInfo URL:" + server.Url("/login?" + requests[0].query)));
    EXPECT_EQ(ConfigManager::Instance().GetServerBaseInfo()->resUrl, server.Url("/cdn"));
}

TEST_F(LoginTest, BranchOnlyForLorvaneAndSavedVersionAsResver) {
    Package(MakeVersion("1.0.0", {}));
    // Only version.txt is written, without the files it lists: resver follows the saved list even
    // when those files are absent.
    Saved(MakeVersion("1.0.4", {}), false);
    ServeLogin(LoginJson("1.0.0"));
    // Branch is set while pf keeps the fixture's studio, so a query without branch cannot be put
    // down to a missing setting.
    SetConfig("Branch", "dev");
    Make();
    ASSERT_TRUE(Run(updater->FetchLoginInfo()));
    auto requests = server.Requests("/login");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Param("resver"), "1.0.4");
    EXPECT_EQ(requests[0].query.find("branch"), std::string::npos);
    EXPECT_EQ(requests[0].query.find("advance"), std::string::npos);
}

// A chain of answers that redirect `jumps` times, then an answer that does not.
struct JumpCase {
    int jumps;
    // Requests in total, the first one to /login included: min(jumps + 1, 20), so 19 jumps give 20
    // and 50 jumps also give 20.
    size_t requests;
    bool ok;
};
constexpr JumpCase kJumpCases[] = {
    {0, 1, true},
    {1, 2, true},
    {19, 20, true},   // the 20th answer ends the chain
    {20, 20, false},  // the 20th answer may not redirect again
    {50, 20, false},
};

TEST_F(LoginTest, FollowsAtMostTwentyRequests) {
    Package(MakeVersion("1.0.0", {}));
    for (const auto& c : kJumpCases) {
        SCOPED_TRACE("jumps " + std::to_string(c.jumps));
        server.ClearRequests();
        // Sixty routes outlast the longest chain of 50 jumps, so each redirect has a target and a
        // stop after 20 requests comes from the limit, not from a missing page. Each case also
        // replaces the routes of the case before.
        for (int i = 0; i < 60; ++i) {
            const std::string path = i == 0 ? "/login" : "/jump" + std::to_string(i);
            const std::string next = server.Url("/jump" + std::to_string(i + 1));
            // Answer 0 sends pf p0 and gv g0 with the address /jump1, so the checks below can tell
            // values taken from the redirecting answer from configured ones. The extra text begins
            // with a comma because LoginJson inserts it just before the closing brace.
            const std::string json = i < c.jumps ? LoginJson("1.0.0", R"(, "isJump": 1, "url": ")" + next +
                                                                          R"(", "pf": "p)" + std::to_string(i) +
                                                                          R"(", "gv": "g)" + std::to_string(i) + "\"")
                                                 : LoginJson("1.0.0");
            server.Route(path, server.Text(json, "application/json"));
        }
        Make();
        ASSERT_TRUE(Run(updater->FetchLoginInfo()));
        EXPECT_EQ(server.Requests().size(), c.requests);
        EXPECT_EQ(updater->IsFetchLoginInfoOk(), c.ok);
        EXPECT_EQ(errors, c.ok ? std::vector<std::string>{}
                               : std::vector<std::string>{"Server LoginList responses too many jumps"});
        if (c.jumps >= 1) {
            auto second = server.Requests("/jump1");
            ASSERT_EQ(second.size(), 1u);
            // the record's pf and gv, the device part again, no branch
            EXPECT_EQ(second[0].Param("pf"), "p0");
            EXPECT_EQ(second[0].Param("gv"), "g0");
            EXPECT_EQ(second[0].Param("appver"), "1.0.0");
            EXPECT_TRUE(log.Contains("[ResourceUpdater] FetchLoginInfo *Jumps* to URL:" + server.Url("/jump1?" + second[0].query)));
        }
    }
}

// A redirect flag with an empty url is no failure: the answer counts as the final one, with no
// error and no second request.
TEST_F(LoginTest, JumpWithoutAddressEndsTheStep) {
    Package(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.0.0", R"(, "isJump": 1, "url": "")"));
    Make();
    ASSERT_TRUE(Run(updater->FetchLoginInfo()));
    EXPECT_TRUE(updater->IsFetchLoginInfoOk());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(LoginTest, OnlyFrontWhiteWhitelistsAndSwitchesTheLogOn) {
    Package(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.0.0", R"(, "isInWhiteList": true)"));
    Make();
    int consoles = 0;
    Kelo::ResourceUpdater::InitDebugConsole = [&] { ++consoles; };
    ASSERT_TRUE(Run(updater->FetchLoginInfo()));
    EXPECT_FALSE(ConfigManager::Instance().GetServerBaseInfo()->isInWhiteList);
    EXPECT_FALSE(Engine::Debug::ConsoleEnabled());
    EXPECT_EQ(consoles, 0);

    // The same updater fetches again, so this answer has to change the whitelist state that the
    // first one left at false.
    ServeLogin(LoginJson("1.0.0", R"(, "frontWhite": 1)"));
    ASSERT_TRUE(Run(updater->FetchLoginInfo()));
    EXPECT_TRUE(ConfigManager::Instance().GetServerBaseInfo()->isInWhiteList);
    EXPECT_TRUE(Engine::Debug::ConsoleEnabled());
    EXPECT_EQ(consoles, 1);
    // The hook is a static member and refers to the local counter, so it is cleared before that
    // counter goes out of scope.
    Kelo::ResourceUpdater::InitDebugConsole = nullptr;
}

struct LoginFailure {
    const char* name;
    std::function<KeloTest::HttpTestServer::Handler(KeloTest::HttpTestServer&)> handler;
    const char* errorPart;
};

TEST_F(LoginTest, FailuresReportTheAddressAndWhy) {
    Package(MakeVersion("1.0.0", {}));
    // The brackets are balanced, so nesting is the only thing wrong with this answer: 40 arrays
    // inside the outer object go past the limit of 16.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const LoginFailure cases[] = {
        {"500", [](auto& s) { return s.Status(500, "<html>oops</html>"); }, "500"},
        {"not JSON", [](auto& s) { return s.Text("<html>hello</html>", "text/html"); }, "login information: invalid JSON at offset 0"},
        {"too deep", [&](auto& s) { return s.Text(R"({"statInfo": )" + deep + "}"); }, "nests deeper than 16 levels"},
        {"too long", [](auto& s) { return s.Text("{\"loginUrl\": \"" + std::string(70000, 'x') + "\"}"); },
         "is longer than 65536 bytes"},
        {"redirect not followed", [](auto& s) { return s.Status(302); }, "HTTP status 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Route("/login", c.handler(server));
        // Cleared so that a failure line logged by an earlier case cannot satisfy the log check of
        // this one.
        log.Clear();
        Make();
        ASSERT_TRUE(Run(updater->FetchLoginInfo()));
        EXPECT_FALSE(updater->IsFetchLoginInfoOk());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << errors[0];
        EXPECT_TRUE(log.Contains("[ResourceUpdater] fetch login info failed : " + errors[0]));
    }
}

TEST_F(LoginTest, NoServiceIsAnErrorNotAHang) {
    Package(MakeVersion("1.0.0", {}));
    // Replaces the fixture's address with a loopback port where no server is expected to listen.
    // The whole check runs here, so the failed login step has to end CheckUpdate with one error
    // and without OnSuccess.
    SetConfig("RootURL", "http://127.0.0.1:1/login");
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(successes, 0);
}

}  // namespace
}  // namespace UpdaterTest
