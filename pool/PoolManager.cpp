#include "pool/PoolManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void PoolManager::Init(Engine::GameObject& parent) { AttachManager(*this, "PoolManager", parent); }

void PoolManager::Free() { DetachManager(*this, "PoolManager"); }

}  // namespace Kelo
