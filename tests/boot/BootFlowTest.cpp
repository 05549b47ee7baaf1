// The road from the launcher scene to the game's script through a content update, run as real
// host processes against a loopback content server, on content the real builder makes at test
// time from the demo's sources. After each run the persistent data folder is checked: every file
// a list names matches its entry, nothing else of an update is left, and no temporary file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/StreamTransfer.h"
#include "tests/support/EngineFixture.h"
#include "tests/serve/Child.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxServer.h"
#include "update/model/ResourceInfo.h"
#include "update/model/UpdateRollback.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int exitCode = -1;
    bool killed = false;   // SIGKILL, or the time limit
    bool stopped = false;  // SIGTERM
    std::string output;
};

// Runs kelo-host; `stopWhen` sees the output so far and answers a signal to send (SIGTERM: the
// runner stops after the frame and tears down; SIGKILL) or 0. A host still running after 90 real
// seconds is killed and fails the run.
using StopWhen = std::function<int(const std::string&)>;
HostRun RunHost(const std::vector<std::string>& args, const StopWhen& stopWhen = {}) {
    HostRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<std::string> all{KELO_BOOT_HOST_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    char buffer[8192];
    int status = 0;
    for (;;) {
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        const int sig = stopWhen ? stopWhen(run.output) : 0;
        if (sig == SIGTERM && !run.stopped) {
            run.stopped = true;
            kill(pid, SIGTERM);
        } else if (sig == SIGKILL || std::chrono::steady_clock::now() > deadline) {
            run.killed = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int RunPack(std::vector<std::string> all) {
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Pack(const fs::path& source, const fs::path& out, const std::string& version, const fs::path& serverOut = {},
         const fs::path& signKey = {}) {
    std::vector<std::string> all{KELO_BOOT_PACK_EXE, "--source", source.string(), "--rules", KELO_BOOT_DEMO_RULES,
                                 "--out", out.string(), "--version", version, "--quiet"};
    if (!signKey.empty()) {
        all.push_back("--sign-key");
        all.push_back(signKey.string());
    }
    if (!serverOut.empty()) {
        all.push_back("--server-out");
        all.push_back(serverOut.string());
    }
    return RunPack(std::move(all));
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
void AppendText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::app) << text; }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}
std::vector<Kelo::ResourceInfo> Entries(const fs::path& list) {
    std::vector<Kelo::ResourceInfo> out;
    auto lines = Lines(ReadText(list));
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        auto e = Kelo::ResourceInfo::Parse(lines[i]);
        EXPECT_TRUE(e) << list << ":" << i + 1 << " " << lines[i];
        if (e) out.push_back(*e);
    }
    return out;
}
// A file matches its entry: its size and the first 32 hex digits of its SHA-256.
bool Matches(const fs::path& file, const Kelo::ResourceInfo& e) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || static_cast<int64_t>(fs::file_size(file, ec)) != e.Size) return false;
    auto sha = Engine::Sha256OfFile(file.string());
    return sha && sha->substr(0, 32) == e.Hash;
}

// What one version of the demo says when its script runs, and what differs between versions.
struct Edition {
    std::string marker;       // "[Flow] content <marker> running" when its Init runs
    std::string langMark;     // a comment in the English texts (a language pack change)
    size_t blobBytes = 0;     // a large asset of this many incompressible bytes
    std::string extraAt;      // a small text asset at this project path, when given
    enum class InitEnd { Returns, Raises, Hangs } initEnd = InitEnd::Returns;
};

// Who serves the content: the test's own loopback server (which can also play faults), the
// development server kelo-serve (content and login answer), or nginx (content; the login answer
// from the test's server), as a studio would run it.
enum class Served { TestServer, KeloServe, Nginx };
std::string ServedName(const ::testing::TestParamInfo<Served>& info) {
    return info.param == Served::KeloServe ? "KeloServe" : info.param == Served::Nginx ? "Nginx" : "TestServer";
}

class BootFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(KELO_BOOT_DEMO_SOURCE) / "Assets"))
            GTEST_SKIP() << "the demo's staged sources are missing: " << KELO_BOOT_DEMO_SOURCE;
        server.ServeFolder("/cdn", cdn);
    }

    // The demo's sources with the edition's marks; its Init logs the marker and quits the host.
    fs::path Source(const std::string& name, const Edition& e) {
        const fs::path src = dir / ("src-" + name);
        fs::remove_all(src);
        fs::copy(KELO_BOOT_DEMO_SOURCE, src, fs::copy_options::recursive);
        std::string end = "    Engine.Application.Quit(0)\n";
        if (e.initEnd == Edition::InitEnd::Raises) end = "    error(\"[Flow] content " + e.marker + " is broken\")\n";
        if (e.initEnd == Edition::InitEnd::Hangs) end = "    Engine.Debug.Log(\"[Flow] content " + e.marker + " hangs\")\n    while true do end\n";
        AppendText(src / "Assets/ToolGen/GameScripts/Main.lua",
                   "\nFlowInit = FlowInit or Init\nfunction Init()\n    FlowInit()\n"
                   "    Engine.Debug.Log(\"[Flow] content " + e.marker + " running\")\n" + end + "end\n");
        if (!e.langMark.empty()) AppendText(src / "Assets/ToolGen/L10n/en/Cfg/en.lua", "\n-- " + e.langMark + "\n");
        if (e.blobBytes > 0) {
            std::string blob;
            uint64_t x = 0x9E3779B97F4A7C15ull;
            while (blob.size() < e.blobBytes) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                blob += static_cast<char>('!' + (x % 90));
            }
            WriteText(src / "Assets/Game/Data/blob.txt", blob);
        }
        if (!e.extraAt.empty()) WriteText(src / e.extraAt, "extra of " + e.marker);
        return src;
    }
    void Package(const std::string& version, const Edition& e) {
        fs::remove_all(package);
        ASSERT_EQ(Pack(Source("pkg-" + version, e), package, version, {}, signKey), 0);
    }
    void Publish(const std::string& version, const Edition& e) {
        fs::remove_all(dir / ("built-" + version));
        ASSERT_EQ(Pack(Source("srv-" + version, e), dir / ("built-" + version), version, cdn, signKey), 0);
    }
    // Content from kelo-serve or nginx from now on, instead of the test's server.
    void ServeBy(Served by) {
        served = by;
        fs::create_directories(cdn);
        if (by == Served::Nginx) {
            if (KeloTest::NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs it)";
            nginx = std::make_unique<KeloTest::NginxServer>(cdn);
        }
        if (by == Served::KeloServe) {
            WriteText(loginSettings, "{}");
            keloServe = std::make_unique<ServeTest::Child>(
                KELO_BOOT_SERVE_EXE, std::vector<std::string>{"--folder", cdn.string(), "--login", loginSettings.string(), "--port", "0"});
            auto listening = keloServe->WaitForLine("listening on ");
            ASSERT_TRUE(listening) << keloServe->Output();
            keloServeUrl = "http://127.0.0.1:" + std::to_string(ServeTest::PortOf(*listening));
        }
    }
    std::string ContentUrl() const {
        if (served == Served::Nginx) return nginx->Url("");
        if (served == Served::KeloServe) return keloServeUrl;
        return server.Url("/cdn");
    }
    std::string RootUrl() const { return served == Served::KeloServe ? keloServeUrl + "/login" : server.Url("/login"); }
    // What the content server said, for a failure message.
    std::string ServerLog() {
        if (keloServe) return keloServe->Output();
        std::string out;
        if (nginx)
            for (const auto& line : nginx->AccessLog()) out += line + "\n";
        return out;
    }
    // The served file of `e` answers 404 or other bytes of its length until `Restore`.
    void Break(const Kelo::ResourceInfo& e, bool missing) {
        const fs::path file = cdn / "windows" / e.FullName;
        if (served == Served::TestServer) {
            server.Route("/cdn/windows/" + e.FullName,
                         missing ? server.Status(404, "<html>not here</html>")
                                 : server.Text(std::string(static_cast<size_t>(e.Size), 'x'), "application/octet-stream"));
            return;
        }
        if (!brokenBytes.count(e.FullName)) brokenBytes[e.FullName] = ReadText(file);
        if (missing) fs::remove(file);
        else WriteText(file, std::string(static_cast<size_t>(e.Size), 'x'));
    }
    void Restore() {
        for (const auto& [name, bytes] : brokenBytes) WriteText(cdn / "windows" / name, bytes);
        brokenBytes.clear();
    }
    void Login(const std::string& resVersion, const std::string& baseVersion = "1.0.0") {
        if (served == Served::KeloServe) WriteText(loginSettings, LoginJson(resVersion, baseVersion));
        else server.Route("/login", server.Text(LoginJson(resVersion, baseVersion), "application/json"));
    }
    std::string LoginJson(const std::string& resVersion, const std::string& baseVersion = "1.0.0") {
        return R"({"resUrl": ")" + ContentUrl() + R"(", "apkResVersion": ")" + resVersion +
               R"(", "apkBaseVersion": ")" + baseVersion + R"(", "apkUrl": ")" + server.Url("/store") + R"(", "frontWhite": 1})";
    }
    // The server's entry of the first file whose path holds `part`.
    Kelo::ResourceInfo ServerEntry(const std::string& version, const std::string& part) {
        for (const auto& e : Entries(cdn / "windows" / ("version_" + version + ".txt")))
            if (Has(e.FullName, part)) return e;
        ADD_FAILURE() << "no entry with " << part;
        return {};
    }
    // Bounded by the frame count; a run that never ends by itself is stopped by `stopWhen`.
    HostRun Run(const std::string& answers, long frames = 100000000, const std::vector<std::string>& extra = {},
                const StopWhen& stopWhen = {}) {
        std::vector<std::string> args{"--package", package.string(), "--persistent", persistent.string(), "--data",
                                      dir.str(), "--fps", "0", "--frames", std::to_string(frames), "--answer", answers,
                                      "--config", "RootURL=" + RootUrl()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunHost(args, stopWhen);
    }

    // The persistent data folder after a run: no temporary file; every file "version.txt" and
    // "lang.txt" name matches its entry (or, not downloaded, the package's copy does); any other
    // content file is a verified file of `pending` (a failed update keeps what it fetched).
    void ExpectConsistent(const std::string& pendingVersion = {}) {
        SCOPED_TRACE("persistent folder check");
        const fs::path pkg = package / "windows";
        std::set<std::string> named;
        auto check = [&](const fs::path& list) {
            if (!fs::exists(list)) return;
            for (const auto& e : Entries(list)) {
                named.insert(e.FullName);
                const fs::path here = persistent / e.FullName;
                if (fs::exists(here)) EXPECT_TRUE(Matches(here, e)) << here;
                else EXPECT_TRUE(Matches(pkg / e.FullName, e)) << e.FullName << " is neither downloaded nor packaged";
            }
        };
        check(persistent / "version.txt");
        check(persistent / "lang.txt");
        std::vector<Kelo::ResourceInfo> pending;
        if (!pendingVersion.empty()) pending = Entries(cdn / "windows" / ("version_" + pendingVersion + ".txt"));
        if (!fs::exists(persistent)) return;
        for (const auto& f : fs::recursive_directory_iterator(persistent)) {
            if (!f.is_regular_file()) continue;
            const std::string rel = fs::relative(f.path(), persistent).generic_string();
            const std::string name = f.path().filename().string();
            for (const char* temp : {".part", ".tmp", ".kelo-staged", ".staged"})
                EXPECT_FALSE(name.size() >= std::strlen(temp) && name.ends_with(temp)) << "temporary file left: " << rel;
            if (rel == "version.txt" || rel == "version.txt.sig" || rel == "lang.txt" || rel == "prefs.json" || name.starts_with(".")) continue;
            if (named.count(rel)) continue;
            bool verifiedPending = false;
            for (const auto& e : pending)
                if (e.FullName == rel) verifiedPending = Matches(f.path(), e);
            EXPECT_TRUE(verifiedPending) << "file no list names: " << rel;
        }
    }
    std::string SavedVersion(const char* file = "version.txt") {
        auto lines = Lines(ReadText(persistent / file));
        return lines.empty() ? std::string() : lines[0];
    }
    static void ExpectNoErrorLines(const HostRun& run) {
        for (const char* level : {"\nERROR", "\nEXCEPTION", "\nASSERT"}) EXPECT_FALSE(Has("\n" + run.output, level)) << run.output;
    }

    KeloTest::TempDir dir;
    fs::path package = dir / "package";
    fs::path persistent = dir / "persistent";
    fs::path cdn = dir / "cdn";
    KeloTest::HttpTestServer server;
    Served served = Served::TestServer;
    std::unique_ptr<KeloTest::NginxServer> nginx;
    std::unique_ptr<ServeTest::Child> keloServe;
    std::string keloServeUrl;
    fs::path loginSettings = dir / "login-settings.json";
    std::map<std::string, std::string> brokenBytes;
    fs::path signKey;  // lists packed from now on are signed with it, when set
};

