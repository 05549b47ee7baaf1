#pragma once
// One HTTP GET whose body streams into a file on the transfer thread: a single libcurl multi
// handle on one worker thread carries every streamed transfer of the process (connections are
// reused, no thread per file). The body goes to a temporary file beside the target together
// with an incremental SHA-256 and a byte counter bounded by the expected size; the verdict
// (status, size, hash) is decided on the transfer thread and the temporary file is renamed over
// the target only after a good verdict. A failed or cancelled transfer never touches the target.
//
//   auto t = StreamTransfer::Start(options, [] { /* main thread, on a later frame */ });
//   ... poll t->GetStage(), t->Received() ...
//   if (t->GetOutcome() == StreamTransfer::Outcome::Done) ...
//
// Fields are written by the transfer thread and read anywhere: counters are atomics, and the
// texts are written once before the outcome is published (read them only after Finished()).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/engine/Result.h"

namespace Engine {

class StreamTransfer final {
    struct Token {};

public:
    struct Options {
        std::string url;
        std::string path;                 // the target; the body is written to TempPathFor(path) first
        std::string placePath;            // where the verified body is renamed to; empty: `path`
        int64_t expectedSize = -1;        // the exact length the body must have; longer bodies are cut off
        std::string expectedSha256;       // lower-case hex prefix the body's SHA-256 must start with
        int stallSeconds = 0;             // no byte for this long (any stage) fails the attempt; 0: none
        int connectSeconds = 0;           // connection set-up limit; 0: curl's default
        bool resume = true;               // continue a leftover temporary file with a Range request
        bool followRedirects = false;
    };

    // 0 sent, 1 headers received, 2 file being opened, 3 copying, 4 flushing and closing.
    enum class Stage : int { Sent = 0, Headers = 1, Opening = 2, Copying = 3, Closing = 4 };
    enum class Outcome : int { Running, Done, Failed, Cancelled };

    // Queues the transfer on the transfer thread. `onEnd` runs on the main thread through
    // MainThreadQueue once the outcome is known; it may be empty. Any thread.
    static std::shared_ptr<StreamTransfer> Start(Options options, std::function<void()> onEnd);
    // "<path>.part": where a body is written before it is verified.
    static std::string TempPathFor(std::string_view path);
    // Transfers queued or running; any thread.
    static size_t ActiveCount();
    // Cancels every transfer and joins the transfer thread; the next Start starts a new one.
    static void Shutdown();

    StreamTransfer(Token, Options options, std::function<void()> onEnd);
    ~StreamTransfer();
    StreamTransfer(const StreamTransfer&) = delete;
    StreamTransfer& operator=(const StreamTransfer&) = delete;

    // Ends the transfer as Cancelled (its temporary file stays for a later resume; a failed
    // resumed attempt drops it instead, so the next one starts over). Any thread;
    // does nothing once finished.
    void Cancel();

    const Options& GetOptions() const { return _options; }
    Stage GetStage() const { return static_cast<Stage>(_stage.load(std::memory_order_acquire)); }
    int64_t Received() const { return _received.load(std::memory_order_acquire); }  // bytes of the body in the file
    // The expected size until the answer announces one, then what it announces (for a resumed
    // answer, the whole file's length); -1 when neither is known.
    int64_t Length() const { return _length.load(std::memory_order_acquire); }
    bool Finished() const { return _outcome.load(std::memory_order_acquire) != static_cast<int>(Outcome::Running); }
    Outcome GetOutcome() const { return static_cast<Outcome>(_outcome.load(std::memory_order_acquire)); }
    // The thread that last worked on it, for diagnostics.
    std::thread::id LastThread() const { return _lastThread.load(std::memory_order_acquire); }

    // Meaningful once Finished().
    const std::string& Error() const { return _error; }  // what failed, with the address and path
    long Status() const { return _status; }              // HTTP status of the last answer; 0 when none
    const std::string& Sha256() const { return _sha256; }  // hex digest of the whole body when it was complete
    bool Resumed() const { return _resumed; }            // continued a leftover temporary file
    bool HashMismatch() const { return _hashMismatch; }

private:
    friend class StreamTransferPump;
    void Publish(Outcome outcome, std::string error);

    Options _options;
    std::function<void()> _onEnd;
    std::atomic<int> _stage{0};
    std::atomic<int64_t> _received{0};
    std::atomic<int64_t> _length{-1};
    std::atomic<int> _outcome{static_cast<int>(Outcome::Running)};
    std::atomic<bool> _cancelRequested{false};
    std::atomic<std::thread::id> _lastThread{};
    // Written by the transfer thread before _outcome is published.
    std::string _error;
    long _status = 0;
    std::string _sha256;
    bool _resumed = false;
    bool _hashMismatch = false;
};

// SHA-256 of a file as lower-case hex, read in blocks; a failure says which file and why. Reads
// at most `maxBytes` bytes when it is not negative. Any thread.
Result<std::string> Sha256OfFile(const std::string& path, int64_t maxBytes = -1);

}  // namespace Engine
