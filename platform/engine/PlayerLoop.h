#pragma once
// One call of Frame() runs the player loop once:
//  1 time, 2 main-thread queue, 3 Start, 4 fixed ticks, 5 input and Update, 6 next-frame routines,
//  LateUpdate and tweens, 7 render stage, 8 end-of-frame routines, deferred destruction and the
//  pending scene switch.
namespace Engine {

void Frame();
// Quit notice to every behaviour, then every scene destroyed, queues drained; the engine can be
// used again afterwards (tests start each case from here).
void Shutdown();

}  // namespace Engine
