#pragma once
// Engine-internal: the object model reaches a scene's root list through here.
#include <memory>
#include <vector>

#include "platform/engine/Scene.h"

namespace Engine {

struct SceneAccess {
    static std::vector<std::unique_ptr<GameObject>>& Roots(Scene& s) { return s._roots; }
};

}  // namespace Engine
