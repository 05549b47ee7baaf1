#pragma once
// Engine-internal state shared by the object model, the routine scheduler and the player loop.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

namespace Engine::detail {

struct World {
    std::vector<Behaviour*> behaviours;  // null slots are compacted after each frame
    bool behavioursHoled = false;
    std::vector<Ref<Behaviour>> startQueue;
    std::vector<Ref<Object>> pendingDestroy;
    std::unordered_set<uint64_t> pendingSet;  // instance ids: a freed object's address may be reused
    std::vector<std::unique_ptr<Object>> graveyard;  // freed when the outermost DestroyScope ends
    int destroyDepth = 0;
    std::vector<std::unique_ptr<RoutineRecord>> routines;
    uint64_t nextRoutineId = 1;
    uint64_t suspendSeq = 0;
    RoutineRecord* current = nullptr;
};

World& W();
void RunRoutines(WaitKind stage);
void StopRoutinesOf(Behaviour& owner);
void ClearRoutines();
void CompactBehaviours();
void RunStartQueue();
bool HasStarted(const Behaviour& b);
void ProcessPendingDestroy();
void DeliverToBehaviours(void (*fn)(Behaviour&, bool), bool arg, bool activeOnly);

// Held by every engine call that runs callbacks and then goes on touching the objects involved:
// a callback may destroy them at once, so their memory is kept until the outermost scope ends.
class DestroyScope {
public:
    DestroyScope() { ++W().destroyDepth; }
    ~DestroyScope();
    DestroyScope(const DestroyScope&) = delete;
    DestroyScope& operator=(const DestroyScope&) = delete;
};

}  // namespace Engine::detail
