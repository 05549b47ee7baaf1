#pragma once
// An HTTP server on 127.0.0.1 and an ephemeral port, run on its own threads for one test, with
// routes that fail, stall, trickle or serve a folder, and a record of every request it got.
// Every wait inside a handler ends when the server stops, so the destructor never hangs.
//
//   HttpTestServer server;
//   server.Route("/v.txt", server.FailThen(2, 503, server.Text("1.0.0")));
//   auto url = server.Url("/v.txt");
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace KeloTest {

struct RecordedRequest {
    std::string method;
    std::string path;       // decoded, without the query
    std::string query;      // raw text after '?', empty when none
    std::string body;
    httplib::Headers headers;  // case-insensitive keys
    httplib::Params params;    // decoded query and urlencoded form fields

    std::string Header(const std::string& name) const;  // empty when absent
    std::string Param(const std::string& name) const;   // empty when absent
};

class HttpTestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct TrickleOptions {
        size_t chunkSize = 64;
        std::chrono::milliseconds delay{20};  // before every chunk after the first
        bool announceLength = true;           // false: chunked transfer, length unknown to the client
    };

    // Releases a body chunk by chunk on the test's command, for tests that must know exactly
    // how much the client can have received. Any thread.
    class Gate {
    public:
        void Release(size_t chunks = 1);
        void ReleaseAll();
        size_t ChunksSent() const;  // chunks fully written to the socket

    private:
        friend class HttpTestServer;
        mutable std::mutex _mutex;
        std::condition_variable _changed;
        size_t _released = 0;
        size_t _sent = 0;
    };

    // Binds and starts listening; throws std::runtime_error when no port can be bound.
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return _port; }
    std::string BaseUrl() const;                         // "http://127.0.0.1:<port>"
    std::string Url(std::string_view pathAndQuery) const;  // BaseUrl() + pathAndQuery

    // Exact path (no query); any method. A later Route for the same path replaces the first.
    void Route(std::string path, Handler handler);
    // Files below `folder` under the URL prefix ("/cdn" serves /cdn/a/b.txt from folder/a/b.txt).
    // Paths that leave the folder answer 403. Routes win over folders.
    void ServeFolder(std::string urlPrefix, std::filesystem::path folder);
    // Ends every stall and trickle and joins the threads; the destructor calls it. Idempotent.
    void Stop();
    bool Stopping() const { return _stopping.load(); }

    // Handler building blocks.
    Handler Text(std::string body, std::string contentType = "text/plain", int status = 200);
    Handler Status(int status, std::string body = {});
    // The i-th request of this route runs steps[min(i, last)].
    Handler Sequence(std::vector<Handler> steps);
    // `failures` requests answer `status`, then every request runs `then`.
    Handler FailThen(int failures, int status, Handler then);
    // Accepts the request and sends nothing until the server stops.
    Handler Stall();
    // Sends `headBytes` bytes of the body (with the full length announced), then stalls.
    Handler StallAfter(std::string body, size_t headBytes);
    Handler Trickle(std::string body, TrickleOptions options);
    Handler Trickle(std::string body) { return Trickle(std::move(body), TrickleOptions{}); }
    // Announces the full length, then writes one chunk of `chunkSize` per released permit.
    Handler Gated(std::string body, size_t chunkSize, std::shared_ptr<Gate> gate);
    Handler Redirect(std::string location, int status = 302);

    // Waits up to `d` or until the server stops; false when stopping. For custom handlers.
    bool Sleep(std::chrono::milliseconds d);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(std::string_view path) const;
    size_t RequestCount(std::string_view path) const;
    void ClearRequests();

private:
    void Dispatch(const httplib::Request& req, httplib::Response& res);
    bool ServeFile(const httplib::Request& req, httplib::Response& res);
    // Blocks the handler thread until the server stops.
    void WaitForStop();

    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::mutex _stopMutex;
    std::condition_variable _stopSignal;
    std::vector<std::shared_ptr<Gate>> _gates;  // woken on stop

    mutable std::mutex _mutex;  // guards the routes, folders and records
    std::map<std::string, Handler, std::less<>> _routes;
    std::vector<std::pair<std::string, std::filesystem::path>> _folders;
    std::vector<RecordedRequest> _requests;
};

}  // namespace KeloTest
