#pragma once
// Sends the application's error lines to a collection server once armed by configuration.
// Capture drops repeats of the 20 most recent lines; uploads never block a frame: records wait
// in a bounded queue with a cap on posts in flight, a full queue drops and counts (one summary
// line per frame), and records still unsent when the manager goes, or refused four times, wait
// in a bounded spool file in the persistent folder for the next start.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/IManager.h"
#include "core/LuaValue.h"
#include "core/SingletonMono.h"
#include "log/LogRecord.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Routine.h"

namespace Kelo {

class LogManager final : public SingletonMono<LogManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.LogManager";
    static constexpr int32_t maxHistoryLength = 20;
    static constexpr size_t kMaxQueued = 64;        // records waiting for a post
    static constexpr size_t kMaxInFlight = 2;       // posts open at once
    static constexpr size_t kMaxInbox = 256;        // lines from other threads waiting for a frame
    static constexpr size_t kMaxSpoolRecords = 100;
    static constexpr size_t kMaxSpoolBytes = size_t{1} << 20;
    static constexpr size_t kMaxTextBytes = 32 * 1024;  // of logError and stackTrace in a record
    static constexpr int kPostTimeoutSeconds = 15;
    static constexpr std::string_view kSpoolFile = "logspool.jsonl";

    void Init(Engine::GameObject& parent) override;
    void Free() override;
    // Arms capture once the configuration is loaded.
    void InitWithEnv();

    // The engine log's subscriber; any thread. Lines from other threads wait for the next frame.
    void HandleException(const std::string& logString, const std::string& stackTrace, Engine::LogType type);
    // Posts the form fields; `retryTime` more attempts after a failure.
    void SubmitLog(std::vector<std::pair<std::string, std::string>> data, int retryTime);

    DeviceInfo GetDeviceInfo();
    std::string GetUserId();
    int32_t GetServerId();
    static std::string GetMd5(std::string_view content);
    // DataCache.Get(route, path) of the game's scripts; none when it is missing or fails. The
    // arguments travel as values, never as source text.
    static std::optional<LuaValue> GetDataCache(std::string_view route, std::string_view path);
    // A value that is an integral number within 32 bits, else 0.
    static int32_t ServerIdOf(const std::optional<LuaValue>& value);

    bool uploadEnable() const { return _uploadEnable; }
    const std::string& uploadURL() const { return _uploadURL; }
    size_t Queued() const { return _queue.size(); }
    size_t InFlight() const { return _inFlight.size(); }
    std::string SpoolPath() const;

    void Update() override;
    void OnDestroy() override;

private:
    struct Pending {
        std::vector<std::pair<std::string, std::string>> data;  // the form; "logStr" holds the record
        int retries = 0;                                         // attempts left after a failure
    };
    void Capture(const std::string& logString, const std::string& stackTrace, Engine::LogType type);
    void Enqueue(std::string logStr);
    void Pump();
    Engine::Routine Post(uint64_t id);
    void Disarm();
    void LoadSpool();
    void Spool(const std::vector<std::string>& records);
    void DrainInbox();

    bool _uploadEnable = false;
    std::string _uploadURL;
    DeviceInfo _deviceInfo;
    std::string _game;
    std::deque<std::string> _history;  // fingerprints, oldest first
    Engine::Debug::Listener _listener;
    bool _capturing = false;           // a line written while capturing is not captured again
    std::deque<Pending> _queue;        // waiting, oldest first; at most kMaxQueued
    std::map<uint64_t, Pending> _inFlight;
    uint64_t _nextPost = 1;
    size_t _dropped = 0;               // since the last summary line
    size_t _spooled = 0;               // records in the spool file
    std::thread::id _mainThread;

    std::mutex _inboxMutex;            // guards _inbox and _inboxDropped
    struct Line { std::string text, trace; Engine::LogType type; };
    std::vector<Line> _inbox;
    size_t _inboxDropped = 0;
};

}  // namespace Kelo