// The flows a studio's own servers must carry as well as the test's server.
class BootFlowServed : public BootFlow, public ::testing::WithParamInterface<Served> {
protected:
    void SetUp() override {
        BootFlow::SetUp();
        if (!IsSkipped()) ServeBy(GetParam());
    }
};

const Edition kV1{"1.0.0", "", 0, ""};
const Edition kV2{"1.1.0", "english 2", 0, ""};

// v1 to v2: the question, the download of the script and language packs, the restart, and the
// new script running; a second start finds nothing to do.
TEST_P(BootFlowServed, UpdateRestartsOnTheNewContent) {
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    Login("1.1.0");
    HostRun run = Run("ok");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const char* inOrder[] = {"[Launcher] vesk19 Start", "[Launcher] Show welcome screen", "[Patcher] LoadLanguage :1",
                             "[Patcher] ShowUpdatePanel : ", "[Host] Dialog \"有新版本需要更新(v1.0.0/v1.1.0)，文件大小：",
                             "[LanguageUpdater] StartUpdate : 1.1.0, 1", "[Patcher] Update success", "[Patcher] RestartApp",
                             "[Launcher] vesk19 Start", "[Flow] content 1.1.0 running"};
    size_t at = 0;
    for (const char* line : inOrder) {
        size_t found = run.output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << run.output;
        if (found != std::string::npos) at = found;
    }
    EXPECT_FALSE(Has(run.output, "[Flow] content 1.0.0 running")) << run.output;
    EXPECT_TRUE(Has(ServerLog(), "version_1.1.0.txt") || served == Served::TestServer) << ServerLog();
    ExpectNoErrorLines(run);
    EXPECT_EQ(SavedVersion(), "1.1.0");
    EXPECT_EQ(SavedVersion("lang.txt"), "1.1.0");
    const auto en = ServerEntry("1.1.0", "l10n/en/");
    EXPECT_TRUE(Matches(persistent / en.FullName, en));
    EXPECT_TRUE(Has(ReadText(persistent / "lang.txt"), en.ofn)) << ReadText(persistent / "lang.txt");
    ExpectConsistent();

    HostRun again = Run("ok");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(Has(again.output, "[Patcher] ShowUpdatePanel : 0, 0, 0")) << again.output;
    EXPECT_FALSE(Has(again.output, "[Patcher] RestartApp")) << again.output;
    EXPECT_TRUE(Has(again.output, "[Flow] content 1.1.0 running")) << again.output;
    ExpectNoErrorLines(again);
    ExpectConsistent();
}

