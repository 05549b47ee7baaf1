#include "net/NetworkManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void NetworkManager::Init(Engine::GameObject& parent) { AttachManager(*this, "NetworkManager", parent); }

void NetworkManager::Free() { DetachManager(*this, "NetworkManager"); }

}  // namespace Kelo
