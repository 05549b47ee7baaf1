#pragma once
// The small Utilities functions scripts call (bound into the scripts' "Utilities" table beside
// the resource helpers of resources/Utilities.h).
#include "platform/engine/Object.h"

namespace Kelo {

class ScriptUtilities final {
public:
    ScriptUtilities() = delete;

    // True when `obj` is none or already destroyed.
    static bool IsNull(const Engine::Ref<Engine::Object>& obj) { return !obj; }
};

}  // namespace Kelo
