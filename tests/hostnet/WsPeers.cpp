#include "tests/hostnet/WsPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace HostnetTest {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Echoes every message; "text please" gets a text answer, "empty please" an empty one,
// "fragments please" a message sent in three frames, "close please" a normal close.
constexpr const char* kEchoScript = R"PY(
import asyncio, sys
import websockets

async def echo(ws, path=None):
    async for m in ws:
        if m == b"text please":
            await ws.send("h\u00e9llo")
        elif m == b"empty please":
            await ws.send(b"")
        elif m == b"fragments please":
            await ws.send([b"one ", b"two ", b"three"])
        elif m == b"close please":
            await ws.close()
        else:
            await ws.send(m)

async def main():
    tls = None
    if len(sys.argv) > 2:
        import ssl
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(sys.argv[1], sys.argv[2])
    async with websockets.serve(echo, "127.0.0.1", 0, max_size=None, ping_interval=None, ssl=tls) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(120)

asyncio.run(main())
)PY";

// Holds the text of a failed Launch. A later success does not clear it, so it means something only
// right after a null result.
std::string gWhy;

}  // namespace

const std::string& PythonEchoPeer::Why() { return gWhy; }

std::unique_ptr<PythonEchoPeer> PythonEchoPeer::Start() { return Launch(false); }
std::unique_ptr<PythonEchoPeer> PythonEchoPeer::StartTls() { return Launch(true); }

// Both TLS peers load the key without a passphrase, hence -nodes. The alternative names cover the
// host name and the IP, so a client can verify either form. The folder goes into the shell command
// unquoted and must be a plain path, like the mkdtemp names passed here.
bool MakeSelfSignedCertificate(const std::string& dir) {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + dir +
                      "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::unique_ptr<PythonEchoPeer> PythonEchoPeer::Launch(bool tls) {
    if (access("/usr/bin/python3", X_OK) != 0) {
        gWhy = "/usr/bin/python3 is missing";
        return nullptr;
    }
    if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0) {
        gWhy = "/usr/bin/python3 cannot import websockets (scripts/setup.sh installs python3-websockets)";
        return nullptr;
    }
    // Created before any resource exists, so each later early return runs the destructor, which
    // removes the folder and stops the child if there is one.
    auto peer = std::unique_ptr<PythonEchoPeer>(new PythonEchoPeer());
    char tmpl[] = "/tmp/kelo-wspeer-XXXXXX";
    if (!mkdtemp(tmpl)) {
        gWhy = "no temporary folder";
        return nullptr;
    }
    peer->_dir = tmpl;
    peer->_tls = tls;
    std::string script = peer->_dir + "/echo.py";
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the child opens it.
    std::ofstream(script) << kEchoScript;
    if (tls && !MakeSelfSignedCertificate(peer->_dir)) {
        gWhy = "the openssl command could not make a certificate";
        return nullptr;
    }
    std::string cert = peer->_dir + "/cert.pem", key = peer->_dir + "/key.pem";
    // The script picks its own port and prints it, and this pipe carries that line back.
    int out[2];
    if (pipe(out) != 0) return nullptr;
    pid_t pid = fork();
    if (pid == 0) {
        // From here the child's standard output is the pipe. With both paths passed, sys.argv has
        // three entries and the script turns TLS on; with the script alone it has one and stays
        // plain.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (tls) execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(), static_cast<char*>(nullptr));
        else execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // The parent must drop its write end, or fgets would wait forever when the child dies without
    // printing. A failed fork also ends up as end of file here, and its pid of -1 keeps the
    // destructor from signalling anything.
    close(out[1]);
    peer->_pid = pid;
    FILE* f = fdopen(out[0], "r");
    char line[32] = {};
    if (!f || !fgets(line, sizeof line, f)) {
        gWhy = "the echo script printed no port";
        if (f) fclose(f);
        return nullptr;
    }
    fclose(f);
    // A line such as "54321\n" gives 54321, since atoi stops at the newline. Text that is not a
    // number gives 0 and is rejected below.
    peer->_port = std::atoi(line);
    if (peer->_port <= 0) {
        gWhy = std::string("the echo script printed \"") + line + "\"";
        return nullptr;
    }
    return peer;
}

