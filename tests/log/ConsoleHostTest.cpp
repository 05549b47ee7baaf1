// kelo-host --debug-console as a subprocess on the demo: the console and the data panel are in
// the screenshot, and a click replayed through the pointer input presses the panel's Refresh,
// which fills the tree from the script's DataCache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/render/RgbaImage.h"
#include "tests/support/EngineFixture.h"

#ifndef KELO_HOST_EXE
#error "KELO_HOST_EXE must name the built kelo-host"
#endif

namespace {

// What a finished run hands back to the test: the exit code and everything the process wrote to
// stdout and stderr, in one string.
struct HostRun {
    // Stays -1 when the pipe cannot be made or the run hits the deadline, so a check for 0 fails
    // in both cases.
    int exitCode = -1;
    std::string output;
};

// kelo-host with `args`, killed after 60 real seconds so a hang fails instead of blocking.
HostRun RunHost(std::vector<std::string> args) {
    HostRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::string exe = KELO_HOST_EXE;
        // These pointers lead into exe and into the by-value args, which both stay alive until
        // execv replaces the process.
        std::vector<char*> argv{exe.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process by fork.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never report end of file after the
    // child is gone.
    close(fds[1]);
    // With a blocking read a silent child would hold the loop, and neither the exit check nor the
    // deadline would be reached.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool exited = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, size_t(n));
            continue;
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // An exit alone is not enough to stop: output may still sit in the pipe, so the loop goes
        // on until read returns 0.
        if (exited && n == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.output += "\n[test] kelo-host killed after 60 s";
            close(fds[0]);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fds[0]);
    // Death by a signal is mapped the way shells do it, so SIGKILL (9) gives 137 and cannot pass
    // for a normal 0.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Bright pixels (text) inside the data panel's tree area of a 1280x720 shot.
size_t TreeText(const std::string& png) {
    Engine::Render::RgbaImage image;
    std::string error;
    if (!Engine::Render::ReadPng(png, image, error)) {
        ADD_FAILURE() << error;
        return 0;
    }
    size_t lit = 0;
    // The area is 610 by 290 pixels, and a pixel counts once its first channel is above 150.
    for (int y = 110; y < 400; ++y)
        for (int x = 660; x < 1270; ++x)
            if (image.At(x, y)[0] > 150) ++lit;
    return lit;
}

TEST(ConsoleHost, TheConsoleAndTheDataPanelAreInTheScreenshotAndTakeAClick) {
    KeloTest::TempDir dir;
    const auto script = [&](const std::string& name, const std::string& text) {
        std::ofstream((dir / name).string()) << text;
        return (dir / name).string();
    };
    const std::string none = script("none.lua", "-- no data at all\n");
    const std::string data = script("data.lua", R"(DataCache = { _cache_obj = {
  User = { name = "凯洛", tags = { "新手", "vip" } }, Bag = { items = { { id = 1 } } },
  onChange = function() end, ["设置"] = { music = true } } })");
    // The data cache has one entry here and Store has many, so a switch between them shows clearly
    // in the pixel count.
    const std::string store = script("store.lua", R"(DataCache = { _cache_obj = { a = 1 } }
Store = { player = { name = "凯洛", level = 12, tags = { "新手", "vip" } }, bag = { gold = 250, items = { "sword", "potion" } },
  shop = { open = true, discount = 0.5 }, ["设置"] = { music = true, sound = false } })");
    // Runs the host once on the given script, checks the exit code and the screenshot message, and
    // returns the lit pixels. The runs share one persistent folder, as its path does not depend on
    // the shot's name.
    const auto shot = [&](const std::string& name, const std::string& lua, std::vector<std::string> extra) {
        std::vector<std::string> args{"--debug-console", "--script", lua, "--frames", "20",
                                      "--screenshot", (dir / name).string(), "--persistent", (dir / "p").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        HostRun run = RunHost(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("[Host] Screenshot of frame 20 written to"), std::string::npos) << run.output;
        return TreeText((dir / name).string());
    };
    const size_t empty = shot("empty.png", none, {});
    const size_t cache = shot("cache.png", data, {});
    EXPECT_GT(cache, empty + 200) << "the panel shows the data cache the script made after it opened";
    const size_t small = shot("small.png", store, {});
    // Same script as the run before it, with only the click added, so additional text has to come
    // from the click.
    const size_t switched = shot("store.png", store, {"--click", "12:760,41"});  // the panel's switch to Store
    EXPECT_GT(switched, small + 200) << "the click switched the tree to the larger Store";
}

}  // namespace
