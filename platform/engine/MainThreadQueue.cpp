#include "platform/engine/MainThreadQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/detail/World.h"

namespace Engine {

namespace {
std::mutex g_mutex;
std::condition_variable g_posted;
std::vector<std::function<void()>> g_queue;
int g_sleepers = 0;  // under g_mutex: a post wakes the main thread only when it sleeps
// The previous drain's batch, emptied, so the queue keeps its capacity instead of growing again
// from nothing after every drain. Main thread only.
std::vector<std::function<void()>> g_spare;
// Mirrors g_queue.size(): an empty drain (most frames, and a loop that polls) takes no lock, so
// it never stalls a transport thread that is posting.
std::atomic<size_t> g_count{0};
constexpr std::chrono::microseconds kLook{100};
}  // namespace

void MainThreadQueue::Post(std::function<void()> work) {
    bool wake;
    {
        std::lock_guard lock(g_mutex);
        g_queue.push_back(std::move(work));
        g_count.store(g_queue.size(), std::memory_order_release);
        wake = g_sleepers > 0;
    }
    if (wake) g_posted.notify_one();
}

size_t MainThreadQueue::Drain() {
    if (g_count.load(std::memory_order_acquire) == 0) return 0;
    std::vector<std::function<void()>> batch = std::move(g_spare);  // empty; a nested drain finds none
    {
        std::lock_guard lock(g_mutex);
        batch.swap(g_queue);
        g_count.store(0, std::memory_order_release);
    }
    {
        KeepAlive keep;
        for (auto& work : batch) detail::Call("main-thread work", work);
    }
    size_t ran = batch.size();
    batch.clear();
    if (batch.capacity() > g_spare.capacity()) g_spare = std::move(batch);
    return ran;
}

bool MainThreadQueue::Wait(std::chrono::microseconds timeout) {
    // A short look first, giving the core away between looks: an answer that is already on its
    // way (a round trip on this machine) costs no sleep in the kernel and no wake-up.
    auto start = std::chrono::steady_clock::now();
    auto look = std::min<std::chrono::microseconds>(timeout, kLook);
    do {
        if (g_count.load(std::memory_order_acquire) != 0) return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() - start < look);
    std::unique_lock lock(g_mutex);
    ++g_sleepers;
    bool posted = g_posted.wait_for(lock, timeout, [] { return !g_queue.empty(); });
    --g_sleepers;
    return posted;
}

size_t MainThreadQueue::Pending() { return g_count.load(std::memory_order_acquire); }

void MainThreadQueue::Clear() {
    std::lock_guard lock(g_mutex);
    g_queue.clear();
    g_count.store(0, std::memory_order_release);
}

}  // namespace Engine
