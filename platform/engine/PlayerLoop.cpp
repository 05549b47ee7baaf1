/*
 * Runs one frame of the engine, or shuts it down, by calling behaviours, hooks, routines and
 * queues in a fixed order. Both hold a KeepAlive throughout, so objects destroyed on the way keep
 * their memory until the function returns. Per-behaviour calls go through detail::Call over the
 * shared behaviours list.
 */
#include "platform/engine/PlayerLoop.h"

#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/FrameHooks.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Time.h"
#include "platform/engine/detail/World.h"

namespace Engine {

namespace {
using detail::W;

template <class F>
void ForEachRunning(F&& call) {
    auto& list = W().behaviours;
    size_t n = list.size();  // behaviours added during the pass wait for the next frame
    // Walks by index because callbacks may add to the list while it is being read.
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        // one faulty component must not stop the frame for the others
        if (b && detail::HasStarted(*b) && b->isActiveAndEnabled()) detail::Call(*b, [&call, b] { call(*b); });
    }
}
}  // namespace

// Unlike ForEachRunning, this does not ask whether a behaviour has started; with activeOnly false
// even disabled ones are called.
void detail::DeliverToBehaviours(void (*fn)(Behaviour&, bool), bool arg, bool activeOnly) {
    KeepAlive keep;
    auto& list = W().behaviours;
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        if (b && (!activeOnly || b->isActiveAndEnabled())) Call(*b, [fn, b, arg] { fn(*b, arg); });
    }
}

void Frame() {
    KeepAlive keep;  // nothing a callback of this frame destroys is freed before the frame ends
    Time::BeginFrame();
    MainThreadQueue::Drain();
    FrameHooks::Run(FrameStage::EarlyUpdate);
    detail::RunStartQueue();
    // May run several times or not at all in a frame, so FixedUpdate and Update are not paired.
    while (Time::NextFixedStep()) {
        ForEachRunning([](Behaviour& b) { b.FixedUpdate(); });
        detail::RunRoutines(detail::WaitKind::FixedTick);
    }
    FrameHooks::Run(FrameStage::Input);
    ForEachRunning([](Behaviour& b) { b.Update(); });
    detail::RunRoutines(detail::WaitKind::NextFrame);
    FrameHooks::Run(FrameStage::PreLateUpdate);
    ForEachRunning([](Behaviour& b) { b.LateUpdate(); });
    FrameHooks::Run(FrameStage::PostLateUpdate);
    FrameHooks::Run(FrameStage::Render);
    ForEachRunning([](Behaviour& b) { b.OnWillRenderObject(); });
    Time::CountRenderedFrame();
    detail::RunRoutines(detail::WaitKind::EndOfFrame);
    FrameHooks::Run(FrameStage::EndOfFrame);
    detail::ProcessPendingDestroy();
    SceneManager::ApplyPendingLoad();
    detail::CompactBehaviours();
    // Only moves the objects back to the graveyard; they are freed when `keep` ends just after.
    detail::ReleaseHeldOverFrame();
}

void Shutdown() {
    KeepAlive keep;
    detail::DeliverToBehaviours([](Behaviour& b, bool) { b.OnApplicationQuit(); }, false, true);
    Application::quitting().InvokeEach([](auto&& call) { detail::Call("a quitting handler", call); });
    detail::ProcessPendingDestroy();
    SceneManager::Reset(true);
    // Handles the Destroy requests that callbacks made while the scenes were being torn down.
    detail::ProcessPendingDestroy();
    detail::ClearRoutines();
    W().startQueue.clear();
    detail::ClearPendingDestroy();
    detail::CompactBehaviours();
    // Work still posted is run, not dropped, and by now the scenes have been reset.
    MainThreadQueue::Drain();
    detail::ReleaseHeldOverFrame();
}

}  // namespace Engine
