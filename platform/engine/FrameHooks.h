#pragma once
// Per-frame callbacks for platform services that poll (web requests, transports): the player
// loop runs each stage's hooks at its fixed place in the frame. Main thread only.
#include <cstdint>
#include <functional>

namespace Engine {

enum class FrameStage {
    EarlyUpdate,    // after the main-thread queue drains, before Start and Update
    Input,          // pointer events, just before Update
    PreLateUpdate,  // after Update and next-frame routines, before LateUpdate
    PostLateUpdate, // after LateUpdate: tweens
    Render,         // render stage: dirty graphics rebuild their meshes
    EndOfFrame,     // after end-of-frame routines, before deferred destruction
};

class FrameHooks {
public:
    using Id = uint64_t;
    static Id Add(FrameStage stage, std::function<void()> hook);
    static void Remove(Id id);
    // Called by the player loop; hooks added while running wait for the next frame.
    static void Run(FrameStage stage);
};

}  // namespace Engine
