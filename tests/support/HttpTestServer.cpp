/*
 * Runs a local httplib server for one test: a background thread listens and pool threads run the
 * handlers. A request enters Dispatch, is recorded, and goes to the handler of its exact path, to
 * a served folder, or to a 404 answer. Handlers that wait hold a pointer to the server, so they
 * must not outlive it. _mutex covers routes, folders, gates and records; _stopMutex pairs with
 * _stopping, which Stop sets before it wakes the waiters and joins the thread.
 */
#include "tests/support/HttpTestServer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace KeloTest {

namespace {

// The extension is lowered first, so "A.TXT" gives text/plain. The parameter is an unsigned char
// because tolower is undefined for negative values.
std::string ContentTypeFor(const std::filesystem::path& file) {
    auto ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".txt") return "text/plain";
    if (ext == ".json") return "application/json";
    if (ext == ".html") return "text/html";
    return "application/octet-stream";
}

// Relative request paths that could name something outside the served folder.
bool IsSafeRelative(std::string_view rel) {
    if (rel.empty() || rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos) return false;
    if (rel.front() == '/') return false;
    size_t start = 0;
    while (start <= rel.size()) {
        auto end = rel.find('/', start);
        auto part = rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == ".." || part == ".") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

bool IsWithin(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    auto r = root.lexically_normal().string();
    auto c = candidate.lexically_normal().string();
    // The added slash keeps a sibling out: with root "/srv/site", the file "/srv/site2/x" does not
    // start with "/srv/site/".
    if (!r.empty() && r.back() != '/') r += '/';
    return c.starts_with(r);
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string RecordedRequest::Param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

void HttpTestServer::Gate::Release(size_t chunks) {
    {
        std::lock_guard lock(_mutex);
        // Permits add up and are compared with the chunks sent, so a Release made before the
        // request arrives still counts.
        _released += chunks;
    }
    _changed.notify_all();
}

// Half of the size_t range leaves room for the permits already counted; adding the full range to
// them would wrap.
void HttpTestServer::Gate::ReleaseAll() { Release(static_cast<size_t>(-1) / 2); }

size_t HttpTestServer::Gate::ChunksSent() const {
    std::lock_guard lock(_mutex);
    return _sent;
}

HttpTestServer::HttpTestServer() {
    // One request per connection and short read limits: Stop() never waits for an idle client.
    _server.set_keep_alive_max_count(1);
    _server.set_keep_alive_timeout(1);
    _server.set_read_timeout(2, 0);
    _server.set_write_timeout(2, 0);
    // Stalled handlers hold their thread; leave room for the ones that still answer.
    _server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    _server.Get(".*", dispatch);
    _server.Post(".*", dispatch);
    _server.Put(".*", dispatch);
    _server.Patch(".*", dispatch);
    _server.Delete(".*", dispatch);
    _server.Options(".*", dispatch);
    // Binding happens here and not in the thread, so the port is known on return and a failure can
    // still throw from the constructor.
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("HttpTestServer: cannot bind 127.0.0.1 to any port");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // The socket already listens; waiting here only makes Stop() right after construction safe.
    for (int i = 0; i < 2000 && !_server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Stop() {
    {
        // The flag is set under _stopMutex, so a waiter cannot find it false and then miss the
        // notification before it sleeps. Only the first caller passes the exchange.
        std::lock_guard lock(_stopMutex);
        if (_stopping.exchange(true)) return;
    }
    _stopSignal.notify_all();
    std::vector<std::shared_ptr<Gate>> gates;
    {
        std::lock_guard lock(_mutex);
        gates = _gates;
    }
    for (auto& gate : gates) {
        // Gated handlers test _stopping under the gate's mutex, not _stopMutex. Taking that mutex
        // before notifying closes the same gap between their test and their sleep.
        std::lock_guard lock(gate->_mutex);
        gate->_changed.notify_all();
    }
    _server.stop();
    // Joining comes after the wake-ups, because the listening call waits for its pool threads
    // before it returns; a handler still waiting would block the join.
    if (_thread.joinable()) _thread.join();
}

std::string HttpTestServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

std::string HttpTestServer::Url(std::string_view pathAndQuery) const { return BaseUrl() + std::string(pathAndQuery); }

void HttpTestServer::Route(std::string path, Handler handler) {
    std::lock_guard lock(_mutex);
    _routes[std::move(path)] = std::move(handler);
}

void HttpTestServer::ServeFolder(std::string urlPrefix, std::filesystem::path folder) {
    while (urlPrefix.size() > 1 && urlPrefix.back() == '/') urlPrefix.pop_back();
    std::lock_guard lock(_mutex);
    _folders.emplace_back(std::move(urlPrefix), std::filesystem::absolute(folder).lexically_normal());
}

void HttpTestServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) record.query = req.target.substr(q + 1);
    record.body = req.body;
    record.headers = req.headers;
    record.params = req.params;
    Handler handler;
    {
        // The record is stored before the handler runs, so a test can see a request that is still
        // stalled. The handler is copied out and called without the lock, since it may block while
        // other requests need _mutex.
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(record));
        if (auto it = _routes.find(req.path); it != _routes.end()) handler = it->second;
    }
    if (handler) {
        handler(req, res);
        return;
    }
    if (ServeFile(req, res)) return;
    res.status = 404;
    res.set_content("not found: " + req.path, "text/plain");
}

bool HttpTestServer::ServeFile(const httplib::Request& req, httplib::Response& res) {
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    {
        std::lock_guard lock(_mutex);
        folders = _folders;
    }
    // Folders are tried in the order they were added. A missing file moves on to the next folder,
    // while an unfit path ends the search with 403.
    for (const auto& [prefix, root] : folders) {
        std::string_view path = req.path;
        if (prefix != "/") {
            // The prefix must be followed by a slash or nothing: "/cdn" matches "/cdn/a.txt" but
            // not "/cdnx/a.txt", where the character at index 4 is 'x'.
            if (!path.starts_with(prefix) || (path.size() > prefix.size() && path[prefix.size()] != '/')) continue;
            path.remove_prefix(prefix.size());
        }
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        // A request for the bare prefix leaves an empty path, so it is answered with 403 here and
        // not with a listing.
        if (!IsSafeRelative(path)) {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return true;
        }
        auto file = (root / std::filesystem::path(std::string(path))).lexically_normal();
        std::error_code ec;
        if (!IsWithin(root, file) || !std::filesystem::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened has its fail bit set without end of file, so it answers
        // 500 and not an empty body.
        if (!in && !in.eof()) {
            res.status = 500;
            res.set_content("cannot read " + file.string(), "text/plain");
            return true;
        }
        res.status = 200;
        res.set_content(std::move(bytes), ContentTypeFor(file));
        return true;
    }
    return false;
}

void HttpTestServer::WaitForStop() {
    std::unique_lock lock(_stopMutex);
    _stopSignal.wait(lock, [this] { return _stopping.load(); });
}

bool HttpTestServer::Sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(_stopMutex);
    // wait_for returns the predicate's value, true when stopping, so the result is inverted. After
    // Stop a call returns false at once.
    return !_stopSignal.wait_for(lock, d, [this] { return _stopping.load(); });
}

HttpTestServer::Handler HttpTestServer::Text(std::string body, std::string contentType, int status) {
    return [body = std::move(body), contentType = std::move(contentType), status](const httplib::Request&,
                                                                                httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType);
    };
}

