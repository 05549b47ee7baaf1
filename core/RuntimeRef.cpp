/*
 * Empties every service slot and factory; replacing the Lua slot also drops its shared ownership.
 */
#include "core/RuntimeRef.h"

namespace Kelo {

void RuntimeRef::ResetAll() {
    _veskConfig = {};
    _app = {};
    _resourceManager = {};
    _luaManager = {};
    _luaEnv = {};
    _poolManager = {};
    NewResourceUpdater = nullptr;
    NewLanguageUpdater = nullptr;
    NewResourceExtractor = nullptr;
    NewInitializer = nullptr;
}

}  // namespace Kelo
