// nginx on 127.0.0.1 serves 2,000 files of 1-64 KiB and 20 of 8 MiB (random bytes, generated
// here). The download engine fetches them into an empty folder (every file hash-checked), and in
// the same run `curl --parallel --parallel-max 20` fetches the same list; the rounds interleave.
// Each engine round runs in a child process so its peak memory is its own. The last line holds
// both times, their ratio (engine / curl) and the engine's peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "platform/engine/Application.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "platform/net/StreamTransfer.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/NginxServer.h"
#include "update/DynamicAsyncController.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// `rel` serves twice: appended to the base URL when fetching, and joined to the target folder when
// the result is checked.
struct File {
    std::string rel;
    std::string hash;
    int64_t size;
};

// Keeps the first 16 bytes of the SHA-256 digest as 32 lowercase hex digits, high half of each
// byte first: the byte 0xA7 becomes "a7".
std::string Hash32(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < 16; ++i) {
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 0xF];
    }
    return out;
}

// Writes the files under `root` and returns their list, small ones first and large ones last; main
// takes the large set off the end, so this order matters. The seed is fixed, so repeated runs of
// one build serve the same bytes.
std::vector<File> Generate(const fs::path& root, int small, int large) {
    std::mt19937_64 rng(20261224);
    std::vector<File> files;
    auto write = [&](const std::string& rel, size_t size) {
        std::string bytes(size, '\0');
        // Fills eight bytes per random number; the min cuts the last copy short. With a size of
        // 1027, the step at i = 1024 copies only 3 bytes.
        for (size_t i = 0; i < size; i += 8) {
            uint64_t v = rng();
            std::memcpy(bytes.data() + i, &v, std::min<size_t>(8, size - i));
        }
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        files.push_back({rel, Hash32(bytes), static_cast<int64_t>(size)});
    };
    std::uniform_int_distribution<size_t> smallSize(1024, 64 * 1024);
    // i % 40 spreads the files over 40 folders: number 41 becomes s/1/f41.bytes, and 2,000 files
    // make 50 per folder.
    for (int i = 0; i < small; ++i) write("s/" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bytes", smallSize(rng));
    for (int i = 0; i < large; ++i) write("l/big" + std::to_string(i) + ".bytes", 8 * 1024 * 1024);
    return files;
}

// Runs in a child: the engine fetches every file into `target`; writes seconds to `out`.
int EngineRound(const std::vector<File>& files, const std::string& base, const fs::path& target, int out) {
    KeloTest::ResetEngine();
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
    Engine::Application::SetPersistentDataPath(target.string());
    std::vector<Kelo::ResourceInfoPtr> entries;
    for (const auto& f : files) {
        // Entries go through the text form "path|hash|size". One that does not parse ends the
        // child with 2, which RunEngine reports as a failed round.
        auto parsed = Kelo::ResourceInfo::Parse(f.rel + "|" + f.hash + "|" + std::to_string(f.size));
        if (!parsed) {
            std::fprintf(stderr, "bad entry %s: %s\n", f.rel.c_str(), parsed.Error().c_str());
            return 2;
        }
        entries.push_back(std::make_shared<Kelo::ResourceInfo>(*parsed));
    }
    int64_t total = 0;
    for (const auto& f : files) total += f.size;
    // An error sets only `done`, success sets both. After the loop, `done` without `ok` is a
    // reported error, and neither means the deadline passed.
    bool done = false, ok = false;
    std::string error;
    Kelo::DynamicAsyncController::ErrorEvent onError;
    onError.Add(Kelo::DynamicAsyncController::ErrorEvent::Handler([&](const std::string& m) { done = true; error = m; }));
    Kelo::DynamicAsyncController::SuccessEvent onSuccess;
    onSuccess.Add(Kelo::DynamicAsyncController::SuccessEvent::Handler([&] { done = ok = true; }));
    auto& engine = Kelo::DynamicAsyncController::Instance();
    // Parsing the entries stays outside the measured time; handing them to the engine is inside
    // it.
    auto start = Clock::now();
    engine.Append(entries, base, total, onError, {}, onSuccess, false);
    Engine::StartRoutine(engine, engine.StartUpdate(std::nullopt));
    auto deadline = start + std::chrono::seconds(300);
    while (!done && Clock::now() < deadline) Engine::Frame();  // an uncapped headless frame loop
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "engine run failed: %s\n", done ? error.c_str() : "timed out");
        return 1;
    }
    // The time is sent before the shutdown, which is therefore not measured.
    if (write(out, &seconds, sizeof seconds) != sizeof seconds) return 3;
    Engine::StreamTransfer::Shutdown();
    return 0;
}

// Negative seconds mark a failed round, so a default-made result already counts as failure.
struct EngineResult {
    double seconds = -1;
    long peakKiB = 0;
};

