// The engine's shared state: the behaviour list and the start queue.
#include "platform/engine/detail/World.h"

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/detail/Lifecycle.h"

namespace Engine::detail {

// Closes the gaps while keeping the order, and renumbers each survivor, because Unregister finds a
// behaviour by its slot: [A, null, B] becomes [A, B] with B in slot 1.
void CompactBehaviours() {
    auto& w = W();
    if (!w.behavioursHoled) return;
    size_t out = 0;
    for (size_t i = 0; i < w.behaviours.size(); ++i) {
        if (Behaviour* b = w.behaviours[i]) {
            w.behaviours[out] = b;
            Lifecycle::SetSlot(*b, out);
            ++out;
        }
    }
    w.behaviours.resize(out);
    w.behavioursHoled = false;
}

void RunStartQueue() {
    auto& w = W();
    KeepAlive keep;
    // The queue is moved out first, so a behaviour enabled by a Start callback joins the next run
    // instead of growing the list being walked.
    auto queue = std::move(w.startQueue);
    w.startQueue.clear();
    for (auto& r : queue) {
        Behaviour* b = r.Get();
        if (!b) continue;
        // Cleared before the active check, so that a behaviour skipped here as inactive can be
        // queued again when it is next enabled.
        Lifecycle::ClearQueued(*b);
        if (!b->isActiveAndEnabled() || !Lifecycle::MarkStarted(*b)) continue;
        Call(*b, [b] { b->Start(); });
    }
}


void LogUnknownCallbackError(const Component& c) {
    Debug::LogError("Unknown exception in a callback of '" + c.gameObject().Name() + "'");
}

bool HasStarted(const Behaviour& b) { return Lifecycle::Started(b); }

}  // namespace Engine::detail
