// kelo-serve: the development content server. Serves a kelo-pack --server-out folder over HTTP,
// answers the login-information request from a settings file and collects posted log records.
// Prints "kelo-serve: listening on http://HOST:PORT/" once it accepts connections, one line per
// request after that, and stops on SIGINT or SIGTERM (exit 0). Exit 2 on a bad command line.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <string>
#include <thread>

#include "tools/serve/LogCollector.h"
#include "tools/serve/LoginSettings.h"
#include "tools/serve/ServedFolder.h"

namespace {

using namespace KeloServe;

// 536,870,912 bytes. A file is read whole into memory for each request, so this bounds what one
// request may hold, not what several hold together.
constexpr size_t kMaxServedFileBytes = size_t(512) * 1024 * 1024;
// Request handlers log from the server's worker threads while the stopper thread in main prints
// too; the lock keeps their lines from mixing.
std::mutex g_printMutex;

void PrintLine(const std::string& line) {
    std::lock_guard lock(g_printMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is block-buffered, so without the flush a script waiting for the
    // "listening" line would not see it.
    std::fflush(stdout);
}

// The address the client used to reach us, so answers point back at the same host and port.
std::string SelfUrl(const httplib::Request& req, const std::string& host, int port) {
    std::string authority = req.get_header_value("Host");
    bool plain = !authority.empty() && authority.size() < 256 &&
                 authority.find_first_of("/\\?#@ \t\r\n") == std::string::npos;
    if (!plain) authority = host + ":" + std::to_string(port);
    return "http://" + authority + "/";
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& out) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxServedFileBytes) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.resize(size);
    in.read(out.data(), static_cast<std::streamsize>(size));
    // The size was taken before the read: a file that shrank in between comes up short and fails
    // here, while one that grew is cut at the earlier size.
    return static_cast<size_t>(in.gcount()) == size;
}

