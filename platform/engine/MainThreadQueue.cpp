#include "platform/engine/MainThreadQueue.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/detail/World.h"

namespace Engine {

namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
// Mirrors g_queue.size(): an empty drain (most frames, and a loop that polls) takes no lock, so
// it never stalls a transport thread that is posting.
std::atomic<size_t> g_count{0};
}  // namespace

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(work));
    g_count.store(g_queue.size(), std::memory_order_release);
}

size_t MainThreadQueue::Drain() {
    if (g_count.load(std::memory_order_acquire) == 0) return 0;
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(g_mutex);
        batch.swap(g_queue);
        g_count.store(0, std::memory_order_release);
    }
    KeepAlive keep;
    for (auto& work : batch) detail::Call("main-thread work", work);
    return batch.size();
}

size_t MainThreadQueue::Pending() { return g_count.load(std::memory_order_acquire); }

void MainThreadQueue::Clear() {
    std::lock_guard lock(g_mutex);
    g_queue.clear();
    g_count.store(0, std::memory_order_release);
}

}  // namespace Engine
