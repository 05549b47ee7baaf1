#pragma once
// One file transfer of the download engine, as the main thread sees it: the body streams on the
// transfer thread (Engine::StreamTransfer) into a temporary file, is checked against its entry's
// size and hash there, and replaces the file only when both match. Failed attempts are retried
// here, 200 ms of engine time apart, three times. Objects are pooled for the process.
//
// Main thread only, apart from what the transfer thread publishes through StreamTransfer; the
// attempt's end reaches this object through MainThreadQueue, so every field below changes on the
// main thread and the retry decision is taken there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/engine/FrameHooks.h"
#include "platform/net/StreamTransfer.h"

namespace Kelo {

class HovaHttpAsync final : public std::enable_shared_from_this<HovaHttpAsync> {
    struct Token {};

public:
    // What the object tells its engine: a final failure (reason 3) and a watchdog cancel
    // (reason 1) ask it to slow down; a verified file runs its completion accounting.
    struct Hooks {
        std::function<void(int reason)> SlowDown;
        std::function<void()> Finished;
    };

    // The first pooled object re-initialised for `url`, or a new one. Main thread.
    static std::shared_ptr<HovaHttpAsync> Get(std::string url, int timeout);
    static size_t PoolSize();
    // Forgets every pooled object (tests, shutdown).
    static void ClearPool();

    HovaHttpAsync(Token, std::string url, int timeout);
    ~HovaHttpAsync();
    HovaHttpAsync(const HovaHttpAsync&) = delete;
    HovaHttpAsync& operator=(const HovaHttpAsync&) = delete;

    // Stores the address; a positive `timeout` becomes the client's time-out in seconds;
    // Reconnect = 3; clears the outcome.
    void Init(std::string url, int timeout);
    void SetHooks(Hooks hooks) { _hooks = std::move(hooks); }
    // Starts the transfer of `url` into `path`. The body must be exactly `fileSize` bytes whose
    // SHA-256 begins with `expectedHash` (the entry's hash, 32 hex digits); anything else is a
    // failed attempt. `key` is the engine's registration key, for messages. A non-empty
    // `placePath` receives the verified body instead of `path` (a file waiting for its commit).
    void SendWebRequest(std::string key, std::string path, int64_t fileSize, std::string expectedHash,
                        std::string placePath = {});
    // The watchdog's cancel: asks the engine to slow down (1), gives up after a second one, and
    // otherwise ends the current attempt, which the retry rule then repeats.
    void TimeoutCancel();
    // Back to the front of the pool once done; a timed-out object is dropped instead. An object
    // still running is cancelled and dropped, so it never serves two transfers.
    void Dispose();

    const std::string& url() const { return _url; }
    const std::string& error() const { return _error; }
    bool isHttpError() const { return _isHttpError; }
    bool isOver() const { return _isOver; }
    bool isDone() const { return _isOver || _isHttpError; }
    int64_t ReadSize() const;
    int64_t FileSize() const;
    int Reconnect() const { return _reconnect; }
    int stat() const;
    double st() const { return _st; }        // engine time the current attempt was sent
    double tmpSt() const { return _tmpSt; }  // engine time of the last stage change seen
    bool timeoutError() const { return _timeoutError; }
    std::thread::id MId() const;
    int Timeout() const { return _timeout; }
    int Attempts() const { return _attempts; }  // attempts started since SendWebRequest
    float downloadProgress() const;
    // "(s:{0},p:{1},st:{2}, {3},{4})": expected size, progress, stage, time since st, Reconnect.
    std::string ToString() const;

private:
    void StartAttempt();
    void OnAttemptEnd(uint64_t generation);
    void ScheduleRetry();
    void Fail(std::string message);
    static void RetryTick();

    std::string _url;
    int _timeout = 0;
    std::string _key;
    std::string _path;
    std::string _placePath;
    int64_t _expectedSize = 0;
    std::string _expectedHash;

    std::shared_ptr<Engine::StreamTransfer> _transfer;  // the current attempt
    uint64_t _generation = 0;  // an attempt's end that arrives after a newer start is ignored
    Hooks _hooks;
    std::string _error;
    bool _isHttpError = false;
    bool _isOver = false;
    bool _sent = false;
    int _reconnect = 3;
    int _attempts = 0;
    double _st = 0;
    mutable double _tmpSt = 0;
    mutable int _lastStage = 0;
    double _retryAt = -1;  // engine time of the pending retry; negative when none
    bool _timeoutError = false;
    std::thread::id _mid;
};

}  // namespace Kelo
