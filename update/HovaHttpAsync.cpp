/*
 * Carries one file download from request to final result, with delayed retries and reuse of
 * finished objects. SendWebRequest refuses an unusable hash or starts an attempt; the attempt's
 * end arrives in OnAttemptEnd, which finishes, fails for good or parks the object in a shared
 * retry list that a frame hook drains. A generation counter ties each callback to the attempt that
 * made it, so raising the counter is how an attempt is disowned. Get and Dispose bracket each use,
 * and Dispose decides whether the object may serve again.
 */
#include "update/HovaHttpAsync.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "resources/Utilities.h"
#include "update/DynamicAsyncController.h"

namespace Kelo {

namespace {

// A lower bound: the retry starts in the first EarlyUpdate at or after this delay, so a long frame
// stretches it.
constexpr double kRetryDelaySeconds = 0.2;

// The pool is taken from and given back to on the main thread only; the lock keeps a stray
// worker-side use from corrupting it rather than relying on that rule alone.
std::mutex& PoolMutex() {
    static std::mutex m;
    return m;
}
std::deque<std::shared_ptr<HovaHttpAsync>>& Pool() {
    static std::deque<std::shared_ptr<HovaHttpAsync>> pool;
    return pool;
}

// Objects waiting for their next attempt; walked by one EarlyUpdate hook.
std::vector<std::weak_ptr<HovaHttpAsync>>& Retries() {
    static std::vector<std::weak_ptr<HovaHttpAsync>> retries;
    return retries;
}
// Zero means not registered yet; the first scheduled retry registers the hook, and it then stays.
Engine::FrameHooks::Id g_retryHook = 0;

}  // namespace

// Dispose pushes to the front and this takes from the front, so the object returned last is reused
// first.
std::shared_ptr<HovaHttpAsync> HovaHttpAsync::Get(std::string url, int timeout) {
    {
        std::lock_guard lock(PoolMutex());
        auto& pool = Pool();
        if (!pool.empty()) {
            auto req = std::move(pool.front());
            pool.pop_front();
            req->Init(std::move(url), timeout);
            return req;
        }
    }
    return std::make_shared<HovaHttpAsync>(Token{}, std::move(url), timeout);
}

size_t HovaHttpAsync::PoolSize() {
    std::lock_guard lock(PoolMutex());
    return Pool().size();
}

void HovaHttpAsync::ClearPool() {
    std::lock_guard lock(PoolMutex());
    Pool().clear();
}

HovaHttpAsync::HovaHttpAsync(Token, std::string url, int timeout) { Init(std::move(url), timeout); }

HovaHttpAsync::~HovaHttpAsync() {
    if (_transfer) _transfer->Cancel();
}

void HovaHttpAsync::Init(std::string url, int timeout) {
    _url = std::move(url);
    // Zero or a negative value keeps the time-out a pooled object had in its earlier use.
    if (timeout > 0) _timeout = timeout;
    _reconnect = 3;
    _isHttpError = false;
    _isOver = false;
    _error.clear();
    _transfer.reset();
    _sent = false;
    _attempts = 0;
    _retryAt = -1;
    // An end still queued from the previous use now carries an old number and is ignored.
    ++_generation;
}

void HovaHttpAsync::SendWebRequest(std::string key, std::string path, int64_t fileSize, std::string expectedHash,
                                   std::string placePath) {
    _key = std::move(key);
    _path = std::move(path);
    _placePath = std::move(placePath);
    _expectedSize = fileSize;
    _expectedHash = std::move(expectedHash);
    _sent = true;
    _attempts = 0;
    // Downloaded content is used only after its hash matched: an entry without a usable hash
    // can never be verified, so it is refused rather than fetched unchecked.
    bool usable = !_expectedHash.empty() && _expectedHash.size() <= 64 &&
                  _expectedHash.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!usable) {
        // No hook runs on this path: the caller learns of the refusal from isHttpError() and
        // error().
        ++_generation;
        _isHttpError = true;
        _error = "the entry of '" + _key + "' names no usable hash: '" + _expectedHash + "'";
        Engine::Debug::LogError(fmt::format("[HovaHttpAsync] SendReq Error:{0} , {1} \n{2}", stat(), _url, _error));
        return;
    }
    StartAttempt();
}

void HovaHttpAsync::StartAttempt() {
    ++_generation;
    _retryAt = -1;
    _isOver = false;
    _isHttpError = false;
    _st = Engine::Time::RealtimeSinceStartup();
    _tmpSt = _st;
    _lastStage = 0;
    _mid = std::this_thread::get_id();
    ++_attempts;
    Engine::StreamTransfer::Options options;
    options.url = _url;
    options.path = _path;
    options.placePath = _placePath;
    options.expectedSize = _expectedSize;
    options.expectedSha256 = _expectedHash;
    // A transfer that moves no byte for the time-out ends, whatever its stage: the watchdog only
    // covers the stages before the body, and a stalled body must not hang the run.
    options.stallSeconds = _timeout;
    options.connectSeconds = _timeout;
    // The callback holds only a weak reference, so a pending transfer does not keep a dropped
    // object alive.
    std::weak_ptr<HovaHttpAsync> self = weak_from_this();
    uint64_t generation = _generation;
    _transfer = Engine::StreamTransfer::Start(std::move(options), [self, generation] {
        if (auto live = self.lock()) live->OnAttemptEnd(generation);
    });
}

