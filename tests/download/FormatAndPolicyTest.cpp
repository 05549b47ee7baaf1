// Size and time texts, and the throughput policy as a pure function of bytes and engine time.
#include <gtest/gtest.h>

#include "platform/engine/Time.h"
#include "resources/Utilities.h"
#include "update/DownloadThroughput.h"
#include "update/DynamicAsyncController.h"

using Kelo::DownloadThroughput;
using Kelo::DynamicAsyncController;
using Kelo::Utilities;

namespace {

struct SizeCase { int64_t bytes; const char* text; };
// The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in KB,
// and 1023.999 then rounds to "1024.00 KB". A negative size gives a bare "0" without a unit,
// unlike a true zero.
constexpr SizeCase kSizeCases[] = {
    {-1, "0"}, {0, "0.00 bytes"}, {512, "512.00 bytes"}, {1023, "1023.00 bytes"}, {1024, "1.00 KB"},
    {1536, "1.50 KB"}, {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {1073741823, "1024.00 MB"},
    {1073741824, "1.00 GB"}, {5LL * 1073741824 + 536870912, "5.50 GB"},  // past 32 bits: no wrap
};

TEST(SizeText, FormatsBytesKilobytesMegabytesGigabytes) {
    for (const auto& c : kSizeCases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Utilities::GetFileSize(c.bytes), c.text);
    }
    EXPECT_EQ(DynamicAsyncController::FormatSize(1536.9), "1.50 KB");  // truncated first
    EXPECT_EQ(DynamicAsyncController::FormatSize(-3.0), "0");
}

struct SecondsCase { double seconds; const char* text; };
// Exactly 1 second still counts as milliseconds and exactly 60 as seconds. Above that the text has
// two whole parts: 75 gives 1 minute and 15 seconds, and 5400 gives 1 hour and 30 minutes.
constexpr SecondsCase kSecondsCases[] = {
    {0.25, "250ms"}, {1.0, "1000ms"}, {0.0, "0ms"}, {12.5, "12.50 s"}, {60.0, "60.00 s"}, {75.0, "1m15s"},
    {3599.0, "59m59s"}, {5400.0, "1h30m"}, {7200.0 + 1800.0, "2h30m"},
};

TEST(TimeText, SecondsForm) {
    for (const auto& c : kSecondsCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DynamicAsyncController::FormatTime(c.seconds), c.text);
    }
}

struct SpanCase { int64_t microseconds; const char* text; };
// Unlike the seconds form, this one uses a single unit with a decimal fraction: 90 seconds is
// "1.50m", not "1m30s", and 5400 seconds is "1.50h".
constexpr SpanCase kSpanCases[] = {
    {250'000, "250.00ms"}, {999'000, "999.00ms"}, {1'500'000, "1.50s"}, {59'000'000, "59.00s"},
    {90'000'000, "1.50m"}, {5'400'000'000, "1.50h"}, {0, "0.00ms"},
};

TEST(TimeText, SpanForm) {
    for (const auto& c : kSpanCases) {
        SCOPED_TRACE(c.microseconds);
        EXPECT_EQ(DynamicAsyncController::FormatTime(std::chrono::microseconds(c.microseconds)), c.text);
    }
}

TEST(Throughput, NothingBeyondTwoBeforeTheFirstCompletion) {
    Engine::ManualClock clock;
    DownloadThroughput t;
    EXPECT_FALSE(t.IsAsyncWell(0, 0, clock.Now()));
    clock.Advance(10);
    // Neither elapsed time nor received bytes count until a completion has set a starting point to
    // measure from.
    EXPECT_FALSE(t.IsAsyncWell(0, 5000, clock.Now()));
}

TEST(Throughput, TwoTransfersWaitingForTheirBodyBlockAnotherStart) {
    Engine::ManualClock clock;
    DownloadThroughput t;
    t.OnFinish(1000, clock.Now());
    clock.Advance(0.2);
    t.OnFinish(3000, clock.Now());  // faster and quick: two credits
    EXPECT_EQ(t.asyncAgain, 2);
    // The first argument is the number of transfers still waiting for their body. At two it
    // overrides the credits, which would otherwise allow this start.
    EXPECT_FALSE(t.IsAsyncWell(2, 3000, clock.Now()));
    EXPECT_EQ(t.asyncAgain, 2);  // not spent by a refusal
}

TEST(Throughput, RisingSpeedGivesCreditsThenMeasuresAfterThePad) {
    Engine::ManualClock clock(100.0);
    DownloadThroughput t;
    t.OnFinish(1000, clock.Now());  // the first completion only records
    EXPECT_EQ(t.asyncAgain, 0);
    EXPECT_EQ(t.lastSize, 1000);
    clock.Advance(0.25);
    // The byte argument is a running total, not the size of one file: (2000 - 1000) / 0.25 s =
    // 4000 B/s.
    t.OnFinish(2000, clock.Now());  // 4000 B/s within half a second: two credits, pad 1 s
    EXPECT_EQ(t.asyncAgain, 2);
    EXPECT_FLOAT_EQ(t.lastSpeed, 4000.0f);
    EXPECT_FLOAT_EQ(t.timePad, 1.0f);
    EXPECT_TRUE(t.IsAsyncWell(1, 2000, clock.Now()));
    EXPECT_TRUE(t.IsAsyncWell(1, 2000, clock.Now()));
    EXPECT_FALSE(t.IsAsyncWell(1, 2000, clock.Now()));  // credits spent, pad not over
    clock.Advance(1.5);
    // 1.5 s later 9000 more bytes: 6000 B/s beats 4000 B/s.
    EXPECT_TRUE(t.IsAsyncWell(1, 11000, clock.Now()));
    EXPECT_FLOAT_EQ(t.lastSpeed2, 6000.0f);
    clock.Advance(2.0);
    // 2 s later only 2000 more bytes: slower, no new transfer.
    EXPECT_FALSE(t.IsAsyncWell(1, 13000, clock.Now()));
    // The previous measurement moved the starting point to 11000 bytes, so this one is (13000 -
    // 11000) / 2 s = 1000 B/s. The speed is stored even though the answer is no, and becomes the
    // mark for the next comparison.
    EXPECT_FLOAT_EQ(t.lastSpeed2, 1000.0f);
    clock.Advance(2.0);
    EXPECT_FALSE(t.IsAsyncWell(0, 13000, clock.Now()));  // no gain: no
}

TEST(Throughput, SlowCompletionGivesOneCreditAndAWiderPad) {
    Engine::ManualClock clock;
    DownloadThroughput t;
    t.OnFinish(1000, clock.Now());
    clock.Advance(3.0);
    // The speed is high, (100000 - 1000) / 3 s = 33000 B/s, but the completion took longer than
    // half a second, so it earns one credit instead of two.
    t.OnFinish(100000, clock.Now());
    EXPECT_EQ(t.asyncAgain, 1);
    EXPECT_FLOAT_EQ(t.timePad, 3.0f);
    EXPECT_TRUE(t.IsAsyncWell(0, 100000, clock.Now()));
    clock.Advance(2.0);
    EXPECT_FALSE(t.IsAsyncWell(0, 500000, clock.Now()));  // within the 3 s pad
    clock.Advance(1.5);
    // Now 3.5 s have passed since the completion, which is beyond the pad. The gain is (500000 -
    // 100000) / 3.5 s, about 114286 B/s against 33000. The refusal inside the pad must not move
    // the starting point, or the gain here would be zero.
    EXPECT_TRUE(t.IsAsyncWell(0, 500000, clock.Now()));
}

}  // namespace