PythonEchoPeer::~PythonEchoPeer() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        // Reaps the child so no zombie remains, and makes sure it is gone before its folder is
        // deleted.
        waitpid(_pid, nullptr, 0);
    }
    if (!_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
}

namespace {

// The zeroed address asks for port 0, so bind chooses a free one and getsockname reports it. Once
// listen returns, clients can connect and wait in the backlog before accept is called.
int ListenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 16);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

std::unique_ptr<TlsEchoServer> TlsEchoServer::Start() {
    auto server = std::unique_ptr<TlsEchoServer>(new TlsEchoServer());
    char tmpl[] = "/tmp/kelo-wss-XXXXXX";
    if (!mkdtemp(tmpl)) return nullptr;
    server->_dir = tmpl;
    if (!MakeSelfSignedCertificate(server->_dir)) return nullptr;
    server->_listen = ListenLoopback(server->_port);
    // The raw pointer stays valid when the unique_ptr is moved, and the destructor joins the
    // threads before the object goes away.
    TlsEchoServer* self = server.get();
    server->_acceptor = std::thread([self] {
        // Shared with each connection thread, because those can outlive the acceptor's own scope.
        auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        ctx->use_certificate_chain_file(self->_dir + "/cert.pem");
        ctx->use_private_key_file(self->_dir + "/key.pem", asio::ssl::context::pem);
        while (!self->_stop) {
            int fd = accept(self->_listen, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(self->_mutex);
            self->_clients.push_back(fd);
            self->_threads.emplace_back([self, fd, ctx] {
                // Never run: the thread uses only blocking calls, and the context is there because
                // the socket needs one.
                asio::io_context io;
                beast::error_code ec;
                tcp::socket sock(io);
                sock.assign(tcp::v4(), fd, ec);
                websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(sock), *ctx);
                ws.next_layer().handshake(asio::ssl::stream_base::server, ec);
                if (!ec) ws.accept(ec);
                beast::flat_buffer buf;
                while (!ec) {
                    buf.clear();
                    ws.read(buf, ec);
                    ws.text(ws.got_text());  // a binary message goes back binary, not as (invalid) text
                    if (!ec) ws.write(buf.data(), ec);
                }
                std::lock_guard lock2(self->_mutex);
                // The descriptor leaves the list before it is closed, under the same lock, so the
                // destructor cannot shut down a number the system has already reused.
                std::erase(self->_clients, fd);
                beast::get_lowest_layer(ws).close(ec);
            });
        }
    });
    return server;
}

TlsEchoServer::~TlsEchoServer() {
    _stop = true;
    if (_listen >= 0) {
        // Wakes the blocked accept. Once the acceptor is joined, no new client or thread can be
        // added.
        shutdown(_listen, SHUT_RDWR);
        if (_acceptor.joinable()) _acceptor.join();
        close(_listen);
    }
    {
        // The lock is released before the joins, because each ending connection thread needs it to
        // remove its own entry.
        std::lock_guard lock(_mutex);
        for (int fd : _clients) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : _threads) t.join();
    std::error_code ec;
    if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
}

// Binds to obtain a free port but never listens, then releases it, so a connection attempt there
// is refused.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

FaultServer::FaultServer(Mode mode) : _mode(mode) {
    _listen = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(_listen, 16);
    socklen_t len = sizeof a;
    getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
    _port = ntohs(a.sin_port);
    // Started last, when the socket and port it depends on are ready.
    _acceptor = std::thread([this] { AcceptLoop(); });
}

FaultServer::~FaultServer() {
    _stop = true;
    shutdown(_listen, SHUT_RDWR);
    _acceptor.join();
    close(_listen);
    {
        std::lock_guard lock(_mutex);
        for (int fd : _clients) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : _threads) t.join();
}

