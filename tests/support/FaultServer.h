#pragma once
// A content server on 127.0.0.1 for download tests: each file answers by a plan of faults, one
// per request (the last repeats), so a test says "truncate twice, then serve" in one line.
// Built on HttpTestServer, so every wait ends when the server stops and requests are recorded.
//
//   FaultServer server;
//   server.Add("/cdn/a.pack", {bytes, {Fault::Truncate, Fault::None}});
//   auto base = server.Url("/cdn/");
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HttpTestServer.h"

namespace KeloTest {

enum class Fault {
    None,            // the body; a "Range: bytes=N-" request gets a 206 unless the file ignores Range
    Truncate,        // full length announced, half the body, then the connection closes
    Reset,           // half the body, then the connection is reset (RST)
    Stall,           // nothing at all until the server stops
    StallAfterHead,  // headers and half the body, then nothing
    Trickle,         // the body in small chunks with pauses
    NotFoundHtml,    // 404 with an HTML page
    ServerErrorHtml, // 500 with an HTML page
    Endless,         // 200, chunked, bytes without end
    WrongBytes,      // 200, right length, every byte changed
    Longer,          // 200, the body followed by more bytes (length announced)
    Redirect,        // 302 to `redirectTo`
    Gated,           // the body one chunk per permit of `gate`
    RangeAs200,      // a Range request gets the rest of the body under status 200; none: the body
};

struct FaultFile {
    std::string body;
    std::vector<Fault> plan;  // request i runs plan[min(i, last)]; empty: always None
    bool honourRange = true;
    std::string redirectTo;
    std::shared_ptr<HttpTestServer::Gate> gate;
    size_t gateChunk = 64 * 1024;
};

class FaultServer {
public:
    FaultServer() = default;
    // `path` is the request path ("/cdn/a.pack"). Replaces an earlier file of that path.
    void Add(const std::string& path, FaultFile file);
    std::string Url(std::string_view path) const { return _server.Url(path); }
    size_t RequestCount(std::string_view path) const { return _server.RequestCount(path); }
    // The Range header of every request of `path`, in order ("" when none).
    std::vector<std::string> Ranges(std::string_view path) const;
    HttpTestServer& Server() { return _server; }
    void Stop() { _server.Stop(); }

private:
    struct Entry {
        FaultFile file;
        std::atomic<size_t> served{0};
    };
    void Serve(Entry& entry, const httplib::Request& req, httplib::Response& res);

    HttpTestServer _server;
    std::vector<std::shared_ptr<Entry>> _entries;  // kept alive for the server's handlers
};

}  // namespace KeloTest
