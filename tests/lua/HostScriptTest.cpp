// The runner's script mode, run as a subprocess against small scripts written at test time:
// success, a Lua error, os.exit, and the API listing and stubs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/FileAddress.h"
#include "tests/support/EngineFixture.h"

#ifndef KELO_HOST_EXE
#error "KELO_HOST_EXE must name the built kelo-host"
#endif

namespace {

// Starts the built host program as a child process and judges it by its exit code and its combined
// output. RunHost does the forking, reading and waiting; the HostScript fixture writes a Lua
// script into a temporary folder and passes it on, while the demo tests run the packaged game
// where one was built. This struct carries the result back, and its exit code stays -1 if the pipe
// could not be made or the program had to be killed.
struct HostRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs kelo-host with `args`; killed after 60 real seconds so a hang fails instead of blocking.
HostRun RunHost(const std::vector<std::string>& args) {
    HostRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        // Both streams go into one pipe, so the messages arrive in a single text in which their
        // order can be checked.
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        // The arguments are copied because execv takes pointers to non-const characters. The
        // copies have to stay alive, and the vector of strings unchanged, until the call.
        std::string exe = KELO_HOST_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output that
        // the child inherited from the test process; 127 is what shells use for a command that
        // could not be run.
        _exit(127);
    }
    // The parent must give up its own writing end, or read would not report the end of the output
    // after the child has gone.
    close(pipeFds[1]);
    // A blocking read on a silent child would keep the loop from ever reaching the deadline check.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool exited = false;
    char buffer[4096];
    for (;;) {
        // A positive count is data, 0 means that all writing ends are closed, and -1 usually means
        // that nothing is there yet.
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // The flag prevents a second wait, because a child that has been collected can no longer
        // be waited for.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // Both conditions are needed: after the child's exit the pipe may still hold output that
        // has not been read.
        if (exited && n == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child so that it does not remain as a zombie. The exit code is
            // left at -1, and the added text tells the reason.
            waitpid(pid, &status, 0);
            run.output += "\n[test] kelo-host killed after 60 s";
            close(pipeFds[0]);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(pipeFds[0]);
    // Follows the shell's convention for a death by signal: an abort, signal 6 on Linux, gives 134
    // and cannot be mistaken for a small exit code of the script.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class HostScript : public ::testing::Test {
protected:
    // A script run with an empty package and throw-away folders.
    HostRun RunScript(const std::string& text, std::vector<std::string> extra = {}) {
        std::string file = (dir / "script.lua").string();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the host starts.
        std::ofstream(file, std::ios::binary) << text;
        std::vector<std::string> args = {"--script", file, "--package", (dir / "package").string(), "--persistent",
                                         (dir / "persistent").string(), "--data", dir.str(), "--fps", "0"};
        // Extra arguments come after the standard ones.
        args.insert(args.end(), extra.begin(), extra.end());
        return RunHost(args);
    }
    KeloTest::TempDir dir;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(HostScript, RunsTheScriptWithTheScriptApiThenQuits) {
    // The asserts run inside the script. One that fails raises a Lua error, which ends the host
    // with code 1, so the check for 0 covers them as well.
    HostRun run = RunScript(R"(
assert(Kelo.LuaManager.Instance ~= nil and Engine.GameObject.Find("AppRoot") ~= nil)
assert(Types.Transform[1] == "Engine.Transform")
Engine.Debug.Log("[Script] ran with " .. Engine.Application.platformName)
)");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "[Script] ran with LinuxPlayer")) << run.output;
    // This line belongs to the shutdown, so the host has taken its managers down in order after
    // the script.
    EXPECT_TRUE(Has(run.output, "[App] Free Managers")) << run.output;
}

TEST_F(HostScript, ALuaErrorPrintsItsTracebackAndFails) {
    // The error is raised on the script's first line, by a function called from the second. The
    // message must name the first line, and the print on the third must not run.
    HostRun run = RunScript("local function deep() error('script broke') end\ndeep()\nprint('not reached')\n");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "[Host] Script failed: ")) << run.output;
    EXPECT_TRUE(Has(run.output, "script.lua:1: script broke")) << run.output;
    EXPECT_TRUE(Has(run.output, "stack traceback:")) << run.output;
    EXPECT_TRUE(Has(run.output, "in local 'deep'")) << run.output;
    EXPECT_FALSE(Has(run.output, "not reached")) << run.output;
}

TEST_F(HostScript, OsExitEndsTheChunkAndQuitsWithItsCode) {
    struct Case {
        const char* call;
        int code;
    };
    // Follows Lua's own rules: a number is the code itself, no argument or true means success, and
    // false means failure.
    for (const Case& c : {Case{"os.exit(7)", 7}, Case{"os.exit()", 0}, Case{"os.exit(true)", 0}, Case{"os.exit(false)", 1}}) {
        SCOPED_TRACE(c.call);
        HostRun run = RunScript(std::string(c.call) + "\nEngine.Debug.Log('[Script] after exit')\n");
        EXPECT_EQ(run.exitCode, c.code) << run.output;
        // The chunk has to stop at the call, although the process lives on for its shutdown.
        EXPECT_FALSE(Has(run.output, "[Script] after exit")) << run.output;
        // Ending the chunk this way must not be reported as an error in the script.
        EXPECT_FALSE(Has(run.output, "[Host] Script failed")) << run.output;
        EXPECT_TRUE(Has(run.output, "[LuaManager] Free")) << run.output;  // the tear-down still ran
    }
}

TEST_F(HostScript, KeepsRunningToAFrameBound) {
    // The script itself finishes at once and leaves a scheduled function behind, given by the
    // names of a global table and its field. The frame bound keeps the host running, so the fifth
    // tick falls well within the 30 frames.
    HostRun run = RunScript(R"(
ticks = 0
Game = { Tick = function() ticks = ticks + 1 if ticks == 5 then Engine.Debug.Log("[Script] five frames") end end }
Kelo.CoroutineManager.Instance:SetLuaSchedule("Game", "Tick")
)",
                            {"--frames", "30"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "[Script] five frames")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Host] Stopping after 30 frames")) << run.output;
}

