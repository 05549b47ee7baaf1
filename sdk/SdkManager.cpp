#include "sdk/SdkManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void SdkManager::Init(Engine::GameObject& parent) { AttachManager(*this, "SdkManager", parent); }

void SdkManager::Free() { DetachManager(*this, "SdkManager"); }

}  // namespace Kelo