// v1 to v2 to v3, where v3 drops a bundle of v2 and has its asset under another name: what the
// list in force no longer names is gone after each update.
TEST_P(BootFlowServed, SecondUpdateRemovesAndRenamesFiles) {
    Package("1.0.0", kV1);
    Publish("1.1.0", Edition{"1.1.0", "english 2", 0, "Assets/Game/Extra/notes.txt"});
    Publish("1.2.0", Edition{"1.2.0", "english 3", 0, "Assets/Game/Other/notes.txt"});
    Login("1.1.0");
    HostRun second = Run("ok");
    ASSERT_TRUE(Has(second.output, "[Flow] content 1.1.0 running")) << second.output;
    const auto extra = ServerEntry("1.1.0", "game/extra_");
    EXPECT_TRUE(Matches(persistent / extra.FullName, extra));
    ExpectConsistent();

    Login("1.2.0");
    HostRun third = Run("ok");
    EXPECT_EQ(third.exitCode, 0) << third.output;
    EXPECT_TRUE(Has(third.output, "[Flow] content 1.2.0 running")) << third.output;
    EXPECT_EQ(SavedVersion(), "1.2.0");
    EXPECT_EQ(SavedVersion("lang.txt"), "1.2.0");
    EXPECT_FALSE(fs::exists(persistent / extra.FullName)) << "the dropped bundle stayed";
    const auto other = ServerEntry("1.2.0", "game/other_");
    EXPECT_TRUE(Matches(persistent / other.FullName, other));
    const auto oldEn = ServerEntry("1.1.0", "l10n/en/");
    EXPECT_FALSE(fs::exists(persistent / oldEn.FullName)) << "the replaced language pack stayed";
    ExpectNoErrorLines(third);
    ExpectConsistent();
}

