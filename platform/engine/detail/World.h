#pragma once
// Engine-internal state shared by the object model, the routine scheduler and the player loop.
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
    std::unordered_set<const Object*> pendingSet;
    std::vector<std::unique_ptr<Object>> graveyard;  // freed when the outermost destruction ends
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

}  // namespace Engine::detail
