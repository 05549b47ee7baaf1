#pragma once
// Engine time over an injectable clock: the runner uses the steady clock, tests a ManualClock, so
// every time-out is measured on engine time and tested without sleeping.
#include <cstdint>
#include <memory>

namespace Engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual double Now() const = 0;
    // Wall-clock seconds since the epoch (local time of day is derived from it); may jump.
    virtual double WallNow() const = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() const override;
    double WallNow() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0, double wallStart = 1.7e9) : _now(start), _wall(wallStart) {}
    double Now() const override { return _now; }
    double WallNow() const override { return _wall; }
    // Moves both clocks forward together.
    void Advance(double seconds) { _now += seconds; _wall += seconds; }
    // Sets the wall clock alone, as a user changing the device time does.
    void SetWall(double wall) { _wall = wall; }

private:
    double _now;
    double _wall;
};

class Time {
public:
    // Installs the clock and restarts engine time at 0 (the runner once, each test fixture).
    static void SetClock(std::shared_ptr<Clock> clock);
    static Clock& GetClock();

    static double RealtimeSinceStartup();   // unscaled, read live from the clock
    static double WallClock();               // the device's wall clock, seconds since the epoch
    static double time();                    // scaled time at the start of this frame
    static double unscaledTime();
    static double deltaTime();               // scaled duration of the last frame (capped)
    static double unscaledDeltaTime();
    static double fixedDeltaTime();
    static void SetFixedDeltaTime(double seconds);
    static double fixedTime();
    static double timeScale();
    static void SetTimeScale(double scale);
    static double maximumDeltaTime();
    static void SetMaximumDeltaTime(double seconds);
    static int64_t frameCount();
    static int64_t renderedFrameCount();

    // Player loop only.
    static void BeginFrame();
    static bool NextFixedStep();  // true while a fixed tick is due; advances fixedTime
    static void CountRenderedFrame();
};

}  // namespace Engine
