// A host process killed with SIGKILL in the middle of a slow download, then run again: the
// update completes, every file matches its entry and no temporary file is left. Killed again
// right after the rename of "version.txt", the next boot runs on the new content.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/updater/PackedContent.h"
#include "update/ResourceUpdaterFiles.h"

namespace UpdaterTest {
namespace {

class Child {
public:
    Child(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (const auto& extra : extraEnv) {
            // an option list the parent already has is extended, any other variable replaced
            const std::string key = extra.substr(0, extra.find('=') + 1);
            auto it = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(key); });
            if (it == env.end()) env.push_back(extra);
            else if (key == "ASAN_OPTIONS=") *it += ":" + extra.substr(key.size());
            else *it = extra;
        }
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, _out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (_pid > 0 && !_reaped) {
            ::kill(_pid, SIGKILL);
            Wait();
        }
    }
    bool Started() const { return _pid > 0; }
    void Kill() { ::kill(_pid, SIGKILL); }
    // The wait status, after at most `seconds`; -1 when it is still running (it is then killed).
    int Wait(double seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t r = ::waitpid(_pid, &status, WNOHANG);
            if (r == _pid) {
                _reaped = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, &status, 0);
        _reaped = true;
        return -1;
    }
    std::string Output() const { return ReadText(_out); }

private:
    KeloTest::TempDir _dir;
    std::string _out = (_dir.path() / "stdout").string();
    pid_t _pid = -1;
    bool _reaped = false;
};

class KillTest : public UpdaterFixture {
protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        WriteSources(work / "v1", "hello from 1.0.0", "vault 1", 600000, 1);
        WriteSources(work / "v2", "hello from 1.1.0", "vault 2", 600000, 2);
        WriteSources(work / "v3", "hello from 1.2.0", "vault 3", 600000, 2);
        ASSERT_EQ(Pack(work / "v1", work / "package", "1.0.0"), 0);
        ASSERT_EQ(Pack(work / "v2", work / "built2", "1.1.0", cdn->path()), 0);
        ASSERT_EQ(Pack(work / "v3", work / "built3", "1.2.0", cdn->path()), 0);
        Engine::Application::SetStreamingAssetsPath((work / "package").string());
    }
    std::vector<std::string> HostArgs(bool engine) const {
        std::vector<std::string> args{KELO_UPDATER_KILL_HOST, "--package", (work / "package").string(), "--persistent",
                                      Persistent().string(), "--root-url", server.Url("/login")};
        if (engine) args.push_back("--engine");
        return args;
    }
    std::string Boot(const std::string& asset) {
        Child boot({KELO_UPDATER_KILL_HOST, "--package", (work / "package").string(), "--persistent", Persistent().string(),
                    "--boot", asset});
        EXPECT_EQ(boot.Wait(), 0);
        return boot.Output();
    }
    // Every entry of the saved list that the package does not hold is in the persistent
    // folder with its size and hash, and nothing temporary is left beside them.
    void ExpectConsistent(const std::string& version) {
        auto saved = Kelo::VersionFile::Load(Persistent("version.txt").string());
        ASSERT_TRUE(saved && *saved);
        EXPECT_EQ((*saved)->lines.front(), version);
        auto packaged = Kelo::VersionFile::Load((work / "package/windows/version.txt").string());
        std::set<std::string> inPackage;
        for (const auto& e : (*packaged)->Entries()) inPackage.insert(e->FullName);
        for (const auto& e : (*saved)->Entries()) {
            if (inPackage.contains(e->FullName)) continue;
            EXPECT_TRUE(Kelo::UpdateFiles::MatchesEntry(Persistent(e->FullName).string(), *e)) << e->FullName;
        }
        for (const auto& name : ListFiles(Persistent())) {
            EXPECT_FALSE(name.ends_with(".part")) << name;
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
            EXPECT_FALSE(name.ends_with(".kelo-staged")) << name;
        }
    }
    std::string BigPath(const fs::path& built) const {
        auto list = Kelo::VersionFile::Load((built / "windows/version.txt").string());
        for (const auto& e : (*list)->Entries())
            if (e->Name == "game/big.pack") return e->FullName;
        return {};
    }

    KeloTest::TempDir workDir;
    fs::path work = workDir.path();
};