EngineResult RunEngine(const std::vector<File>& files, const std::string& base, const fs::path& target) {
    // Emptied before each round, so files from the previous one cannot spare the engine any work.
    fs::remove_all(target);
    fs::create_directories(target);
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // _exit skips the exit handlers and static destructors inherited from the parent, and does
        // not flush a copy of the parent's buffered output.
        _exit(EngineRound(files, base, target, fds[1]));
    }
    // With the parent's write end closed, a child that dies without writing gives end of file
    // here; left open, the read would block forever.
    close(fds[1]);
    EngineResult r;
    double seconds = -1;
    if (read(fds[0], &seconds, sizeof seconds) == sizeof seconds) r.seconds = seconds;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps this child and reports its usage alone, so earlier rounds do not raise the
    // figure. Linux gives ru_maxrss in KiB.
    wait4(pid, &status, 0, &usage);
    r.peakKiB = usage.ru_maxrss;
    // A child that sent its time and then failed, during the shutdown for instance, still counts
    // as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.seconds = -1;
    return r;
}

// Passes curl one url/output pair per file through a config file, written before the clock starts.
// The time includes starting the shell and curl; any non-zero exit gives -1.
double RunCurl(const std::vector<File>& files, const std::string& base, const fs::path& target, const fs::path& config) {
    fs::remove_all(target);
    fs::create_directories(target);
    {
        // The inner scope closes the stream, so the whole list is on disk before curl reads it.
        std::ofstream cfg(config);
        for (const auto& f : files) cfg << "url = \"" << base << f.rel << "\"\noutput = \"" << (target / f.rel).string() << "\"\n";
    }
    std::string command = "curl --parallel --parallel-max 20 --create-dirs --fail -s -K '" + config.string() + "'";
    auto start = Clock::now();
    int rc = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return rc == 0 ? seconds : -1;
}

// Compares sizes only, not contents. A missing file makes file_size return its error value, which
// matches no real size.
bool Verify(const std::vector<File>& files, const fs::path& target) {
    for (const auto& f : files) {
        std::error_code ec;
        if (static_cast<int64_t>(fs::file_size(target / f.rel, ec)) != f.size || ec) {
            std::fprintf(stderr, "missing or short: %s\n", f.rel.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A count below 1, or text atoi reads as 0, still gives one round.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Declared before the server, so it is destroyed after it.
    KeloTest::TempDir work;
    fs::path served = work.path() / "www";
    std::printf("generating 2000 files of 1-64 KiB and 20 of 8 MiB...\n");
    auto files = Generate(served / "cdn", 2000, 20);
    int64_t total = 0;
    for (const auto& f : files) total += f.size;
    KeloTest::NginxServer nginx(served);
    std::string base = nginx.Url("/cdn/");
    std::vector<double> engineTimes, curlTimes;
    long peak = 0;
    for (int i = 0; i < rounds; ++i) {
        auto e = RunEngine(files, base, work.path() / "engine");
        if (e.seconds < 0 || !Verify(files, work.path() / "engine")) {
            std::fprintf(stderr, "engine round %d failed\n", i + 1);
            return 1;
        }
        double c = RunCurl(files, base, work.path() / "curl", work.path() / "curl.cfg");
        if (c < 0 || !Verify(files, work.path() / "curl")) {
            std::fprintf(stderr, "curl round %d failed\n", i + 1);
            return 1;
        }
        engineTimes.push_back(e.seconds);
        curlTimes.push_back(c);
        peak = std::max(peak, e.peakKiB);
        std::printf("round %d: engine %.3f s (peak %ld KiB), curl %.3f s\n", i + 1, e.seconds, e.peakKiB, c);
    }
    // The large files alone: peak memory must not follow the 8 MiB file size.
    std::vector<File> large(files.end() - 20, files.end());
    // A fresh child gives this run its own peak, which is printed separately and not merged into
    // `peak`.
    auto e = RunEngine(large, base, work.path() / "engine");
    std::printf("engine, the 20 files of 8 MiB alone: %.3f s, peak %ld KiB\n", e.seconds, e.peakKiB);
    std::sort(engineTimes.begin(), engineTimes.end());
    std::sort(curlTimes.begin(), curlTimes.end());
    // The middle of the sorted times: index 1 of 3, or the upper middle, index 2, of 4. Each list
    // is sorted by itself, so the ratio compares two medians, not one round's pair.
    double em = engineTimes[engineTimes.size() / 2], cm = curlTimes[curlTimes.size() / 2];
    std::printf("%zu files, %.1f MiB, median of %d: engine %.3f s, curl %.3f s, ratio %.2f, engine peak memory %.1f MiB\n",
                files.size(), static_cast<double>(total) / (1024 * 1024), rounds, em, cm, em / cm,
                static_cast<double>(peak) / 1024);
    return 0;
}
