/*
 * Turns error and exception lines of the engine log into JSON records and posts them to the
 * configured address. InitWithEnv arms it: it subscribes HandleException, queues the records kept
 * in the spool file and starts the first posts. A main-thread line goes straight to Capture, a
 * line from another thread waits in the locked inbox until Update drains it; Capture then drops
 * repeats, builds the record and hands it to SubmitLog. Pump moves records from the queue to the
 * in-flight map and starts one Post routine for each, and a finished Post calls Pump again. Disarm
 * reverses this and spools what was not sent.
 */
#include "log/LogManager.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/ManagerSupport.h"
#include "core/RuntimeRef.h"
#include "platform/engine/Application.h"
#include "platform/lua/LuaError.h"
#include "platform/net/WebRequest.h"

namespace Kelo {

using Engine::Debug;
using Engine::LogType;

namespace {
// The lookup takes its arguments as values, so a quote or newline in them stays data.
constexpr std::string_view kDataCacheChunk =
    "return function(route, path) if DataCache then return DataCache.Get(route, path) end end";

// The cut counts bytes and can fall inside a multi-byte character; JsonString later replaces the
// bytes left over from it.
std::string Clipped(const std::string& text) {
    return text.size() <= LogManager::kMaxTextBytes ? text : text.substr(0, LogManager::kMaxTextBytes);
}

std::string TextForm(const LuaValue& v) {
    if (auto* s = v.ToString()) return *s;
    if (v.IsInteger()) return std::to_string(*v.ToInteger());
    if (v.IsFloat()) {
        char buf[64];
        // At most 14 significant digits, with no trailing zeros: 5.0 becomes "5" and 1234.5 stays
        // "1234.5".
        std::snprintf(buf, sizeof buf, "%.14g", *v.ToNumber());
        return buf;
    }
    if (auto b = v.ToBool()) return *b ? "true" : "false";
    return v.Describe();
}

// Lines that carry a script traceback in their text (the Lua manager's own error lines) give it
// as the record's trace when the engine attached none; the fingerprint stays over the line as
// written. A native backtrace is not used: its addresses differ between call sites and runs, so
// one error would never repeat.
std::string TracebackIn(const std::string& line) {
    const size_t at = line.find("stack traceback:");
    return at == std::string::npos ? std::string() : line.substr(at);
}

// Everything but the spool's one record per line.
bool Spoolable(const std::vector<std::pair<std::string, std::string>>& data) {
    // Only a form with the single field "logStr" can be rebuilt by LoadSpool, which reads one
    // record per line; a raw newline would split the record in two. Records from ToJson pass,
    // since their newlines are escaped.
    return data.size() == 1 && data[0].first == "logStr" && data[0].second.find('\n') == std::string::npos;
}
}  // namespace

void LogManager::Init(Engine::GameObject& parent) { AttachManager(*this, "LogManager", parent); }

void LogManager::Free() {
    DetachManager(*this, "LogManager");
    // The flag is cleared by Disarm, so whichever of Free and OnDestroy comes second does nothing
    // here.
    if (_uploadEnable) Disarm();
}

void LogManager::OnDestroy() {
    if (_uploadEnable) Disarm();
}

void LogManager::InitWithEnv() {
    if (_uploadEnable) return;
    IVeskConfig* config = RuntimeRef::VeskConfig();
    if (!config) return;
    _uploadURL = config->GetS("LogUploadURL");
    if (!config->GetB("DBGLogUpload") || _uploadURL.empty()) return;
    _history.clear();
    _deviceInfo = GetDeviceInfo();
    _game = config->GetS("Project");
    // Must be set before the listener is added, because HandleException compares against it on
    // whatever thread logs.
    _mainThread = std::this_thread::get_id();
    _listener = Engine::Debug::Listener::Bind(this, &LogManager::HandleException);
    Debug::AddListener(_listener);
    _uploadEnable = true;
    LoadSpool();
    Pump();
}

void LogManager::Disarm() {
    // Comes first so that no new line reaches the inbox while it is emptied below, and so that the
    // warnings written further down are not delivered back to this manager.
    Debug::RemoveListener(_listener);  // waits for a line another thread is delivering to us
    _uploadEnable = false;
    std::vector<std::string> unsent;
    // In-flight records are saved along with the queued ones, as their outcome is not known yet.
    // They go first because they left the queue earlier.
    for (auto& [id, p] : _inFlight)
        if (Spoolable(p.data)) unsent.push_back(p.data[0].second);
    for (auto& p : _queue)
        if (Spoolable(p.data)) unsent.push_back(p.data[0].second);
    _inFlight.clear();
    _queue.clear();
    {
        std::lock_guard lock(_inboxMutex);
        _inbox.clear();
        _dropped += _inboxDropped;
        _inboxDropped = 0;
    }
    Spool(unsent);
    if (_dropped) {
        Debug::LogWarning("[LogManager] Dropped " + std::to_string(_dropped) + " log record(s): the upload queue was full");
        _dropped = 0;
    }
}

void LogManager::HandleException(const std::string& logString, const std::string& stackTrace, LogType type) {
    if (type != LogType::Error && type != LogType::Exception) return;
    // The history, queue and scripts are touched only on the main thread, so other threads just
    // leave a copy of the line under the lock. Beyond 256 waiting lines only a count is kept.
    if (std::this_thread::get_id() != _mainThread) {
        std::lock_guard lock(_inboxMutex);
        if (_inbox.size() < kMaxInbox) _inbox.push_back(Line{logString, stackTrace, type});
        else ++_inboxDropped;
        return;
    }
    if (_capturing || !_uploadEnable) return;
    Capture(logString, stackTrace, type);
}

void LogManager::Capture(const std::string& logString, const std::string& stackTrace, LogType) {
    _capturing = true;
    // Clears the flag on every way out of Capture, early returns included. It holds a Ref because
    // the script lookups below may destroy the manager, and the flag must not be written then.
    struct Reset {
        Engine::Ref<LogManager> self;
        ~Reset() {
            if (self) self->_capturing = false;
        }
    } reset{Engine::Ref<LogManager>(this)};

    // Taken over the whole text before clipping, so two long lines that differ only after the cut
    // still count as different.
    std::string fingerprint = GetMd5(logString + stackTrace);
    for (const auto& seen : _history)
        if (seen == fingerprint) return;
    _history.push_back(std::move(fingerprint));
    // Keeps the newest 20: the 21st distinct line pushes out the first, which is captured again if
    // it returns. A repeat does not move its entry forward.
    if (_history.size() > static_cast<size_t>(maxHistoryLength)) _history.pop_front();
    if (_queue.size() >= kMaxQueued) {
        ++_dropped;
        return;
    }

    LogRecord record;
    record.stackTrace = Clipped(stackTrace.empty() ? TracebackIn(logString) : stackTrace);
    record.logError = Clipped(logString);
    record.deviceInfo = _deviceInfo;
    record.game = _game;
    record.version = Engine::Application::version();
    Engine::Ref<LogManager> self(this);
    record.uid = GetUserId();
    if (!self) return;  // the scripts' lookup may destroy anything
    record.serverId = GetServerId();
    if (!self || !_uploadEnable) return;
    // Three retries after the first attempt make four posts at most.
    SubmitLog({{"logStr", ToJson(record)}}, 3);
}

void LogManager::SubmitLog(std::vector<std::pair<std::string, std::string>> data, int retryTime) {
    if (_queue.size() >= kMaxQueued) {
        ++_dropped;
        return;
    }
    _queue.push_back(Pending{std::move(data), retryTime});
    Pump();
}

void LogManager::Pump() {
    while (_uploadEnable && _inFlight.size() < kMaxInFlight && !_queue.empty()) {
        // Ids are not reused, so a routine left over from before a Disarm cannot find a record
        // queued after a later arming.
        const uint64_t id = _nextPost++;
        _inFlight.emplace(id, std::move(_queue.front()));
        _queue.pop_front();
        StartRoutine(Post(id));
    }
}

Engine::Routine LogManager::Post(uint64_t id) {
    for (;;) {
        auto it = _inFlight.find(id);
        if (it == _inFlight.end()) co_return;  // disarmed: the record went to the spool
        auto request = Engine::WebRequest::Post(_uploadURL, it->second.data);
        request->SetTimeout(kPostTimeoutSeconds);
        co_await request->SendWebRequest();
        // Disarm may have emptied the map during the wait, so the iterator from before it cannot
        // be used. A missing entry means the record has been taken care of elsewhere.
        it = _inFlight.find(id);
        if (it == _inFlight.end() || !_uploadEnable) co_return;
        std::string failure;
        if (request->IsHttpError()) failure = "Http Error, code: " + request->Error();
        else if (request->IsNetworkError()) failure = request->Error();
        if (failure.empty()) {
            _inFlight.erase(it);
            Pump();
            co_return;
        }
        Debug::LogWarning("[LogManager] Upload log failed: " + failure);
        it = _inFlight.find(id);  // the warning reached every listener: re-check
        if (it == _inFlight.end() || !_uploadEnable) co_return;
        // The entry stays in the map between attempts and keeps its slot, so a failing record
        // holds back one of the two posts until it succeeds or is given up.
        if (it->second.retries > 0) {
            --it->second.retries;
            continue;
        }
        // Given up for this session; the next start tries again.
        if (Spoolable(it->second.data)) Spool({it->second.data[0].second});
        _inFlight.erase(it);
        Pump();
        co_return;
    }
}

void LogManager::Update() {
    if (!_uploadEnable) return;
    // Draining first also adds the inbox's own drop count, so both kinds of loss appear in the one
    // summary line below. That line is a warning, which HandleException ignores, so it cannot
    // cause another record.
    DrainInbox();
    if (_dropped) {
        Debug::LogWarning("[LogManager] Dropped " + std::to_string(_dropped) + " log record(s): the upload queue was full");
        _dropped = 0;
    }
}

void LogManager::DrainInbox() {
    std::vector<Line> lines;
    {
        std::lock_guard lock(_inboxMutex);
        // Takes the whole batch in one swap and releases the lock before Capture runs scripts, so
        // logging threads do not wait for them.
        lines.swap(_inbox);
        _dropped += _inboxDropped;
        _inboxDropped = 0;
    }
    Engine::Ref<LogManager> self(this);
    for (auto& line : lines) {
        // Checked before each line because the capture of the one before may have destroyed or
        // disarmed the manager.
        if (!self || !_uploadEnable) return;
        Capture(line.text, line.trace, line.type);
    }
}

std::string LogManager::SpoolPath() const {
    return (std::filesystem::path(Engine::Application::persistentDataPath()) / kSpoolFile).string();
}

void LogManager::LoadSpool() {
    const std::string path = SpoolPath();
    std::vector<std::string> records;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        std::string line;
        size_t bytes = 0;
        while (records.size() < kMaxSpoolRecords && std::getline(in, line)) {
            bytes += line.size() + 1;
            if (bytes > kMaxSpoolBytes) break;
            if (!line.empty()) records.push_back(std::move(line));
        }
    }
    std::error_code ec;
    // The file is removed before anything is queued, so a record is not both waiting here and left
    // on disk. What does not fit is written back: with an empty queue and 100 records, 64 are
    // queued and 36 return to the file.
    std::filesystem::remove(path, ec);
    _spooled = 0;
    if (records.empty()) return;
    Debug::Log("[LogManager] Sending " + std::to_string(records.size()) + " log record(s) kept from an earlier run");
    std::vector<std::string> rest;
    for (auto& r : records) {
        if (_queue.size() < kMaxQueued) _queue.push_back(Pending{{{"logStr", std::move(r)}}, 3});
        else rest.push_back(std::move(r));
    }
    Spool(rest);
}