HttpTestServer::Handler HttpTestServer::Status(int status, std::string body) {
    return [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        if (!body.empty()) res.set_content(body, "text/plain");
    };
}

HttpTestServer::Handler HttpTestServer::Sequence(std::vector<Handler> steps) {
    if (steps.empty()) throw std::invalid_argument("HttpTestServer::Sequence needs at least one step");
    // The counter is shared because Dispatch copies the handler for each request, and all copies
    // must advance one position. fetch_add gives concurrent requests different indexes. With three
    // steps, the requests run steps 0, 1, 2, 2 and so on.
    auto count = std::make_shared<std::atomic<size_t>>(0);
    return [steps = std::move(steps), count](const httplib::Request& req, httplib::Response& res) {
        size_t i = count->fetch_add(1);
        steps[std::min(i, steps.size() - 1)](req, res);
    };
}

HttpTestServer::Handler HttpTestServer::FailThen(int failures, int status, Handler then) {
    // FailThen(2, 503, then) builds two 503 steps, "injected failure 1" and "injected failure 2",
    // followed by then. With zero failures only then remains.
    std::vector<Handler> steps;
    for (int i = 0; i < failures; ++i) steps.push_back(Status(status, "injected failure " + std::to_string(i + 1)));
    steps.push_back(std::move(then));
    return Sequence(std::move(steps));
}

