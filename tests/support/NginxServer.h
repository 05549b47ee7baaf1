#pragma once
// nginx as the content server a studio would run: started as an ordinary child process with a
// generated configuration on 127.0.0.1 and an ephemeral port, serving one folder; stopped (and
// waited for) by the destructor. Throws std::runtime_error when nginx is missing or never listens.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/EngineFixture.h"

namespace KeloTest {

class NginxServer {
public:
    explicit NginxServer(std::filesystem::path root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return _port; }
    std::string Url(std::string_view path) const;  // "http://127.0.0.1:<port>" + path
    void Stop();
    // One line per request so far: the path, the status and the Range header in quotes
    // ("/cdn/a.pack 206 \"bytes=100-\"").
    std::vector<std::string> AccessLog() const;

    // The nginx program, or empty when it is not installed.
    static std::string Program();

private:
    bool TryStart(int port, std::string& why);

    std::filesystem::path _root;
    std::unique_ptr<TempDir> _work;  // configuration, pid, logs and nginx's temporary folders
    int _port = 0;
    pid_t _pid = -1;
};

}  // namespace KeloTest
