#include "tests/support/FaultServer.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace KeloTest {

namespace {

constexpr const char* kHtml = "<html><body><h1>error</h1><p>this page is not content</p></body></html>";

int PortOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// The server-side socket of the connection from `remotePort`: cpp-httplib hands handlers no
// socket, so the open descriptors are searched. Used only to make the next close a reset.
int FindConnection(int localPort, int remotePort) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (PortOf(local) == localPort && PortOf(peer) == remotePort) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

void FaultServer::Add(const std::string& path, FaultFile file) {
    auto entry = std::make_shared<Entry>();
    entry->file = std::move(file);
    if (entry->file.gate) {
        // Registered so a stopping server wakes the gate's waits.
        (void)_server.Gated({}, 1, entry->file.gate);
    }
    _entries.push_back(entry);
    _server.Route(path, [this, entry](const httplib::Request& req, httplib::Response& res) { Serve(*entry, req, res); });
}

std::vector<std::string> FaultServer::Ranges(std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& r : _server.Requests(path)) out.push_back(r.Header("Range"));
    return out;
}

void FaultServer::Serve(Entry& entry, const httplib::Request& req, httplib::Response& res) {
    const auto& file = entry.file;
    size_t index = entry.served.fetch_add(1);
    Fault fault = file.plan.empty() ? Fault::None : file.plan[std::min(index, file.plan.size() - 1)];
    auto body = std::make_shared<std::string>(file.body);
    size_t half = body->size() / 2;
    switch (fault) {
    case Fault::None:
        // cpp-httplib answers a Range request of a plain body with a 206 by itself; a file that
        // ignores Range has the parsed ranges dropped, so the whole body comes back as a 200.
        if (!file.honourRange) const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content(*body, "application/octet-stream");
        return;
    case Fault::Truncate:
    case Fault::Reset: {
        bool reset = fault == Fault::Reset;
        int port = _server.Port();
        int remote = req.remote_port;
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body, half, reset, port, remote](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < half) return sink.write(body->data() + offset, half - offset);
                                     if (reset) {
                                         int fd = FindConnection(port, remote);
                                         if (fd >= 0) {
                                             // Closed with no linger the socket sends a reset; an
                                             // unconnected socket takes its descriptor, so the
                                             // server's own shutdown and close touch that one.
                                             linger l{1, 0};
                                             setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                                             int spare = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                                             if (spare >= 0) {
                                                 dup2(spare, fd);
                                                 close(spare);
                                             }
                                         }
                                     }
                                     return false;
                                 });
        return;
    }
    case Fault::Stall: return _server.Stall()(req, res);
    case Fault::StallAfterHead: return _server.StallAfter(*body, half)(req, res);
    case Fault::Trickle: {
        HttpTestServer::TrickleOptions o;
        o.chunkSize = std::max<size_t>(body->size() / 8, 1);
        o.delay = std::chrono::milliseconds(10);
        return _server.Trickle(*body, o)(req, res);
    }
    case Fault::NotFoundHtml:
    case Fault::ServerErrorHtml:
        res.status = fault == Fault::NotFoundHtml ? 404 : 500;
        res.set_content(kHtml, "text/html");
        return;
    case Fault::Endless: {
        auto* server = &_server;
        res.set_chunked_content_provider("application/octet-stream", [server](size_t, httplib::DataSink& sink) {
            static const std::string block(16 * 1024, 'x');
            if (server->Stopping()) return false;
            return sink.write(block.data(), block.size());
        });
        return;
    }
    case Fault::WrongBytes: {
        std::string wrong = *body;
        for (auto& c : wrong) c = static_cast<char>(c ^ 0x5A);
        res.set_content(wrong, "application/octet-stream");
        return;
    }
    case Fault::Longer:
        res.set_content(*body + std::string(4096, 'z'), "application/octet-stream");
        return;
    case Fault::Redirect: return _server.Redirect(file.redirectTo)(req, res);
    case Fault::Gated: return _server.Gated(*body, file.gateChunk, file.gate)(req, res);
    case Fault::RangeAs200:
        // With the status set, cpp-httplib still cuts the body to the asked range: a server that
        // answers a Range request with a 200 and only the rest of the file.
        res.status = 200;
        res.set_content(*body, "application/octet-stream");
        return;
    }
}

}  // namespace KeloTest
