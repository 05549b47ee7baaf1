#pragma once
// Content versions built by the real content builder from a small tree written at test time.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/updater/UpdaterTestSupport.h"

extern char** environ;

namespace UpdaterTest {

inline const std::string kSecurity = "game/secure";

// Runs kelo-pack; its exit status.
inline int RunPack(const std::vector<std::string>& args) {
    std::vector<std::string> all{KELO_UPDATER_PACK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small content tree: text bundles, an enciphered one, and optionally a large bundle of
// incompressible text (`bigBytes` of it, seeded by `seed`).
inline void WriteSources(const fs::path& root, const std::string& hello, const std::string& secret, size_t bigBytes = 0,
                         unsigned seed = 1) {
    WriteText(root / "rules.json", R"({"TargetName": "windows", "IgnoreExtensions": [".meta"]})");
    WriteText(root / "Assets/Game/Text/hello.txt", hello);
    WriteText(root / "Assets/Game/Text/notes.txt", "notes stay");
    WriteText(root / "Assets/Game/Title/title.txt", "Welcome");
    WriteText(root / "Assets/Game/Secure/secret.txt", secret);
    if (bigBytes > 0) {
        std::string big;
        big.reserve(bigBytes);
        uint64_t x = seed * 0x9E3779B97F4A7C15ull;
        while (big.size() < bigBytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            big += static_cast<char>(' ' + (x % 94));
        }
        WriteText(root / "Assets/Game/Big/blob.txt", big);
    }
}

// Builds `source` as `version` into `out` (the packaged content folder's parent) and, when
// given, into the content server's folder.
inline int Pack(const fs::path& source, const fs::path& out, const std::string& version, const fs::path& serverOut = {}) {
    std::vector<std::string> args{"--source", source.string(), "--rules", (source / "rules.json").string(), "--out",
                                  out.string(), "--version", version, "--security", kSecurity,
                                  "--key", KELO_UPDATER_BUNDLE_KEY, "--quiet"};
    if (!serverOut.empty()) {
        args.push_back("--server-out");
        args.push_back(serverOut.string());
    }
    return RunPack(args);
}

}  // namespace UpdaterTest
