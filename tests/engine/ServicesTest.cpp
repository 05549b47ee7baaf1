/*
 * Covers the services around the object model: delegates and events, stored preferences, the
 * device identifier, opened links and background work. The delegate and worker pool tests run
 * without the engine fixture, while the others use it for its persistent folder and frame loop.
 * Worker results take two hops, from a pool thread into MainThreadQueue and from there to the main
 * thread, where tests can read them without a lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/engine/Application.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/WorkerPool.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
struct Listener {
    int hits = 0;
    void Handler(int v) { hits += v; }
    void Other(int v) { hits -= v; }
};
}  // namespace

TEST(Delegates, BoundMembersCompareByObjectAndMember) {
    Listener a, b;
    auto d1 = Delegate<void(int)>::Bind(&a, &Listener::Handler);
    auto d2 = Delegate<void(int)>::Bind(&a, &Listener::Handler);
    EXPECT_TRUE(d1 == d2);
    EXPECT_FALSE(d1 == Delegate<void(int)>::Bind(&b, &Listener::Handler));
    EXPECT_FALSE(d1 == Delegate<void(int)>::Bind(&a, &Listener::Other));
    Delegate<void(int)> lambda = [](int) {};
    Delegate<void(int)> sameBody = [](int) {};
    // A lambda has no object and member to compare, so only copies of one delegate are equal; two
    // lambdas with the same text are not.
    auto copy = lambda;
    EXPECT_TRUE(lambda == copy);
    EXPECT_FALSE(lambda == sameBody);

    Event<int> ev;
    ev.Add(d1);
    ev.Add(Delegate<void(int)>::Bind(&b, &Listener::Handler));
    ev.Invoke(2);
    EXPECT_TRUE(ev.Remove(Delegate<void(int)>::Bind(&a, &Listener::Handler)));  // built anew, still matches
    ev.Invoke(3);
    // Listener a saw only the first call, 2, while b saw both, 2 + 3 = 5.
    EXPECT_EQ(a.hits, 2);
    EXPECT_EQ(b.hits, 5);
}

TEST(Delegates, HandlersMayRemoveThemselvesWhileInvoked) {
    Event<> ev;
    int calls = 0;
    Delegate<void()> self;
    // Captured by reference because self is still empty when the lambda is made. By the time it
    // runs, self equals the copy held in the event, so Remove finds it.
    self = [&] { ++calls; ev.Remove(self); };
    ev.Add(self);
    ev.Add([&] { ++calls; });
    ev.Invoke();
    ev.Invoke();
    // The first Invoke reaches both handlers even though one removes itself on the way; the second
    // reaches only the one left: 2 + 1 = 3.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ev.Count(), 1u);
}

class Services : public KeloTest::EngineTest {};

TEST_F(Services, PreferencesSurviveReloadAndWritesAreAtomic) {
    Preferences::SetString("Settings", "{\"lang\":2}");
    Preferences::SetInt("count", 7);
    Preferences::Reload();
    EXPECT_EQ(Preferences::GetString("Settings"), "{\"lang\":2}");
    EXPECT_EQ(Preferences::GetInt("count"), 7);
    EXPECT_EQ(Preferences::GetInt("missing", -1), -1);
    // A finished write must not leave its temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(Preferences::FilePath() + ".tmp"));
    // a torn file (a crash of an old writer) is reported and starts empty instead of crashing
    { std::ofstream(Preferences::FilePath(), std::ios::trunc) << "{\"Settings\": \"x"; }
    // The stream above is a temporary that closes at the end of its statement, so the broken text
    // is on disk before this reads it.
    Preferences::Reload();
    EXPECT_FALSE(Preferences::HasKey("Settings"));
    Preferences::DeleteAll();
    EXPECT_FALSE(Preferences::HasKey("count"));
}

TEST_F(Services, DeviceIdentifierIsKeptAcrossRuns) {
    std::string id = Application::deviceUniqueIdentifier();
    EXPECT_EQ(id.size(), 32u);
    // The same folder has to give the same identifier after a reset, and a different folder a new
    // one, which ties the identifier to the stored data and not to the machine.
    Application::Reset();  // a new run over the same persistent folder
    Application::SetPersistentDataPath(persistent->str());
    EXPECT_EQ(Application::deviceUniqueIdentifier(), id);
    KeloTest::TempDir other;
    Application::SetPersistentDataPath(other.str());
    EXPECT_NE(Application::deviceUniqueIdentifier(), id);
}

TEST_F(Services, OpenUrlIsRecordedNotOpened) {
    Application::OpenURL("https://example.invalid/help");
    ASSERT_EQ(Application::OpenedUrls().size(), 1u);
    EXPECT_EQ(Application::OpenedUrls()[0], "https://example.invalid/help");
}

TEST_F(Services, WorkerResultsArriveThroughTheMainThreadQueue) {
    // Atomic because several workers may add to it at once. The plain counter below changes only
    // in posted callbacks on the main thread.
    std::atomic<int> done{0};
    int delivered = 0;
    for (int i = 0; i < 16; ++i)
        WorkerPool::Run([&] {
            ++done;
            MainThreadQueue::Post([&] { ++delivered; });
        });
    // Waiting for all 16 deliveries also keeps the captured locals alive until the last job and
    // callback have used them.
    EXPECT_TRUE(UntilReal([&] { return delivered == 16; }));
    EXPECT_EQ(done.load(), 16);
}

// Threads start as work comes, but jobs that wait for each other still all run at once, up to
// ThreadCount(), after the pool was shut down too.
TEST(WorkerPoolTest, AsManyJobsAsThreadsRunTogether) {
    const unsigned n = WorkerPool::ThreadCount();
    ASSERT_GE(n, 2u);
    // The second round starts after Shutdown, so it checks that Run brings the pool back to full
    // width.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::mutex m;
        std::condition_variable cv;
        // Guarded by m, which is why plain integers are enough.
        unsigned started = 0, metAll = 0, finished = 0;
        for (unsigned i = 0; i < n; ++i)
            WorkerPool::Run([&] {
                std::unique_lock lock(m);
                ++started;
                cv.notify_all();
                // Waiting releases m so that other jobs can get in. If only two of four jobs could
                // run together, the first two would time out, the later pair would see started
                // reach 4, and metAll would end at 2.
                if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return started == n; })) ++metAll;
                ++finished;
                cv.notify_all();
            });
        std::unique_lock lock(m);
        // This limit is longer than the 20 s in the jobs, so a narrow pool normally fails on the
        // metAll count below, which says more than a timeout.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished == n; }));
        EXPECT_EQ(metAll, n) << "jobs that never saw all " << n << " running";
        lock.unlock();
        WorkerPool::Shutdown();
    }
}
