/*
 * Holds engine time in one shared state that BeginFrame advances from the clock. BeginFrame has to
 * come first in a frame; NextFixedStep is then called until it returns false, which lets fixed
 * time catch up with scaled time. Values other than the two live clock readings stay constant
 * between these calls.
 */
#include "platform/engine/Time.h"

#include <algorithm>
#include <chrono>

namespace Engine {

double SteadyClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SteadyClock::WallNow() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {
struct TimeState {
    std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    double origin = 0;
    double lastReal = 0;
    double time = 0;
    double unscaledTime = 0;
    double delta = 0;
    double unscaledDelta = 0;
    double fixedDelta = 0.02;
    double fixedTime = 0;
    double scale = 1;
    double maxDelta = 1.0 / 3.0;
    int64_t frames = 0;
    int64_t rendered = 0;
};
TimeState& S() {
    static TimeState s = [] {
        TimeState t;
        // Real time counts from the first use of this state, not from zero on the clock.
        t.origin = t.clock->Now();
        return t;
    }();
    return s;
}
}  // namespace

void Time::SetClock(std::shared_ptr<Clock> clock) {
    auto& s = S();
    double fixedDelta = s.fixedDelta, maxDelta = s.maxDelta;
    // Resets frame counts and time scale too; only the fixed step and the delta cap are carried
    // over. The new clock is read at once and must not be null.
    s = TimeState{};
    s.clock = std::move(clock);
    s.origin = s.clock->Now();
    s.fixedDelta = fixedDelta;
    s.maxDelta = maxDelta;
}

Clock& Time::GetClock() { return *S().clock; }
double Time::RealtimeSinceStartup() { return S().clock->Now() - S().origin; }
double Time::WallClock() { return S().clock->WallNow(); }
double Time::time() { return S().time; }
double Time::unscaledTime() { return S().unscaledTime; }
double Time::deltaTime() { return S().delta; }
double Time::unscaledDeltaTime() { return S().unscaledDelta; }
double Time::fixedDeltaTime() { return S().fixedDelta; }
// The lower bound matters: with a step of zero, NextFixedStep would return true forever.
void Time::SetFixedDeltaTime(double seconds) { S().fixedDelta = std::max(seconds, 1e-4); }
double Time::fixedTime() { return S().fixedTime; }
double Time::timeScale() { return S().scale; }
// Zero freezes scaled time and fixed ticks, while frames and unscaled time go on.
void Time::SetTimeScale(double scale) { S().scale = std::max(scale, 0.0); }
double Time::maximumDeltaTime() { return S().maxDelta; }
void Time::SetMaximumDeltaTime(double seconds) { S().maxDelta = std::max(seconds, 1e-4); }
int64_t Time::frameCount() { return S().frames; }
int64_t Time::renderedFrameCount() { return S().rendered; }

void Time::BeginFrame() {
    auto& s = S();
    double real = RealtimeSinceStartup();
    s.unscaledDelta = std::max(0.0, real - s.lastReal);
    s.lastReal = real;
    s.unscaledTime += s.unscaledDelta;
    // The cap applies before the scale. A one-second stall at scale 0.5 with the cap at 1/3 adds
    // about 0.167 to scaled time but the full second to unscaled time.
    s.delta = std::min(s.unscaledDelta, s.maxDelta) * s.scale;
    s.time += s.delta;
    ++s.frames;
}

bool Time::NextFixedStep() {
    auto& s = S();
    // The small tolerance keeps rounding in the sums from delaying a due tick. At time 0.05 with a
    // step of 0.02, ticks run to 0.02 and 0.04; the remaining 0.01 counts towards the next frame.
    if (s.fixedTime + s.fixedDelta > s.time + 1e-9) return false;
    s.fixedTime += s.fixedDelta;
    return true;
}

void Time::CountRenderedFrame() { ++S().rendered; }

}  // namespace Engine