// Cancel in the update dialog: the game runs on the content it has; nothing is fetched.
TEST_F(BootFlow, CancelRunsTheCurrentContent) {
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    Login("1.1.0");
    server.ClearRequests();
    HostRun run = Run("cancel");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "answering Cancel by a click")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Patcher] Update dialog answered : Cancel")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Flow] content 1.0.0 running")) << run.output;
    EXPECT_FALSE(Has(run.output, "[Patcher] RestartApp")) << run.output;
    EXPECT_FALSE(fs::exists(persistent / "version.txt"));
    for (const auto& r : server.Requests()) EXPECT_FALSE(Has(r.path, ".pack")) << r.path;
    ExpectNoErrorLines(run);
    ExpectConsistent();
}

// The login service down at boot: the error dialog; Retry completes the update once the service
// is back, interrupt leaves the launcher waiting on its screen.
TEST_F(BootFlow, ServerDownAtBootThenRetryOrInterrupt) {
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    struct Case {
        const char* answers;
        bool completes;
    };
    for (const Case& c : {Case{"ok", true}, Case{"cancel", false}}) {
        SCOPED_TRACE(c.answers);
        fs::remove_all(persistent);
        server.Route("/login", c.completes ? server.FailThen(2, 503, server.Text(LoginJson("1.1.0"), "application/json"))
                                           : server.Status(503, "down"));
        HostRun run = Run(c.answers, 100000000, {}, [](const std::string& out) {
            return Has(out, "[Patcher] onUpdateError : interrupt update") ? SIGTERM : 0;
        });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "[NativeDialog] Question \"提示\": \"更新出错：")) << run.output;
        if (c.completes) {
            EXPECT_EQ(Count(run.output, "[Patcher] onUpdateError : retry update"), 2u) << run.output;
            EXPECT_TRUE(Has(run.output, "[Flow] content 1.1.0 running")) << run.output;
            EXPECT_EQ(SavedVersion(), "1.1.0");
        } else {
            EXPECT_EQ(Count(run.output, "[Patcher] onUpdateError : interrupt update"), 1u) << run.output;
            EXPECT_FALSE(Has(run.output, "[Flow] content")) << run.output;
            EXPECT_FALSE(Has(run.output, "[Patcher] RestartApp")) << run.output;
            EXPECT_FALSE(fs::exists(persistent / "version.txt"));
        }
        ExpectConsistent();
    }
}

// A file the server answers with 404, or with other bytes of the right length: the update fails,
// the player interrupts, and nothing of the failed version is in force (no saved list, "lang.txt"
// as it was, no temporary file).
TEST_P(BootFlowServed, FailedFileLeavesTheOldContentInForce) {
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    Login("1.1.0");
    const auto scripts = ServerEntry("1.1.0", "game/scripts_");
    struct Case {
        const char* name;
        bool missing;
        const char* why;
    };
    const Case cases[] = {{"404", true, "404"}, {"corrupted", false, "hash mismatch"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent);
        Restore();
        Break(scripts, c.missing);
        HostRun run = Run("ok,cancel", 100000000, {}, [](const std::string& out) {
            return Has(out, "[Patcher] onUpdateError : interrupt update") ? SIGTERM : 0;
        });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "[Patcher] Update resource files failed: ")) << run.output;
        EXPECT_TRUE(Has(run.output, c.why)) << run.output;
        EXPECT_TRUE(Has(run.output, "[Patcher] onUpdateError : interrupt update")) << run.output;
        EXPECT_FALSE(Has(run.output, "[Patcher] RestartApp")) << run.output;
        EXPECT_FALSE(fs::exists(persistent / "version.txt"));
        EXPECT_EQ(SavedVersion("lang.txt"), "1.0.0") << "the failed version's language files were recorded";
        EXPECT_FALSE(fs::exists(persistent / scripts.FullName));
        Restore();
        ExpectConsistent("1.1.0");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, BootFlowServed, ::testing::Values(Served::TestServer, Served::KeloServe, Served::Nginx),
                         ServedName);

