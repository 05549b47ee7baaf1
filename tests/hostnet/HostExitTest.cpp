// The runner quitting while a script's socket is open and its HTTP request is still waiting:
// kelo-host runs as a subprocess against our loopback servers and must exit 0, with no script
// callback after the tear-down began and no crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostnet/WsPeers.h"
#include "tests/support/EngineFixture.h"

#ifndef KELO_HOST_EXE
#error "KELO_HOST_EXE must name the built kelo-host"
#endif

namespace HostnetTest {
namespace {

struct HostRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Killed after 60 real seconds, so a hang fails instead of blocking.
HostRun RunHost(std::vector<std::string> args) {
    HostRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::string exe = KELO_HOST_EXE;
        std::vector<char*> argv{exe.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool exited = false;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (exited && n == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.output += "\n[test] kelo-host killed after 60 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fds[0]);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostExit, QuitsWithAnOpenSocketAndARequestInFlight) {
    FaultServer echo(FaultServer::Mode::Echo);
    FaultServer neverAnswers(FaultServer::Mode::Silent);  // takes the HTTP request and keeps it
    KeloTest::TempDir dir;
    std::string script = (dir / "net.lua").string();
    std::ofstream(script) << R"(
local nm = Kelo.NetworkManager.Instance
local ws = nm:WebSocket(")" << echo.Uri() << R"(")
ws:OnOpen(function() Engine.Debug.Log("[Script] open") ws:Send("hello") end)
ws:OnMessage(function(b) Engine.Debug.Log("[Script] message " .. b.Len) end)
ws:OnClose(function() Engine.Debug.Log("[Script] close callback") end)
ws:OnError(function(code, text) Engine.Debug.Log("[Script] error callback " .. text) end)
ws:Connect()
nm:HTTPGet("http://127.0.0.1:)" << neverAnswers.Port() << R"(/slow",
  function(t) Engine.Debug.Log("[Script] http answered") end,
  function(e) Engine.Debug.Log("[Script] http failed " .. e) end)
)";
    HostRun run = RunHost({"--script", script, "--package", (dir / "package").string(), "--persistent",
                           (dir / "persistent").string(), "--data", dir.str(), "--frames", "60", "--fps", "60"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "[Script] open")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Script] message 5")) << run.output;  // the socket was really in use
    EXPECT_TRUE(Has(run.output, "[NetworkManager] Free")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Host] Stopping after 60 frames")) << run.output;
    for (const char* never : {"[Script] close callback", "[Script] http", "[Script] error callback", "cannot dispose"})
        EXPECT_FALSE(Has(run.output, never)) << never << "\n" << run.output;
    // The boot on an empty package logs its own errors; the tear-down logs none, and no script runs in it.
    size_t stop = run.output.find("[Host] Stopping after");
    ASSERT_NE(stop, std::string::npos) << run.output;
    std::string teardown = run.output.substr(stop);
    for (const char* never : {"\nERROR", "\nEXCEPTION", "\nASSERT", "[Script]"})
        EXPECT_FALSE(Has(teardown, never)) << never << "\n" << teardown;
    EXPECT_GE(neverAnswers.Accepted(), 1);  // the request was in flight, not refused
}

}  // namespace
}  // namespace HostnetTest
