#pragma once
// What every manager does in Init and Free: the "[Name] Init" / "[Name] Free" line and moving its
// scene object under the root or away from it again.
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"

namespace Kelo {

void AttachManager(Engine::Component& self, std::string_view className, Engine::GameObject& parent);
void DetachManager(Engine::Component& self, std::string_view className);

}  // namespace Kelo
