/*
 * Runs jobs on background threads that share one queue guarded by a mutex. Run adds a job, starts
 * another thread if the waiting ones are too few, and wakes one; each thread loops, taking the
 * oldest job and running it outside the lock. Shutdown lets the queue drain before joining.
 */
#include "platform/engine/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/Debug.h"

namespace Engine {

namespace {
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::vector<std::thread> threads;
    unsigned idle = 0;  // threads waiting for work
    bool stopping = false;

    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                ++idle;
                wake.wait(lock, [&] { return stopping || !work.empty(); });
                --idle;
                // Waking to an empty queue means the pool is stopping. Testing the queue rather
                // than the flag makes threads finish the remaining jobs first.
                if (work.empty()) return;
                job = std::move(work.front());
                work.pop_front();
            }
            try {
                job();
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
    }
    ~Pool() { Stop(); }
    void Stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        // Joined with the mutex released, since workers need it to wake and take their last jobs.
        for (auto& t : threads) t.join();
        threads.clear();
        stopping = false;
    }
};
Pool& ThePool() {
    static Pool pool;
    return pool;
}
// hardware_concurrency may report 0 when unknown, which becomes 2; 16 becomes 8.
unsigned Count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }
}  // namespace

void WorkerPool::Run(std::function<void()> work) {
    auto& pool = ThePool();
    {
        std::lock_guard lock(pool.mutex);
        pool.work.push_back(std::move(work));
        // Threads are started as work outgrows the idle ones, so a run that hands over one job
        // starts one thread, not the whole pool.
        if (pool.work.size() > pool.idle && pool.threads.size() < Count())
            pool.threads.emplace_back([&pool] { pool.Loop(); });
    }
    pool.wake.notify_one();
}

void WorkerPool::Shutdown() { ThePool().Stop(); }

unsigned WorkerPool::ThreadCount() { return Count(); }

}  // namespace Engine
