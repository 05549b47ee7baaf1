#pragma once
// Continuations posted from worker and transport threads, run on the main thread when the
// player loop drains the queue (once per frame, early).
#include <chrono>
#include <functional>

namespace Engine {

class MainThreadQueue {
public:
    // Any thread.
    static void Post(std::function<void()> work);
    // Main thread: runs everything posted before the call; work posted while draining waits for
    // the next drain, so a continuation never completes inside the call that started it.
    static size_t Drain();
    static size_t Pending();
    // Main thread, for a loop with nothing else to do: returns once work is queued (true) or
    // after `timeout` (false), sleeping meanwhile instead of spinning.
    static bool Wait(std::chrono::microseconds timeout);
    // Drops whatever is queued (engine shutdown, tests).
    static void Clear();
};

}  // namespace Engine
