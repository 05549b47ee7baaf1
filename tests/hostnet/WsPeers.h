#pragma once
// WebSocket peers on 127.0.0.1 ephemeral ports for the tests and the bench: Debian's
// python3-websockets running a small echo script (a server no one here wrote), and a Beast
// server of our own that injects faults. Both stop when destroyed; the Python one also exits by
// itself after two minutes.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HostnetTest {

class PythonEchoPeer {
public:
    // Empty when /usr/bin/python3 cannot import websockets (the reason is in Why()).
    static std::unique_ptr<PythonEchoPeer> Start();
    // The same echo over TLS (wss://localhost:PORT/echo), with a self-signed certificate for
    // localhost and 127.0.0.1 made at start by the openssl command line tool; CaFile() trusts it.
    static std::unique_ptr<PythonEchoPeer> StartTls();
    static const std::string& Why();
    ~PythonEchoPeer();
    int Port() const { return _port; }
    std::string Uri() const {
        return (_tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(_port) + "/echo";
    }
    std::string CaFile() const { return _dir + "/cert.pem"; }

private:
    static std::unique_ptr<PythonEchoPeer> Launch(bool tls);
    pid_t _pid = -1;
    int _port = 0;
    bool _tls = false;
    std::string _dir;
};

// Writes dir/cert.pem and dir/key.pem: a self-signed certificate for localhost and 127.0.0.1.
bool MakeSelfSignedCertificate(const std::string& dir);

class FaultServer {
public:
    enum class Mode {
        Echo,            // every message back, same kind
        Fragmented,      // every message back in 100-byte frames
        PingStorm,       // 500 pings first, then echo
        CloseMidMessage, // on the first message: half a message, then the TCP connection drops
        Oversize,        // on the first message: a message of 16 MiB + 1 byte
        CloseAfterEcho,  // echo one message, then a normal close from the server
        Silent,          // TCP accepted, never an answer
        MuteAfterOpen,   // the opening handshake answered, then nothing: no pong, no data
    };
    explicit FaultServer(Mode mode);
    ~FaultServer();
    int Port() const { return _port; }
    std::string Uri() const { return "ws://127.0.0.1:" + std::to_string(_port) + "/"; }
    int Accepted() const { return _accepted.load(); }
    int PingsReceived() const { return _pings.load(); }

private:
    void AcceptLoop();
    void Serve(int fd);

    Mode _mode;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _accepted{0};
    std::atomic<int> _pings{0};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<int> _clients;
    std::vector<std::thread> _threads;
};

// A wss:// echo server with a self-signed certificate for localhost and 127.0.0.1, made at start
// by the openssl command line tool; CaFile() is the certificate to trust it.
class TlsEchoServer {
public:
    static std::unique_ptr<TlsEchoServer> Start();  // empty when the certificate could not be made
    ~TlsEchoServer();
    std::string Uri() const { return "wss://localhost:" + std::to_string(_port) + "/"; }
    std::string CaFile() const { return _dir + "/cert.pem"; }

private:
    std::string _dir;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<int> _clients;
    std::vector<std::thread> _threads;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int ClosedPort();

}  // namespace HostnetTest