void FaultServer::AcceptLoop() {
    while (!_stop) {
        int fd = accept(_listen, nullptr, nullptr);
        if (fd < 0) return;
        ++_accepted;
        std::lock_guard lock(_mutex);
        // A connection that arrives during shutdown is dropped here, though already counted. If
        // the stop comes just after this check, the client is in the list and the destructor shuts
        // it down.
        if (_stop) {
            close(fd);
            return;
        }
        _clients.push_back(fd);
        _threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void FaultServer::Serve(int fd) {
    asio::io_context io;
    beast::error_code ec;
    if (_mode == Mode::Silent) {
        char b[256];
        // Swallows the opening request without answering, so the client's handshake stays pending.
        // The loop ends when the client closes or the destructor's shutdown makes recv return 0.
        while (!_stop && recv(fd, b, sizeof b, 0) > 0) {
        }
        std::lock_guard lock(_mutex);
        std::erase(_clients, fd);
        close(fd);
        return;
    }
    tcp::socket sock(io);
    sock.assign(tcp::v4(), fd, ec);
    websocket::stream<tcp::socket> ws(std::move(sock));
    ws.read_message_max(64 * 1024 * 1024);
    // Runs inside ws.read on this thread, so pings are counted only while a read is in progress.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++_pings;
    });
    ws.accept(ec);
    if (_mode == Mode::MuteAfterOpen) {
        char b[256];
        // Reads the raw socket underneath the WebSocket stream after a completed handshake, so
        // pings and close frames are neither counted nor answered.
        while (!ec && !_stop && recv(fd, b, sizeof b, 0) > 0) {
        }
        std::lock_guard lock(_mutex);
        std::erase(_clients, fd);
        ws.next_layer().close(ec);
        return;
    }
    if (_mode == Mode::PingStorm)
        for (int i = 0; i < 500 && !ec; ++i) ws.ping({}, ec);
    beast::flat_buffer buf;
    for (bool first = true; !ec && !_stop; first = false) {
        buf.clear();
        ws.read(buf, ec);
        if (ec) break;
        bool text = ws.got_text();
        ws.text(text);
        auto data = buf.data();
        if (_mode == Mode::Fragmented) {
            std::vector<char> bytes(asio::buffer_size(data));
            asio::buffer_copy(asio::buffer(bytes), data);
            size_t at = 0;
            do {
                // A 250-byte message goes out as frames of 100, 100 and 50, with only the last
                // marked final. The do loop lets an empty message still produce one empty final
                // frame.
                size_t n = std::min<size_t>(100, bytes.size() - at);
                ws.write_some(at + n == bytes.size(), asio::buffer(bytes.data() + at, n), ec);
                at += n;
            } while (!ec && at < bytes.size());
        } else if (_mode == Mode::CloseMidMessage && first) {
            std::vector<char> half(4096, 'h');
            // Sends an unfinished frame and then cuts the TCP connection without a close frame, so
            // the client loses the connection in the middle of a message.
            ws.write_some(false, asio::buffer(half), ec);
            ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
            break;
        } else if (_mode == Mode::Oversize && first) {
            // One byte more than 16 MiB, sent for the first message only; later ones are echoed
            // normally.
            std::vector<char> big(16 * 1024 * 1024 + 1, 'o');
            ws.binary(true);
            ws.write(asio::buffer(big), ec);
        } else {
            ws.write(data, ec);
            // Either a failed close or the inner read loop leaves ec set, so the outer loop ends
            // after a single echo.
            if (_mode == Mode::CloseAfterEcho && !ec) {
                ws.close(websocket::close_code::normal, ec);
                // read until the client's answer ends the handshake
                while (!ec) ws.read(buf, ec);
            }
        }
    }
    std::lock_guard lock(_mutex);
    std::erase(_clients, fd);
    ws.next_layer().close(ec);
}

}  // namespace HostnetTest
