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

// A callback that throws is logged and the loop goes on, as one faulty component must not stop
// the frame for the others.
template <class F>
void Guarded(Behaviour& b, F&& call) {
    try {
        call(b);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogError("Unknown exception in a callback of '" + b.gameObject().Name() + "'");
    }
}

template <class F>
void ForEachRunning(F&& call) {
    auto& list = W().behaviours;
    size_t n = list.size();  // behaviours added during the pass wait for the next frame
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        if (b && detail::HasStarted(*b) && b->isActiveAndEnabled()) Guarded(*b, call);
    }
}
}  // namespace

void detail::DeliverToBehaviours(void (*fn)(Behaviour&, bool), bool arg, bool activeOnly) {
    auto& list = W().behaviours;
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        if (b && (!activeOnly || b->isActiveAndEnabled())) fn(*b, arg);
    }
}

void Frame() {
    Time::BeginFrame();
    MainThreadQueue::Drain();
    FrameHooks::Run(FrameStage::EarlyUpdate);
    detail::RunStartQueue();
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
}

void Shutdown() {
    detail::DeliverToBehaviours([](Behaviour& b, bool) { b.OnApplicationQuit(); }, false, true);
    Application::quitting().Invoke();
    detail::ProcessPendingDestroy();
    SceneManager::Reset(true);
    detail::ProcessPendingDestroy();
    detail::ClearRoutines();
    W().startQueue.clear();
    detail::CompactBehaviours();
    MainThreadQueue::Drain();
}

}  // namespace Engine
