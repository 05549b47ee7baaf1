/*
 * Init and Free pass the same name to the shared attach and detach helpers.
 */
#include "locale/l10nManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void l10nManager::Init(Engine::GameObject& parent) { AttachManager(*this, "l10nManager", parent); }

void l10nManager::Free() { DetachManager(*this, "l10nManager"); }

}  // namespace Kelo
