// The runner's low-memory option on the demo's content: a script fills a reserve, the notice
// raised by --low-memory-at empties it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EngineFixture.h"

// Runs the real kelo-host executable as a child process and judges it by the text it prints. The
// script logs a line after filling the reserve, and the order of that line, the host's notice and
// the pool manager's answer is what the test checks. RunHost returns its own failures as text too,
// so they show up in the assertion messages.
extern char** environ;

namespace PoolTest {
namespace {

// kelo-host with `args`, its stdout and stderr in one text; killed after 60 real seconds.
std::string RunHost(const KeloTest::TempDir& dir, std::vector<std::string> args) {
    const std::string out = (dir / "out.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in order. Stderr is copied from stdout after stdout points
    // to the file; the other way round it would keep going to the test's own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string exe = KELO_HOST_EXE;
    std::vector<char*> argv{exe.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "spawn of " + exe + " failed";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // WNOHANG gives 0 while the child still runs, so its exit or a waitpid error ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, so no zombie stays behind.
            waitpid(pid, &status, 0);
            return "kelo-host did not stop within 60 s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PoolHost, TheLowMemoryOptionEmptiesTheReserves) {
    KeloTest::TempDir dir;
    const std::string script = (dir / "fill.lua").string();
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the host starts.
    std::ofstream(script) << R"(
        local pool = Kelo.PoolManager.Instance
        local n = pool:PreCreate(pool:LoadPrefab("Assets/Game/Prefabs/Spinner.prefab"), 3)
        Engine.Debug.Log("[Fill] reserve " .. pool.InactiveGOSize .. " after " .. n)
    )";
    const std::string output = RunHost(dir, {"--frames", "40", "--fps", "0", "--low-memory-at", "30", "--script", script,
                                             "--package", KELO_DEMO_PACKAGE, "--persistent", (dir / "p").string(),
                                             "--data", dir.str()});
    const size_t filled = output.find("[Fill] reserve 3 after 3");
    const size_t notice = output.find("[Host] Low-memory notice before frame 30");
    const size_t released = output.find("[PoolManager] OnLowMemory released 3");
    // npos is the largest size_t, so a missing notice would pass the first comparison below;
    // presence is checked before order.
    ASSERT_NE(filled, std::string::npos) << output;
    ASSERT_NE(notice, std::string::npos) << output;
    ASSERT_NE(released, std::string::npos) << output;
    EXPECT_LT(filled, notice) << output;
    EXPECT_LT(notice, released) << output;
}

}  // namespace
}  // namespace PoolTest
