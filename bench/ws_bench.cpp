// What the WebSocket class costs over a bare client: echo round trips of 64-byte and 64 KiB
// binary messages through Kelo::WebSocket (the send starts on the calling thread, the echo is
// read on the I/O thread and handed to the main thread) against a bare synchronous Beast client,
// both on the same local Beast echo server, repeated and interleaved in one run. The last line
// holds the time per round trip of each against the other.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "net/WebSocket.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/net/WebSocketConnection.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One thread per connection, synchronous Beast: the same server for both clients.
class EchoServer {
public:
    EchoServer() {
        _listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(_listen, 8);
        socklen_t len = sizeof a;
        getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        _acceptor = std::thread([this] {
            for (;;) {
                int fd = accept(_listen, nullptr, nullptr);
                if (fd < 0) return;
                std::lock_guard lock(_mutex);
                _fds.push_back(fd);
                _threads.emplace_back([fd] { Serve(fd); });
            }
        });
    }
    ~EchoServer() {
        shutdown(_listen, SHUT_RDWR);
        _acceptor.join();
        close(_listen);
        {
            std::lock_guard lock(_mutex);
            for (int fd : _fds) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : _threads) t.join();
    }
    int Port() const { return _port; }

private:
    static void Serve(int fd) {
        asio::io_context io;
        beast::error_code ec;
        tcp::socket s(io);
        s.assign(tcp::v4(), fd, ec);
        s.set_option(tcp::no_delay(true), ec);
        websocket::stream<tcp::socket> ws(std::move(s));
        ws.accept(ec);
        beast::flat_buffer buf;
        while (!ec) {
            ws.read(buf, ec);
            if (ec) break;
            ws.binary(true);
            ws.write(buf.data(), ec);
            buf.clear();
        }
    }
    int _listen = -1, _port = 0;
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<int> _fds;
    std::vector<std::thread> _threads;
};

EchoServer& Server() {
    static EchoServer server;
    return server;
}

void Record(benchmark::State& state, size_t size) {
    state.SetItemsProcessed(state.iterations());  // one item = one round trip
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MiB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * size * 2) / (1024.0 * 1024.0),
                                                     benchmark::Counter::kIsRate);
}

// The main thread as a loop with nothing else to do: it runs what the transport queued for it
// and waits for more while the queue is empty (a busy spin would compete with the I/O thread and
// the server for the machine's cores).
template <class Done>
void PumpUntil(Done done) {
    while (!done())
        if (Engine::MainThreadQueue::Drain() == 0) Engine::MainThreadQueue::Wait(std::chrono::milliseconds(100));
}

void BM_WebSocket(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    auto ws = Kelo::WebSocket::Create("ws://127.0.0.1:" + std::to_string(Server().Port()) + "/");
    bool open = false;
    size_t received = 0, badLength = 0;
    ws->OnOpen([&] { open = true; });
    ws->OnMessage([&](std::shared_ptr<Kelo::WSBuffer> b) {
        ++received;
        if (static_cast<size_t>(b->Len()) != size) ++badLength;
    });
    ws->Connect();
    PumpUntil([&] { return open; });
    std::vector<uint8_t> msg(size, 0x5A);
    for (auto _ : state) {
        size_t before = received;
        ws->Send(msg);  // a copy, as a script's byte array is handed over
        PumpUntil([&] { return received != before; });
    }
    if (badLength) state.SkipWithError("an echo came back with the wrong length");
    Record(state, size);
    bool closed = false;
    ws->OnClose([&](int32_t) { closed = true; });
    ws->Close();
    PumpUntil([&] { return closed; });
}

// The transport alone, without the script-facing class (no lock, no WSBuffer): where the cost
// between the two figures above sits.
void BM_Transport(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    auto uri = Engine::WebSocketConnection::ParseUri("ws://127.0.0.1:" + std::to_string(Server().Port()) + "/");
    Engine::WebSocketConnection conn(uri.Value(), {});
    bool open = false, failed = false;
    size_t received = 0, badLength = 0;
    Engine::WebSocketConnection::Events events;
    events.onMessage = [&](Engine::WebSocketConnection::Message& m) {
        ++received;
        if (m.bytes.size() != size) ++badLength;
    };
    conn.Connect(std::move(events), [&](std::optional<Engine::WebSocketConnection::Error> e) { (e ? failed : open) = true; });
    PumpUntil([&] { return open || failed; });
    if (failed) {
        state.SkipWithError("the transport did not connect");
        return;
    }
    std::vector<uint8_t> msg(size, 0x5A);
    for (auto _ : state) {
        size_t before = received;
        bool sent = false;  // one send at a time, as the transport requires
        conn.Send(msg, false, [&](auto) { sent = true; });
        PumpUntil([&] { return sent && received != before; });
    }
    if (badLength) state.SkipWithError("an echo came back with the wrong length");
    Record(state, size);
    bool closed = false;
    conn.Close(1000, [&](auto) { closed = true; });
    PumpUntil([&] { return closed; });
}

// The reference: Beast's synchronous client on one thread, same server, same messages (binary,
// masked, each read whole into one buffer), no-delay like the transport.
void BM_BareBeast(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(Server().Port())));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1:" + std::to_string(Server().Port()), "/");
    ws.binary(true);
    std::vector<uint8_t> msg(size, 0x5A);
    beast::flat_buffer buf;
    for (auto _ : state) {
        ws.write(asio::buffer(msg));
        buf.clear();
        ws.read(buf);
        if (buf.size() != size) state.SkipWithError("an echo came back with the wrong length");
    }
    Record(state, size);
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
}

BENCHMARK(BM_WebSocket)->Arg(64)->Arg(64 * 1024)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_Transport)->Arg(64)->Arg(64 * 1024)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_BareBeast)->Arg(64)->Arg(64 * 1024)->MinTime(0.5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Server();  // one server for every run
    // Time per round trip, WebSocket against the bare client: 0.9 of its rate is 1/0.9 = 1.11x its time.
    int code = KeloBench::Run(argc, argv,
                              {{"BM_WebSocket/64", "BM_BareBeast/64", 1 / 0.9},
                               {"BM_WebSocket/65536", "BM_BareBeast/65536", 1 / 0.9}},
                              [] { return std::string("rate = 1 / time ratio; the transport alone is in the BM_Transport rows"); });
    Engine::WebSocketConnection::Shutdown();
    return code;
}
