/*
 * Checks the test server itself, so that failures in the web request tests can be put down to the
 * client. Plain blocking httplib clients send requests to routes made of scripted answers, and the
 * tests compare the replies with what the server recorded. The last test runs its clients on
 * threads of their own, because their handlers are held open until the server is destroyed.
 */
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/NetTestSupport.h"

namespace {

using KeloTest::HttpTestServer;
using KeloTest::TempDir;

TEST(HttpTestServer, FailThenServeAnswersInOrderAndRecordsEveryRequest) {
    HttpTestServer server;
    // The first two requests get 503 and later ones get the wrapped answer, so four requests give
    // 503, 503, 200, 200.
    server.Route("/v.txt", server.FailThen(2, 503, server.Text("1.0.0")));
    httplib::Client client("127.0.0.1", server.Port());
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        auto res = client.Get("/v.txt?pf=a%20b&n=" + std::to_string(i));
        ASSERT_TRUE(res) << "request " << i;
        statuses.push_back(res->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 200}));
    auto seen = server.Requests("/v.txt");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].method, "GET");
    // The recorded query stays as sent, with %20 in it, while Param returns the decoded value.
    EXPECT_EQ(seen[3].query, "pf=a%20b&n=3");
    EXPECT_EQ(seen[3].Param("pf"), "a b");
    EXPECT_EQ(server.RequestCount("/other"), 0u);
}

TEST(HttpTestServer, ServesAFolderAndNothingOutsideIt) {
    TempDir dir;
    WriteFile(dir, "cdn/a/b.txt", "inside");
    WriteFile(dir, "secret.txt", "outside");
    HttpTestServer server;
    server.ServeFolder("/cdn", dir.path() / "cdn");
    httplib::Client client("127.0.0.1", server.Port());
    struct Case {
        const char* path;
        int status;
        std::string body;
    };
    // The parent steps are refused with 403 both in plain form and as %2e%2e. "/cdnx" shares the
    // letters of the "/cdn" prefix but not its path segment, so it is simply not found.
    const Case cases[] = {
        {"/cdn/a/b.txt", 200, "inside"},
        {"/cdn/a/missing.txt", 404, ""},
        {"/cdn/../secret.txt", 403, ""},
        {"/cdn/a/%2e%2e/%2e%2e/secret.txt", 403, ""},
        {"/cdnx/a/b.txt", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body);
        }
        // This holds for the refused rows too: their answer must not carry the outside file's
        // content.
        EXPECT_EQ(res->body.find("outside"), std::string::npos);
    }
}

TEST(HttpTestServer, StopEndsStallsAndGates) {
    auto server = std::make_unique<HttpTestServer>();
    auto gate = std::make_shared<HttpTestServer::Gate>();
    server->Route("/stall", server->Stall());
    server->Route("/gate", server->Gated(std::string(100, 'g'), 10, gate));
    std::vector<std::thread> clients;
    std::vector<std::optional<int>> results(2);
    const char* paths[] = {"/stall", "/gate"};
    // The port is read up front, since the client threads must not touch the server object that is
    // reset below.
    int port = server->Port();
    for (int i = 0; i < 2; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            // The long read timeout keeps a client from giving up first, so that it is the
            // server's stop that ends the request.
            client.set_read_timeout(60, 0);
            auto res = client.Get(paths[i]);
            results[i] = res ? res->status : -1;
        });
    }
    // Both requests must have arrived before the stop; otherwise no handler would be waiting and
    // the test would prove nothing.
    ASSERT_TRUE(KeloTest::RunNetFramesUntil(
        [&] { return server->RequestCount("/stall") == 1 && server->RequestCount("/gate") == 1; }));
    // Two of the ten 10-byte chunks go out, so the gated handler is stopped in the middle of its
    // body.
    gate->Release(2);
    ASSERT_TRUE(KeloTest::RunNetFramesUntil([&] { return gate->ChunksSent() == 2; }));
    server.reset();  // must return although both handlers are still waiting
    // Each thread writes its own slot of results, and joining makes those writes visible before
    // they are read.
    for (auto& t : clients) t.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_TRUE(results[i].has_value());
        EXPECT_NE(*results[i], 200);
    }
}

}  // namespace