const char* ContentTypeOf(const std::filesystem::path& file) {
    // The comparison is case-sensitive, so ".PNG" is sent as plain bytes.
    const std::string ext = file.extension().string();
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

// Returns void so that a handler can answer and leave in one statement, "return Text(...)".
void Text(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder, settingsFile, logRecords, host = "127.0.0.1";
    int port = 8080;
    long rate = 0;
    CLI::App app{"kelo-serve: a development content server for Kelo (static files, login information, log collector)"};
    app.add_option("--folder", folder, "the kelo-pack --server-out folder to serve (holds <target>/version_<v>.txt)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--login", settingsFile, "login settings JSON (apkResVersion, apkBaseVersion, apkResForceUpdate, jumps, ...); "
                   "read again for every login request")
        ->check(CLI::ExistingFile);
    app.add_option("--log-records", logRecords, "append each record posted to /log to this JSON-lines file");
    app.add_option("--host", host, "address to listen on")->capture_default_str();
    app.add_option("--port", port, "port to listen on; 0 picks a free one (printed on the first line)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--rate", rate, "send files at most this many bytes per second (0: at full speed), to watch a download")
        ->check(CLI::NonNegativeNumber);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help as a ParseError too; exit() prints the text and gives 0 for it, and
        // every other code becomes 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    // Signals go to one waiting thread: stopping the server is not safe inside a handler.
    sigset_t stopSignals;
    // New threads inherit the signal mask, so the block has to come before the server's workers
    // and the stopper exist. A thread started earlier would still take SIGINT the default way and
    // end the process without a clean stop.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The constructor throws when the folder does not exist, which is why the option is checked
    // with ExistingDirectory first.
    ServedFolder served(folder);
    std::unique_ptr<LogCollector> collector;
    if (!logRecords.empty()) {
        // Opened before the port is bound, so a record file that cannot be opened ends the start
        // with exit 2 and no "listening" line.
        auto opened = LogCollector::Open(logRecords);
        if (!opened) {
            std::cerr << "kelo-serve: error: " << opened.Error() << '\n';
            return 2;
        }
        collector = std::move(*opened);
    }

    httplib::Server server;
    server.set_payload_max_length(kMaxRecordBytes * 4);  // form encoding can take 3 bytes per byte
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    int boundPort = 0;

    // Shared by the root, "/login" and "/jump/N" routes. The captures are references to main's
    // locals, which outlive the listening; boundPort is still 0 here and gets its value before the
    // first request can arrive.
    auto login = [&](const httplib::Request& req, httplib::Response& res, int hop) {
        if (settingsFile.empty()) return Text(res, 404, "no login settings (--login)");
        const std::string self = SelfUrl(req, host, boundPort);
        // Settings live only for this request, so workers share no parsed copy. A broken edit
        // answers 500 with the reason, and the next request after it is mended works again.
        auto settings = LoginSettings::Read(settingsFile, self);
        if (!settings) return Text(res, 500, settings.Error());
        res.set_content(LoginAnswer(*settings, hop, self, req.get_param_value("pf"), req.get_param_value("gv")),
                        "application/json");
    };
    // The login request is RootURL + "?pf=...": RootURL may end at the root or at "/login".
    for (const char* path : {"/", "/login"})
        server.Get(path, [&](const httplib::Request& req, httplib::Response& res) { login(req, res, 0); });
    // Three digits at most keep stoi from overflowing. A hop at or past "jumps" gets the final
    // answer, so with 2 jumps the chain is "/", "/jump/1", "/jump/2" and ends there.
    server.Get(R"(/jump/(\d{1,3}))", [&](const httplib::Request& req, httplib::Response& res) {
        login(req, res, std::stoi(req.matches[1].str()));
    });
    server.Post("/log", [&](const httplib::Request& req, httplib::Response& res) {
        if (!collector) return Text(res, 404, "no log collector (--log-records)");
        if (!req.has_param("logStr")) return Text(res, 400, "the form has no \"logStr\" field");
        if (auto appended = collector->Append(req.get_param_value("logStr")); !appended)
            return Text(res, 400, appended.Error());
        Text(res, 200, "ok");
    });
    // httplib tries the GET routes in the order they were added, so this catch-all must stay last;
    // placed earlier it would take "/login" and "/jump/1" as file names.
    server.Get(R"(/.+)", [&](const httplib::Request& req, httplib::Response& res) {
        auto file = served.Resolve(req.path);
        // Refused paths and missing files get the same answer, as Resolve does not tell them
        // apart.
        if (!file) return Text(res, 404, "not found");
        std::string body;
        if (!ReadWholeFile(*file, body)) return Text(res, 500, "cannot read the file");
        // Status left unset: the server then answers a Range request with 206 and the slice.
        if (rate <= 0) return res.set_content(std::move(body), ContentTypeOf(*file));
        // The provider runs after this handler has returned, so the body needs an owner that lives
        // as long as the response; a reference to the local string would dangle.
        auto shared = std::make_shared<std::string>(std::move(body));
        // One slice goes out per 100 ms, so a rate of 50000 sends 5000 bytes each time. The
        // minimum of 1 keeps a rate below 10 from dividing down to empty writes that never finish.
        const size_t slice = std::max<size_t>(1, static_cast<size_t>(rate) / 10);
        res.set_content_provider(shared->size(), ContentTypeOf(*file),
                                 [shared, slice](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     return sink.write(shared->data() + offset, std::min(slice, length));
                                 });
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::string line = req.method + " " + req.path;
        // For a posted form params holds the form's fields, so only GET parameters are printed;
        // otherwise each log record would be repeated here.
        if (!req.params.empty() && req.method == "GET") {
            std::string query;
            for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
            line += query;
        }
        // A response sent through a provider has an empty body string, so its length comes from
        // content_length_.
        line += " " + std::to_string(res.status) + " " + std::to_string(res.content_provider_ ? res.content_length_ : res.body.size()) + " bytes";
        if (req.has_header("Range")) line += " range " + req.get_header_value("Range");
        PrintLine(line);
    });

    // Both ways of binding end in one value: the real port, or -1 on failure. It must be set
    // before listening starts, because SelfUrl falls back to it.
    boundPort = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (boundPort <= 0) {
        std::cerr << "kelo-serve: error: cannot listen on " << host << ":" << port << '\n';
        return 1;
    }
    // Waits for a blocked signal as an ordinary thread, so it may lock, print and stop the server,
    // none of which a signal handler may do.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        PrintLine(std::string("kelo-serve: stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        server.stop();
    });
    PrintLine("kelo-serve: serving " + served.Root().string());
    PrintLine("kelo-serve: listening on http://" + host + ":" + std::to_string(boundPort) + "/");
    // Blocks until the stopper calls stop(), which makes it return true.
    bool ok = server.listen_after_bind();
    // listen ended by itself (not through the stopper): wake the stopper so it can be joined.
    if (!ok) {
        std::cerr << "kelo-serve: error: the server stopped unexpectedly\n";
        kill(getpid(), SIGTERM);
    }
    // Needed on both paths: destroying a thread that is still joinable terminates the process.
    stopper.join();
    return ok ? 0 : 1;
}