TEST_F(KillTest, KilledMidDownloadThenAfterTheCommit) {
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "download engine" : "one file after another");
        for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
        ServeLogin(LoginJson("1.1.0"));
        const std::string big = BigPath(work / "built2");
        ASSERT_FALSE(big.empty());
        const std::string bigBytes = ReadText(cdn->path() / "windows" / big);
        server.Route(CdnPath(big), server.Trickle(bigBytes, {.chunkSize = 4096, .delay = std::chrono::milliseconds(20)}));

        {
            Child host(HostArgs(engine));
            ASSERT_TRUE(host.Started());
            const fs::path part = Persistent(big + ".part");
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::error_code ec;
            while (std::chrono::steady_clock::now() < end && !(fs::exists(part, ec) && fs::file_size(part, ec) > 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(fs::exists(part)) << "the download never started";
            host.Kill();
            int status = host.Wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        EXPECT_FALSE(fs::exists(Persistent("version.txt"))) << "the old list (the package's) stays in force";

        // run again, served at full speed and honouring Range (a 206 lets a leftover resume)
        server.ClearRequests();
        server.Route(CdnPath(big), [bigBytes](const httplib::Request&, httplib::Response& res) {
            res.set_content(bigBytes, "application/octet-stream");
        });
        {
            Child host(HostArgs(engine));
            int status = host.Wait();
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        ExpectConsistent("1.1.0");
        auto again = server.Requests(CdnPath(big));
        ASSERT_FALSE(again.empty());
        // both paths continue the leftover with a Range request
        EXPECT_TRUE(again[0].Header("Range").starts_with("bytes=")) << again[0].Header("Range");
        EXPECT_EQ(again.size(), 1u);
        EXPECT_EQ(Boot("Assets/Game/Text/hello.txt"), "hello from 1.1.0");

        // the next version, killed right after "version.txt" took its place
        ServeLogin(LoginJson("1.2.0"));
        {
            Child host(HostArgs(engine), {"LD_PRELOAD=" KELO_UPDATER_KILL_AFTER_RENAME, "ASAN_OPTIONS=verify_asan_link_order=0"});
            int status = host.Wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << " " << host.Output();
        }
        ExpectConsistent("1.2.0");
        EXPECT_EQ(Boot("Assets/Game/Text/hello.txt"), "hello from 1.2.0");
        EXPECT_EQ(Boot("Assets/Game/Secure/secret.txt"), "vault 3");
    }
}

// A host whose update fails after a leftover was resumed (the Range answered with a 200 and the
// rest, then wrong bytes) reports the error and exits normally: no crash on the way out.
TEST_F(KillTest, FailedRunAfterAResumeExitsWithItsError) {
    for (bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "download engine" : "one file after another");
        for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
        ServeLogin(LoginJson("1.1.0"));
        const std::string big = BigPath(work / "built2");
        ASSERT_FALSE(big.empty());
        const std::string bigBytes = ReadText(cdn->path() / "windows" / big);
        WriteText(Persistent(big + ".part"), bigBytes.substr(0, bigBytes.size() / 2));
        server.Route(CdnPath(big), server.Text(std::string(bigBytes.size(), '!'), "application/octet-stream"));
        Child host(HostArgs(engine));
        ASSERT_TRUE(host.Started());
        int status = host.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_FALSE(fs::exists(Persistent("version.txt")));
        for (const auto& name : ListFiles(Persistent())) EXPECT_FALSE(name.ends_with(".part")) << name;
    }
}

}  // namespace
}  // namespace UpdaterTest