// The application below the lowest allowed version: an OK-only dialog, the store address, a
// restart, and the same dialog again; no content is fetched.
TEST_F(BootFlow, ForcedApplicationUpdateCannotBeDeclined) {
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    Login("1.1.0", "2.0.0");
    HostRun run = Run("cancel", 100000000, {}, [](const std::string& out) {
        return Count(out, "answering OK by a click") >= 2 ? SIGTERM : 0;
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GE(Count(run.output, "[Host] Dialog \"游戏已有最新版, 请前往下载\": answering OK by a click"), 2u) << run.output;
    EXPECT_FALSE(Has(run.output, "answering Cancel")) << run.output;  // the only button is OK
    EXPECT_GE(Count(run.output, "更新完成"), 1u) << run.output;
    EXPECT_GE(Count(run.output, "[Patcher] RestartApp"), 1u) << run.output;  // and the dialog again after it
    EXPECT_FALSE(Has(run.output, "[Flow] content")) << run.output;
    EXPECT_FALSE(fs::exists(persistent / "version.txt"));
    ExpectConsistent();
}

// Only a language pack changed: it is fetched, "lang.txt" and the saved list follow, and the
// language comes from the cache after the restart.
TEST_F(BootFlow, LanguageOnlyUpdate) {
    Package("1.0.0", kV1);
    Publish("1.0.1", Edition{"1.0.0", "english 1.0.1", 0, ""});
    Login("1.0.1");
    HostRun run = Run("ok");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto en = ServerEntry("1.0.1", "l10n/en/");
    // besides the language pack only the bundle manifest, which names its hash, changes
    EXPECT_TRUE(Has(run.output, "[ResourceUpdater] diffFile:1; ")) << run.output;
    EXPECT_TRUE(Has(run.output, "[LanguageUpdater] StartUpdate : 1.0.1, 1")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Patcher] RestartApp")) << run.output;
    EXPECT_TRUE(Has(run.output, "[Flow] content 1.0.0 running")) << run.output;
    EXPECT_EQ(SavedVersion("lang.txt"), "1.0.1");
    EXPECT_EQ(SavedVersion(), "1.0.1");
    EXPECT_TRUE(Matches(persistent / en.FullName, en));
    std::vector<std::string> packs;
    for (const auto& f : fs::recursive_directory_iterator(persistent))
        if (f.path().extension() == ".pack") packs.push_back(fs::relative(f.path(), persistent).generic_string());
    EXPECT_EQ(packs.size(), 2u) << "only the manifest and the language pack: " << ::testing::PrintToString(packs);
    ExpectNoErrorLines(run);
    ExpectConsistent();
}

// An application upgrade whose packaged content is newer than the cached content: the package
// wins, and the older server content is not fetched again.
TEST_F(BootFlow, NewerPackagedContentWinsOverTheCache) {
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    Login("1.1.0");
    HostRun first = Run("ok");
    ASSERT_TRUE(Has(first.output, "[Flow] content 1.1.0 running")) << first.output;
    Package("1.2.0", Edition{"1.2.0", "english 1.2.0", 0, ""});
    HostRun upgraded = Run("ok", 100000000, {"--app-version", "1.2.0"});
    EXPECT_EQ(upgraded.exitCode, 0) << upgraded.output;
    EXPECT_TRUE(Has(upgraded.output, "[Flow] content 1.2.0 running")) << upgraded.output;
    EXPECT_FALSE(Has(upgraded.output, "[Patcher] RestartApp")) << upgraded.output;
    EXPECT_TRUE(Has(upgraded.output, "[Patcher] ShowUpdatePanel : 0, 0, 0")) << upgraded.output;
    ExpectNoErrorLines(upgraded);
    ExpectConsistent();
}

// The host killed with SIGKILL in the middle of a large download; the next start finishes the
// update, and the content in force is whole at every point.
TEST_F(BootFlow, KilledDuringTheDownloadThenFinished) {
    Package("1.0.0", kV1);
    Publish("1.1.0", Edition{"1.1.0", "english 2", 3 * 1024 * 1024, ""});
    Login("1.1.0");
    const auto blob = ServerEntry("1.1.0", "game/data");
    const std::string body = ReadText(cdn / "windows" / blob.FullName);
    server.Route("/cdn/windows/" + blob.FullName, server.Trickle(body, {64 * 1024, std::chrono::milliseconds(50), true}));
    const fs::path part = persistent / (blob.FullName + ".part");
    HostRun killed = Run("ok", 100000000, {}, [&](const std::string&) {
        std::error_code ec;
        return fs::exists(part, ec) && fs::file_size(part, ec) > 256 * 1024 ? SIGKILL : 0;
    });
    ASSERT_TRUE(killed.killed) << killed.output;
    EXPECT_FALSE(fs::exists(persistent / "version.txt"));
    EXPECT_FALSE(Has(killed.output, "[Flow] content")) << killed.output;

    server.Route("/cdn/windows/" + blob.FullName, server.Text(body, "application/octet-stream"));
    HostRun finished = Run("ok");
    EXPECT_EQ(finished.exitCode, 0) << finished.output;
    EXPECT_TRUE(Has(finished.output, "[Flow] content 1.1.0 running")) << finished.output;
    EXPECT_EQ(SavedVersion(), "1.1.0");
    EXPECT_TRUE(Matches(persistent / blob.FullName, blob));
    ExpectNoErrorLines(finished);
    ExpectConsistent();
}

// An update whose main script's Init raises, or whose Init never returns on two starts (the host
// killed with SIGKILL in it): the next start goes back to the content before it and says why,
// the bad version is not fetched again while the server offers it, and a later version updates.
TEST_F(BootFlow, UpdateThatDoesNotBootIsGoneBackFrom) {
    struct Case {
        const char* name;
        Edition::InitEnd end;
        int killedStarts;
        const char* why;
    };
    const Case cases[] = {
        {"Init raises", Edition::InitEnd::Raises, 0, "its main script's Init raised: "},
        {"two killed starts", Edition::InitEnd::Hangs, 2, "the host stopped before its main script's Init returned on 2 starts"},
    };
    Package("1.0.0", kV1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent);
        fs::remove_all(cdn);
        Publish("1.1.0", Edition{"1.1.0", "english 2", 0, "Assets/Game/Extra/notes.txt", c.end});
        Login("1.1.0");
        // The update run restarts on 1.1.0, whose Init then fails; each further start runs it again.
        for (int start = 0; start < std::max(1, c.killedStarts); ++start) {
            HostRun bad = Run("ok", 100000000, {}, [&](const std::string& out) {
                if (c.killedStarts > 0) return Has(out, "[Flow] content 1.1.0 hangs") ? SIGKILL : 0;
                return Has(out, "[Flow] content 1.1.0 is broken") ? SIGTERM : 0;
            });
            ASSERT_TRUE(Has(bad.output, "[Flow] content 1.1.0 running")) << bad.output;
            EXPECT_EQ(bad.killed, c.killedStarts > 0) << bad.output;
            EXPECT_EQ(start == 0, Has(bad.output, "[Patcher] RestartApp")) << bad.output;
            EXPECT_EQ(SavedVersion(), "1.1.0");
        }
        const auto extra = ServerEntry("1.1.0", "game/extra_");
        EXPECT_TRUE(Matches(persistent / extra.FullName, extra));

        server.ClearRequests();
        HostRun back = Run("ok");
        EXPECT_EQ(back.exitCode, 0) << back.output;
        EXPECT_TRUE(Has(back.output, std::string("[UpdateRollback] Went back from version 1.1.0 to the packaged content: ") + c.why))
            << back.output;
        EXPECT_TRUE(Has(back.output, "[ResourceUpdater] Version 1.1.0 was gone back from on this device")) << back.output;
        EXPECT_TRUE(Has(back.output, "[Flow] content 1.0.0 running")) << back.output;
        EXPECT_FALSE(Has(back.output, "[Patcher] RestartApp")) << back.output;
        for (const auto& r : server.Requests()) EXPECT_FALSE(Has(r.path, ".pack")) << "fetched again: " << r.path;
        EXPECT_FALSE(fs::exists(persistent / extra.FullName)) << "what only the bad version named stayed";
        EXPECT_EQ(Kelo::UpdateRollback::Read(persistent.string()).bad, std::vector<std::string>{"1.1.0"});
        EXPECT_EQ(SavedVersion("lang.txt"), "1.0.0") << "the bad version's language files are still recorded";
        ExpectConsistent();

        Publish("1.2.0", Edition{"1.2.0", "english 3", 0, ""});
        Login("1.2.0");
        HostRun good = Run("ok");
        EXPECT_EQ(good.exitCode, 0) << good.output;
        EXPECT_TRUE(Has(good.output, "[Patcher] RestartApp")) << good.output;
        EXPECT_TRUE(Has(good.output, "[Flow] content 1.2.0 running")) << good.output;
        EXPECT_TRUE(Has(good.output, "[UpdateRollback] Version 1.2.0 booted")) << good.output;
        EXPECT_EQ(SavedVersion(), "1.2.0");
        ExpectNoErrorLines(good);
        ExpectConsistent();
    }
}

// Signed lists through the real runner and kelo-serve: a good list updates and its signature is
// saved beside it; a list or signature changed on the server is refused before any file is
// fetched, and the saved list and signature stay as they were.
TEST_F(BootFlow, SignedListsFromKeloServe) {
    ServeBy(Served::KeloServe);
    ASSERT_EQ(RunPack({KELO_BOOT_PACK_EXE, "--gen-key", (dir / "keys").string()}), 0);
    signKey = dir / "keys/content.key";
    const std::string publicKey = Lines(ReadText(dir / "keys/content.pub")).at(0);
    const std::vector<std::string> keyArgs{"--content-public-key", publicKey};
    Package("1.0.0", kV1);
    Publish("1.1.0", kV2);
    Login("1.1.0");
    HostRun good = Run("ok", 100000000, keyArgs);
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_TRUE(Has(good.output, "[Flow] content 1.1.0 running")) << good.output;
    EXPECT_EQ(ReadText(persistent / "version.txt.sig"), ReadText(cdn / "windows/version_1.1.0.txt.sig"));
    ExpectNoErrorLines(good);
    ExpectConsistent();

    Publish("1.2.0", Edition{"1.2.0", "english 3", 0, "Assets/Game/Extra/notes.txt"});
    Login("1.2.0");
    const std::string savedList = ReadText(persistent / "version.txt"), savedSig = ReadText(persistent / "version.txt.sig");
    const fs::path list = cdn / "windows/version_1.2.0.txt", sig = cdn / "windows/version_1.2.0.txt.sig";
    const std::string goodList = ReadText(list), goodSig = ReadText(sig);
    struct Case {
        const char* name;
        fs::path file;
        std::string bytes;
    };
    std::string otherList = goodList, otherSig = goodSig;
    otherList[otherList.rfind('|') - 1] = otherList[otherList.rfind('|') - 1] == '0' ? '1' : '0';  // one hash digit
    otherSig[0] = otherSig[0] == '0' ? '1' : '0';
    for (const Case& c : {Case{"tampered list", list, otherList}, Case{"tampered signature", sig, otherSig}}) {
        SCOPED_TRACE(c.name);
        WriteText(list, goodList);
        WriteText(sig, goodSig);
        WriteText(c.file, c.bytes);
        const size_t logBefore = keloServe->Output().size();
        HostRun refused = Run("cancel", 100000000, keyArgs, [](const std::string& out) {
            return Has(out, "[Patcher] onUpdateError : interrupt update") ? SIGTERM : 0;
        });
        EXPECT_EQ(refused.exitCode, 0) << refused.output;
        EXPECT_TRUE(Has(refused.output, "[ResourceUpdater] Remote version file rejected : ")) << refused.output;
        EXPECT_TRUE(Has(refused.output, "[Flow] content") == false) << refused.output;
        const std::string requests = keloServe->Output().substr(logBefore);
        EXPECT_TRUE(Has(requests, "GET /windows/version_1.2.0.txt.sig ")) << requests;
        EXPECT_FALSE(Has(requests, ".pack")) << "a file of the refused list was fetched:\n" << requests;
        EXPECT_EQ(ReadText(persistent / "version.txt"), savedList);
        EXPECT_EQ(ReadText(persistent / "version.txt.sig"), savedSig);
        ExpectConsistent();
    }
}

}  // namespace
