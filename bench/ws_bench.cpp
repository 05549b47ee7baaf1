// What the WebSocket class costs over the transport it wraps: echo round trips of 64-byte and
// 64 KiB binary messages through Kelo::WebSocket (send queued to the I/O thread, the echo
// handed back to the main thread, which drains its queue in a spin as a frame loop would)
// against a bare synchronous Beast client, both on the same local Beast echo server. Each pair
// runs next to each other in one process; the last line prints WebSocket / bare per size.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

std::map<std::string, double> gRates;  // round trips per second, by benchmark name

void Record(benchmark::State& state, const std::string& name, size_t size) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MiB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * size * 2) / (1024.0 * 1024.0),
                                                     benchmark::Counter::kIsRate);
    (void)name;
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
    while (!open) Engine::MainThreadQueue::Drain();
    std::vector<uint8_t> msg(size, 0x5A);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        size_t before = received;
        ws->Send(msg);
        while (received == before) Engine::MainThreadQueue::Drain();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (badLength) state.SkipWithError("an echo came back with the wrong length");
    gRates["WebSocket/" + std::to_string(size)] = static_cast<double>(state.iterations()) / secs;
    Record(state, "WebSocket", size);
    bool closed = false;
    ws->OnClose([&](int32_t) { closed = true; });
    ws->Close();
    while (!closed) Engine::MainThreadQueue::Drain();
}

void BM_BareBeast(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(Server().Port())));
    ws.handshake("127.0.0.1:" + std::to_string(Server().Port()), "/");
    ws.binary(true);
    std::vector<uint8_t> msg(size, 0x5A);
    beast::flat_buffer buf;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ws.write(asio::buffer(msg));
        buf.clear();
        ws.read(buf);
        if (buf.size() != size) state.SkipWithError("an echo came back with the wrong length");
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gRates["Bare/" + std::to_string(size)] = static_cast<double>(state.iterations()) / secs;
    Record(state, "Bare", size);
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
}

BENCHMARK(BM_WebSocket)->Arg(64)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareBeast)->Arg(64)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_WebSocket)->Arg(64 * 1024)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareBeast)->Arg(64 * 1024)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Engine::WebSocketConnection::Shutdown();
    auto ratio = [](size_t size) {
        auto w = gRates.find("WebSocket/" + std::to_string(size)), b = gRates.find("Bare/" + std::to_string(size));
        return (w == gRates.end() || b == gRates.end() || b->second == 0) ? 0.0 : w->second / b->second;
    };
    std::printf("ws_bench round trips/s: 64 B WebSocket %.0f bare %.0f; 64 KiB WebSocket %.0f bare %.0f\n",
                gRates["WebSocket/64"], gRates["Bare/64"], gRates["WebSocket/65536"], gRates["Bare/65536"]);
    std::printf("ws_bench ratio WebSocket/bare: 64 B %.3f, 64 KiB %.3f (goal >= 0.9)\n", ratio(64), ratio(64 * 1024));
    return 0;
}