TEST_F(HostScript, PrintsTheApiAndWritesStubs) {
    // Neither a script nor a package is given: the listing works without them.
    HostRun api = RunHost({"--print-api"});
    EXPECT_EQ(api.exitCode, 0) << api.output;
    EXPECT_TRUE(Has(api.output, "class Engine.GameObject : Engine.Object")) << api.output;
    EXPECT_TRUE(Has(api.output, "class Kelo.CoroutineManager : Engine.Behaviour")) << api.output;
    std::string file = (dir / "kelo.lua").string();
    HostRun stubs = RunHost({"--emit-stubs", file});
    EXPECT_EQ(stubs.exitCode, 0) << stubs.output;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Has(text, "---@class Kelo.TimeManager : Engine.Behaviour")) << text.substr(0, 400);
    // The parent folders do not exist, so the file cannot be written, and the exit code has to say
    // so.
    HostRun bad = RunHost({"--emit-stubs", (dir / "no" / "such" / "folder" / "kelo.lua").string()});
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
}

#ifdef KELO_DEMO_PACKAGE
// The demo game on its packaged content: configuration from its bundle, "Main" and "Init", the
// per-frame schedule, and "Quit" then "Free" at the end, without a warning or an error.
TEST(Demo, RunsEndToEndOnItsPackage) {
    KeloTest::TempDir dir;
    // given relative: the runner makes its folders absolute before they become "file:///" addresses
    std::string package = std::filesystem::relative(KELO_DEMO_PACKAGE).string();
    HostRun run = RunHost({"--frames", "120", "--fps", "0", "--package", package, "--persistent",
                           (dir / "persistent").string(), "--data", dir.str()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Each entry is the fixed beginning of a line or a whole one; where a varying value follows,
    // as after "frame 30: ", the text stops before it.
    const char* inOrder[] = {"[VeskConfig] LoadVeskConfig",
                             "[Demo] Init: settings of kelo-demo from VeskConfig (language 1)",
                             "[Demo] Spawned 3 spinners",
                             "[Demo] Player on the wire: ",
                             "[Demo] Spinner1 awake (spinner, 90 deg/s)",
                             "[Demo] frame 30: ",
                             "[Demo] frame 90: ",
                             "[Demo] Quit at frame 120",
                             "[Demo] Free after ",
                             "[LuaManager] LuaEnv Free"};
    size_t at = 0;
    for (const char* line : inOrder) {
        // Searches from the previous hit onwards, so a line that appears only too early counts as
        // missing.
        size_t found = run.output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << run.output;
        // After a miss the position stays where it was, so the remaining lines are still checked
        // and reported.
        if (found != std::string::npos) at = found;
    }
    // The levels are looked for at the start of a line. The newline put in front of the output
    // makes the very first line count too.
    for (const char* level : {"\nWARN", "\nERROR", "\nEXCEPTION", "\nASSERT"})
        EXPECT_FALSE(Has("\n" + run.output, level)) << run.output;
}
// The demo boots from a package folder whose path an address must escape, presenting Android on
// the desktop, and from a package folder given as a file address.
TEST(Demo, BootsFromAnyPackageFolder) {
    struct Case {
        std::string folder;    // the package folder's name
        std::string platform;
        bool asAddress;        // --package given as a file address
    };
    // Left unescaped in an address, "#" would begin a fragment and "%41" would be read as the
    // letter A. The last name ends in a percent sign with no digits after it and is passed as a
    // ready address, which must not be escaped a second time.
    const Case cases[] = {
        {"pkg with space #1 %41", "linux", false},
        {"android pkg", "android", false},
        {"addressed #%", "linux", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.platform);
        KeloTest::TempDir dir;
        const std::filesystem::path package = dir / c.folder;
        // The name of the content folder follows the presented platform: "android" for Android,
        // and "windows" for the Linux case as well.
        const std::string target = c.platform == "android" ? "android" : "windows";
        std::filesystem::create_directories(package);
        // The same built content serves every case under the folder name it needs.
        std::filesystem::copy(std::filesystem::path(KELO_DEMO_PACKAGE) / "windows", package / target,
                              std::filesystem::copy_options::recursive);
        const std::string given = c.asAddress ? Engine::FileAddressOf(package.string()) : package.string();
        HostRun run = RunHost({"--frames", "40", "--fps", "0", "--platform", c.platform, "--package", given,
                               "--persistent", (dir / "persistent").string(), "--data", dir.str()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "[Demo] Init: settings of kelo-demo from VeskConfig")) << run.output;
        // Warnings are tolerated here, unlike in the other two demo tests.
        for (const char* level : {"\nERROR", "\nEXCEPTION", "\nASSERT"})
            EXPECT_FALSE(Has("\n" + run.output, level)) << run.output;
    }
}
// A frame bound that stops the runner before the manifest has loaded ends cleanly.
TEST(Demo, StopsCleanlyBeforeTheContentLoads) {
    KeloTest::TempDir dir;
    // With a bound of 3 frames the host stops while content is still being loaded.
    HostRun run = RunHost({"--frames", "3", "--fps", "0", "--package", KELO_DEMO_PACKAGE, "--persistent",
                           (dir / "persistent").string(), "--data", dir.str()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "[Host] Stopping after 3 frames")) << run.output;
    // Giving up unfinished loads must not leave even a warning in the output.
    for (const char* level : {"\nWARN", "\nERROR", "\nEXCEPTION", "\nASSERT"})
        EXPECT_FALSE(Has("\n" + run.output, level)) << run.output;
}
#endif