void HovaHttpAsync::OnAttemptEnd(uint64_t generation) {
    // Drops ends of attempts that were replaced, given up or disposed, since each of those raised
    // the generation.
    if (generation != _generation || !_transfer || !_sent) return;
    auto keep = shared_from_this();  // the hooks may drop every other owner
    auto outcome = _transfer->GetOutcome();
    _mid = _transfer->LastThread();
    if (outcome == Engine::StreamTransfer::Outcome::Done) {
        _isOver = true;
        if (_hooks.Finished) _hooks.Finished();
        return;
    }
    const std::string& why = _transfer->Error();
    // With _reconnect starting at 3, failures one to three lower it to 2, 1 and 0 and schedule a
    // retry; the fourth failure ends here.
    if (_reconnect <= 0) {
        Fail(why);
        return;
    }
    Engine::Debug::LogWarning(fmt::format("[ReqPath]  SendWebRequest  err: {0} _:{1} , \n{2}", stat(), _path, why));
    --_reconnect;
    ScheduleRetry();
}

void HovaHttpAsync::ScheduleRetry() {
    _retryAt = Engine::Time::RealtimeSinceStartup() + kRetryDelaySeconds;
    Retries().push_back(weak_from_this());
    if (!g_retryHook) g_retryHook = Engine::FrameHooks::Add(Engine::FrameStage::EarlyUpdate, [] { RetryTick(); });
}

// Due objects are collected first and started after the walk, so starting one cannot disturb the
// list during erase_if. Entries whose object is gone or whose retry was called off (_retryAt below
// 0) are removed on the way.
void HovaHttpAsync::RetryTick() {
    auto& retries = Retries();
    if (retries.empty()) return;
    double now = Engine::Time::RealtimeSinceStartup();
    std::vector<std::shared_ptr<HovaHttpAsync>> due;
    std::erase_if(retries, [&](const std::weak_ptr<HovaHttpAsync>& w) {
        auto live = w.lock();
        if (!live || live->_retryAt < 0) return true;
        if (live->_retryAt > now) return false;
        due.push_back(std::move(live));
        return true;
    });
    // Checked again because an object can be listed twice after reuse: StartAttempt sets _retryAt
    // to -1, so the second entry does nothing.
    for (auto& req : due)
        if (req->_retryAt >= 0 && req->_sent && !req->isDone()) req->StartAttempt();
}

// The outcome is stored before the hook runs, so the engine already sees isDone() when it is told
// to slow down.
void HovaHttpAsync::Fail(std::string message) {
    _isHttpError = true;
    _error = std::move(message);
    Engine::Debug::LogError(fmt::format("[HovaHttpAsync] SendReq Error:{0} , {1} \n{2}", stat(), _url, _error));
    auto keep = shared_from_this();
    if (_hooks.SlowDown) _hooks.SlowDown(3);
}

void HovaHttpAsync::TimeoutCancel() {
    auto keep = shared_from_this();
    if (_hooks.SlowDown) _hooks.SlowDown(1);
    // The flag lasts across attempts and Init does not clear it, so time-outs in two different
    // attempts count as first and second.
    bool again = _timeoutError;
    _timeoutError = true;
    if (!_transfer) return;
    if (again) {
        // Given up: the cancelled attempt's end must not start another one.
        ++_generation;
        _retryAt = -1;
        _isHttpError = true;
        _error = "timed out twice waiting for " + _url;
        _transfer->Cancel();
        return;
    }
    _transfer->Cancel();
}

void HovaHttpAsync::Dispose() {
    auto keep = shared_from_this();
    // Cleared first, so nothing that happens during disposal calls back into the engine.
    _hooks = {};
    _retryAt = -1;
    bool running = _transfer && !_transfer->Finished();
    if (running) _transfer->Cancel();
    ++_generation;
    if (running || _timeoutError) {
        _transfer.reset();
        return;
    }
    _transfer.reset();
    _sent = false;
    std::lock_guard lock(PoolMutex());
    auto& pool = Pool();
    // A second Dispose also gets this far; without the search the object would be pooled twice and
    // handed to two callers.
    if (std::find(pool.begin(), pool.end(), keep) == pool.end()) pool.push_front(keep);
}

int64_t HovaHttpAsync::ReadSize() const { return _transfer ? _transfer->Received() : 0; }

int64_t HovaHttpAsync::FileSize() const { return _transfer ? _transfer->Length() : _expectedSize; }

// Reading the stage also stamps the time of a change, so tmpSt() is only as exact as the calls to
// this are frequent.
int HovaHttpAsync::stat() const {
    if (!_transfer) return 0;
    int stage = static_cast<int>(_transfer->GetStage());
    if (stage != _lastStage) {
        _lastStage = stage;
        _tmpSt = Engine::Time::RealtimeSinceStartup();
    }
    return stage;
}

std::thread::id HovaHttpAsync::MId() const { return _transfer ? _transfer->LastThread() : _mid; }

float HovaHttpAsync::downloadProgress() const {
    int64_t size = FileSize();
    return size > 0 ? static_cast<float>(static_cast<double>(ReadSize()) / static_cast<double>(size)) : 0.0f;
}

// With 512 of 2048 bytes read the progress prints as 0.25; an unknown size prints -1.00, unlike
// downloadProgress(), which gives 0.
std::string HovaHttpAsync::ToString() const {
    int64_t size = FileSize();
    double progress = size > 0 ? static_cast<double>(ReadSize()) / static_cast<double>(size) : -1.0;
    auto since = std::chrono::microseconds(static_cast<int64_t>((Engine::Time::RealtimeSinceStartup() - _st) * 1e6));
    return fmt::format("(s:{0},p:{1:.2f},st:{2}, {3},{4})", Utilities::GetFileSize(_expectedSize), progress, stat(),
                       DynamicAsyncController::FormatTime(since), _reconnect);
}

}  // namespace Kelo
