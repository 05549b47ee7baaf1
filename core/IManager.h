#pragma once
#include "platform/engine/GameObject.h"

namespace Kelo {

// What the application root drives: Init once after registration with the root's scene object
// as parent (the manager re-parents itself under it first), Free once when the root goes.
class IManager {
public:
    virtual ~IManager() = default;
    virtual void Init(Engine::GameObject& parent) = 0;
    virtual void Free() = 0;
};

}  // namespace Kelo
