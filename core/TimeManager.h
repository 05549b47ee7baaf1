#pragma once
// The scripts' clock: wall-clock time since the root initialised, and the last frame's length.
#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class TimeManager final : public SingletonMono<TimeManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.TimeManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;
    // Follow the device's wall clock: they jump (and may go negative) when it is changed.
    double Seconds() const;
    double Milliseconds() const;
    double Interval() const;

private:
    double _startTime = 0;  // wall clock at Init, seconds since the epoch
};

}  // namespace Kelo
