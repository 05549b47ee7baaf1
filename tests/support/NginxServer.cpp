/*
 * Runs nginx as a child process for one test, serving a folder on a loopback port. The constructor
 * asks the kernel for a free port, writes a configuration into a temporary folder, spawns the
 * program and polls until the port answers, with a new port for each further attempt. _pid is set
 * only once a connection succeeded, so Stop does nothing for a server that never came up;
 * otherwise it ends and reaps the child.
 */
#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace KeloTest {

namespace {

// A port the kernel hands out now; nginx binds it a moment later (retried on a clash).
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose, and getsockname reads the choice back. The socket is closed
    // before returning, since nginx must bind the same port.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::string NginxServer::Program() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

// The root is made absolute because nginx resolves a relative one against its prefix, here the
// temporary folder.
NginxServer::NginxServer(std::filesystem::path root) : _root(std::filesystem::absolute(root)), _work(std::make_unique<TempDir>()) {
    if (Program().empty()) throw std::runtime_error("nginx is not installed (scripts/setup.sh installs nginx-light)");
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = FreePort();
        if (port > 0 && TryStart(port, why)) return;
    }
    throw std::runtime_error("nginx did not start: " + why);
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + std::string(path);
}

bool NginxServer::TryStart(int port, std::string& why) {
    auto dir = _work->path();
    std::filesystem::create_directories(dir / "tmp");
    auto conf = dir / "nginx.conf";
    {
        std::ofstream out(conf);
        auto t = (dir / "tmp").string();
        // The pid file, logs and temporary paths all point into the work folder, so servers
        // running side by side share none of them.
        out << "worker_processes 1;\n"
            << "error_log " << (dir / "error.log").string() << " error;\n"
            << "pid " << (dir / "nginx.pid").string() << ";\n"
            << "events { worker_connections 1024; }\n"
            << "http {\n"
            << "  log_format kelo '$uri $status \"$http_range\"';\n"
            << "  access_log " << (dir / "access.log").string() << " kelo;\n"
            << "  sendfile on;\n"
            << "  keepalive_requests 100000;\n"
            << "  default_type application/octet-stream;\n"
            << "  types { text/plain txt; application/json json; }\n"
            << "  client_body_temp_path " << t << "/body;\n"
            << "  proxy_temp_path " << t << "/proxy;\n"
            << "  fastcgi_temp_path " << t << "/fastcgi;\n"
            << "  uwsgi_temp_path " << t << "/uwsgi;\n"
            << "  scgi_temp_path " << t << "/scgi;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port << ";\n"
            << "    root " << _root.string() << ";\n"
            << "    location / { }\n"
            << "  }\n"
            << "}\n";
    }
    std::string program = Program();
    std::string prefix = dir.string() + "/";
    std::string confText = conf.string();
    // With "daemon off" nginx stays in the foreground as the spawned process; otherwise that
    // process would exit after starting and _pid would not name the server.
    std::vector<std::string> args = {program, "-p", prefix, "-c", confText, "-g", "daemon off;"};
    std::vector<char*> argv;
    // argv holds pointers into args, so args must stay unchanged until the spawn, and the list
    // must end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        why = "cannot run " + program;
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An early exit, for example because the port was taken in the meantime, ends the attempt
        // without the full wait. The child is already reaped here, and the error log becomes the
        // reason.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::ifstream log(dir / "error.log");
            why = std::string(std::istreambuf_iterator<char>(log), {});
            return false;
        }
        if (Accepts(port)) {
            _pid = pid;
            _port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that never listened is killed and waited for, so a further attempt leaves no process
    // or zombie behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    why = "nothing listened on port " + std::to_string(port) + " within 5 s";
    return false;
}

std::vector<std::string> NginxServer::AccessLog() const {
    std::ifstream in(_work->path() / "access.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void NginxServer::Stop() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // nginx gets up to 5 s to end by itself before SIGKILL. _pid is reset after reaping, since
        // the number may then belong to another process and a second Stop must not signal it.
        if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
            _pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
    _pid = -1;
}

}  // namespace KeloTest
