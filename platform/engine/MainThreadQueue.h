#pragma once
// Continuations posted from worker and transport threads, run on the main thread when the
// player loop drains the queue (once per frame, early).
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
    // Drops whatever is queued (engine shutdown, tests).
    static void Clear();
};

}  // namespace Engine