void LogManager::Spool(const std::vector<std::string>& records) {
    if (records.empty()) return;
    const std::string path = SpoolPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    uintmax_t size = std::filesystem::exists(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (ec) size = 0;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    size_t lost = 0;
    for (const auto& r : records) {
        // A refused record does not end the loop, since a shorter one may still fit. With
        // 1,048,500 bytes in the file a record of 100 bytes exceeds the limit of 1,048,576, but
        // one of 60 is written.
        if (!out || _spooled >= kMaxSpoolRecords || size + r.size() + 1 > kMaxSpoolBytes) {
            ++lost;
            continue;
        }
        out << r << '\n';
        size += r.size() + 1;
        ++_spooled;
    }
    // Pushes buffered bytes out now, so that a failed write shows in the stream state tested next.
    out.flush();
    if (!out) Debug::LogWarning("[LogManager] Could not keep unsent log records in " + path);
    if (lost) Debug::LogWarning("[LogManager] Dropped " + std::to_string(lost) + " unsent log record(s): the spool is full");
}

DeviceInfo LogManager::GetDeviceInfo() { return ReadDeviceInfo(); }

std::string LogManager::GetUserId() {
    auto v = GetDataCache("User.getInfo", "i.uId");
    return v ? TextForm(*v) : std::string();
}

int32_t LogManager::GetServerId() { return ServerIdOf(GetDataCache("User.getInfo", "i.sId")); }

int32_t LogManager::ServerIdOf(const std::optional<LuaValue>& value) {
    if (!value) return 0;
    std::optional<int64_t> n = value->ToInteger();
    if (!n) {
        // a numeric text, as a conversion of the value to a number would read it
        if (auto* s = value->ToString()) {
            char* end = nullptr;
            errno = 0;
            const long long parsed = std::strtoll(s->c_str(), &end, 10);
            // The whole text must be a number in range: "12" gives 12, while "12a", an empty text
            // and one that overflows leave n unset and end as 0. The 32-bit check below then turns
            // 3000000000 into 0 as well.
            if (errno == 0 && end != s->c_str() && *end == '\0') n = parsed;
        }
    }
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return 0;
    return static_cast<int32_t>(*n);
}

std::string LogManager::GetMd5(std::string_view content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first, so 0xAF becomes "af" and the 16-byte digest 32 characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::optional<LuaValue> LogManager::GetDataCache(std::string_view route, std::string_view path) {
    ILuaManager* lua = RuntimeRef::LuaManager();
    if (!lua) return std::nullopt;
    try {
        LuaValues chunk = lua->SimpleDoString(kDataCacheChunk, "chunk");
        if (chunk.empty()) return std::nullopt;
        std::shared_ptr<ILuaFunction> get = FunctionOf(chunk[0]);
        if (!get) return std::nullopt;
        LuaValues results = get->Call({LuaValue(std::string(route)), LuaValue(std::string(path))});
        get->Dispose();
        if (results.empty() || results[0].IsNil()) return std::nullopt;
        return results[0];
    } catch (const Engine::Lua::LuaException& e) {
        // Failures are logged as warnings, not errors, and the caller gets no value; a record is
        // then still sent, with an empty uid or server id 0.
        Debug::LogWarning("[LogManager] LuaManager SimpleDoString Exception: " + e.FullText());
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("[LogManager] LuaManager SimpleDoString Exception: ") + e.what());
    }
    return std::nullopt;
}

}  // namespace Kelo
