#include "platform/engine/MainThreadQueue.h"

#include <exception>
#include <mutex>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/detail/World.h"

namespace Engine {

namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
}  // namespace

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(work));
}

size_t MainThreadQueue::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(g_mutex);
        batch.swap(g_queue);
    }
    KeepAlive keep;
    for (auto& work : batch) detail::Call("main-thread work", work);
    return batch.size();
}

size_t MainThreadQueue::Pending() {
    std::lock_guard lock(g_mutex);
    return g_queue.size();
}

void MainThreadQueue::Clear() {
    std::lock_guard lock(g_mutex);
    g_queue.clear();
}

}  // namespace Engine
