/*
 * Logs a manager's start and end and moves its scene object under the given parent or back to
 * none.
 */
#include "core/ManagerSupport.h"

#include <string>

#include "platform/engine/Debug.h"

namespace Kelo {

void AttachManager(Engine::Component& self, std::string_view className, Engine::GameObject& parent) {
    Engine::Debug::Log("[" + std::string(className) + "] Init");
    self.gameObject().SetParent(&parent, false);
}

void DetachManager(Engine::Component& self, std::string_view className) {
    Engine::Debug::Log("[" + std::string(className) + "] Free");
    // An object already being destroyed is left where it is.
    if (!self.IsDestroyed() && !self.gameObject().IsBeingDestroyed()) self.gameObject().SetParent(nullptr, false);
}

}  // namespace Kelo
