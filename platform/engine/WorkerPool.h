#pragma once
// A small fixed pool of worker threads for file reads, streamed transfers and file writes.
// Work never touches engine objects or Lua; it reports back through MainThreadQueue::Post.
#include <functional>

namespace Engine {

class WorkerPool {
public:
    // Any thread. Starts the pool on first use.
    static void Run(std::function<void()> work);
    // Waits for queued work to finish and joins the threads; Run after this starts a new pool.
    static void Shutdown();
    static unsigned ThreadCount();
};

}  // namespace Engine
