/*
 * Reports time elapsed since Init by subtracting the stored wall clock: a start at 100 s read at
 * 102.5 s gives 2.5 s, or 2500 ms.
 */
#include "core/TimeManager.h"

#include "core/ManagerSupport.h"
#include "platform/engine/Time.h"

namespace Kelo {

void TimeManager::Init(Engine::GameObject& parent) {
    AttachManager(*this, "TimeManager", parent);
    _startTime = Engine::Time::WallClock();
}

void TimeManager::Free() { DetachManager(*this, "TimeManager"); }

double TimeManager::Seconds() const { return Engine::Time::WallClock() - _startTime; }
double TimeManager::Milliseconds() const { return Seconds() * 1000.0; }
double TimeManager::Interval() const { return Engine::Time::deltaTime(); }

}  // namespace Kelo
