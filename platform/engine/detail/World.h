#pragma once
// Engine-internal state shared by the object model, the routine scheduler and the player loop.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Routine.h"

namespace Engine {
class GameObject;
}

namespace Engine::detail {

struct World {
    std::vector<Behaviour*> behaviours;  // null slots are compacted after each frame
    bool behavioursHoled = false;
    std::vector<Ref<Behaviour>> startQueue;
    std::vector<Ref<Object>> pendingDestroy;
    std::unordered_set<uint64_t> pendingSet;  // instance ids: a freed object's address may be reused
    std::vector<std::unique_ptr<Object>> graveyard;  // freed when the outermost KeepAlive ends
    std::vector<std::unique_ptr<Object>> heldOverFrame;  // freed when the next frame ends
    std::vector<std::unique_ptr<RoutineRecord>> routines;
    uint64_t nextRoutineId = 1;
    uint64_t suspendSeq = 0;
    RoutineRecord* current = nullptr;
    // Stacks the list snapshots of activation and teardown live on (see ScratchSnapshot): sized to
    // the deepest use so far, in use up to the top.
    template <class T>
    struct ScratchStack {
        std::vector<T*> slots;
        size_t top = 0;
    };
    ScratchStack<Component> componentScratch;
    ScratchStack<GameObject> objectScratch;
};

// Inline: activation reaches it many times per object. Never destroyed: scenes and managers held
// by other statics are torn down at exit after it would be, and their teardown walks through it.
inline World& W() {
    static World* world = new World;
    return *world;
}
void RunRoutines(WaitKind stage);
void StopRoutinesOf(Behaviour& owner);
void ClearRoutines();
void CompactBehaviours();
void RunStartQueue();
bool HasStarted(const Behaviour& b);
void ProcessPendingDestroy();
// Drops every deferred request (engine shutdown).
void ClearPendingDestroy();
void DeliverToBehaviours(void (*fn)(Behaviour&, bool), bool arg, bool activeOnly);

// Ends a frame's holds: what was held over to the end of the frame joins what the frame's own
// hold frees.
void ReleaseHeldOverFrame();
// Removes a scene object that callbacks would never let go, without running any of its callbacks.
void DiscardWithoutCallbacks(GameObject& go);
void LogUnknownCallbackError(const Component& c);

// Every call out of the engine goes through one of these: what the callback throws is logged and
// the caller goes on, and nothing destroyed meanwhile is freed before the outermost engine call
// returns.
template <class F>
void Call(std::string_view what, F&& callback) {
    KeepAlive keep;
    try {
        std::forward<F>(callback)();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogError("Unknown exception in " + std::string(what));
    }
}

template <class F>
void Call(const Component& c, F&& callback) {
    KeepAlive keep;
    try {
        std::forward<F>(callback)();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        LogUnknownCallbackError(c);
    }
}

}  // namespace Engine::detail