HttpTestServer::Handler HttpTestServer::Stall() {
    return [this](const httplib::Request&, httplib::Response& res) {
        WaitForStop();
        res.status = 503;
    };
}

HttpTestServer::Handler HttpTestServer::StallAfter(std::string body, size_t headBytes) {
    auto shared = std::make_shared<std::string>(std::move(body));
    headBytes = std::min(headBytes, shared->size());
    return [this, shared, headBytes](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [this, shared, headBytes](size_t offset, size_t, httplib::DataSink& sink) {
                                     // With 100 bytes and headBytes 10, the first call writes 10
                                     // bytes and the next arrives with offset 10 and waits.
                                     // Returning false drops the connection with the body
                                     // unfinished. If headBytes covers the whole body, the
                                     // transfer completes without a stall.
                                     if (offset < headBytes) return sink.write(shared->data() + offset, headBytes - offset);
                                     WaitForStop();
                                     return false;
                                 });
    };
}

HttpTestServer::Handler HttpTestServer::Trickle(std::string body, TrickleOptions options) {
    auto shared = std::make_shared<std::string>(std::move(body));
    // A chunk size of 0 would write nothing and never move the offset.
    options.chunkSize = std::max<size_t>(options.chunkSize, 1);
    return [this, shared, options](const httplib::Request&, httplib::Response& res) {
        auto writeChunk = [this, shared, options](size_t offset, httplib::DataSink& sink) {
            // The first chunk goes out at once: 150 bytes in chunks of 64 become 64, 64 and 22
            // with two delays. A stop during the delay ends the transfer.
            if (offset > 0 && !Sleep(options.delay)) return false;
            size_t n = std::min(options.chunkSize, shared->size() - offset);
            return sink.write(shared->data() + offset, n);
        };
        if (options.announceLength) {
            res.set_content_provider(shared->size(), "application/octet-stream",
                                     [writeChunk](size_t offset, size_t, httplib::DataSink& sink) {
                                         return writeChunk(offset, sink);
                                     });
        } else {
            res.set_chunked_content_provider("application/octet-stream",
                                             [writeChunk, shared](size_t offset, httplib::DataSink& sink) {
                                                 // No length was announced, so done() must send the
                                                 // closing chunk once the offset reaches the size. An
                                                 // empty body ends on the first call.
                                                 if (offset >= shared->size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return writeChunk(offset, sink);
                                             });
        }
    };
}

HttpTestServer::Handler HttpTestServer::Gated(std::string body, size_t chunkSize, std::shared_ptr<Gate> gate) {
    {
        std::lock_guard lock(_mutex);
        // Stop reaches the handlers that wait on this gate through the list.
        _gates.push_back(gate);
    }
    auto shared = std::make_shared<std::string>(std::move(body));
    chunkSize = std::max<size_t>(chunkSize, 1);
    return [this, shared, chunkSize, gate](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            shared->size(), "application/octet-stream",
            [this, shared, chunkSize, gate](size_t offset, size_t, httplib::DataSink& sink) {
                {
                    std::unique_lock lock(gate->_mutex);
                    // Stopping is tested too, otherwise a gate that is never released would block
                    // the join. Requests that share a gate also share its permits, since the
                    // totals are compared.
                    gate->_changed.wait(lock, [&] { return Stopping() || gate->_released > gate->_sent; });
                    if (Stopping()) return false;
                }
                size_t n = std::min(chunkSize, shared->size() - offset);
                // The write runs without the gate's lock, so Release and ChunksSent do not wait
                // for a slow client. The count goes up only after the write succeeds.
                if (!sink.write(shared->data() + offset, n)) return false;
                {
                    std::lock_guard lock(gate->_mutex);
                    ++gate->_sent;
                }
                gate->_changed.notify_all();
                return true;
            });
    };
}

HttpTestServer::Handler HttpTestServer::Redirect(std::string location, int status) {
    return [location = std::move(location), status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(location, status);
    };
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

std::vector<RecordedRequest> HttpTestServer::Requests(std::string_view path) const {
    std::lock_guard lock(_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : _requests)
        if (r.path == path) out.push_back(r);
    return out;
}

size_t HttpTestServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(_mutex);
    return static_cast<size_t>(std::count_if(_requests.begin(), _requests.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

void HttpTestServer::ClearRequests() {
    std::lock_guard lock(_mutex);
    // Only the records go: routes, and the position a Sequence has reached, stay as they are.
    _requests.clear();
}

}  // namespace KeloTest
