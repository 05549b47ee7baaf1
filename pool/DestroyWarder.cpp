/*
 * Turns the engine's OnDestroy callback into the Destroyed event, passing the component itself so
 * a listener can reach the dying object; with no subscribers, as after a pool removes its handler,
 * it does nothing.
 */
#include "pool/DestroyWarder.h"

#include <mutex>
#include <string>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "pool/PoolManager.h"
#include "pool/detail/CallOut.h"

namespace Kelo {

void DestroyWarder::OnDestroy() {
    if (Destroyed.Empty()) return;
    if (PoolManager::debug) Engine::Debug::Log("DestroyWarder Destroy " + gameObject().Name());
    detail::Raise(Destroyed, *this);
}

void DestroyWarder::RegisterType() {
    static std::once_flag once;
    std::call_once(once, [] { Engine::ComponentRegistry::Register<DestroyWarder>(std::string(kTypeName)); });
}

}  // namespace Kelo
