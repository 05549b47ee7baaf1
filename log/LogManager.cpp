#include "log/LogManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void LogManager::Init(Engine::GameObject& parent) { AttachManager(*this, "LogManager", parent); }

void LogManager::Free() { DetachManager(*this, "LogManager"); }

// Capture and upload come with the log upload service; nothing to arm before it exists.
void LogManager::InitWithEnv() {}

}  // namespace Kelo
