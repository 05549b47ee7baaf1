/*
 * Delivers a named text message to the components of an object found by name. SendMessage posts
 * the delivery to MainThreadQueue, and DeliverMessage does the work when the queue is drained. The
 * name is therefore looked up at delivery, not at sending.
 */
#include "platform/engine/Messages.h"

#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/detail/World.h"

namespace Engine {

void SendMessage(std::string objectName, std::string method, std::string text) {
    MainThreadQueue::Post([objectName = std::move(objectName), method = std::move(method), text = std::move(text)] {
        DeliverMessage(objectName, method, text);
    });
}

bool DeliverMessage(std::string_view objectName, std::string_view method, const std::string& text) {
    KeepAlive keep;
    GameObject* go = GameObject::Find(objectName);
    if (!go) {
        Debug::LogWarning("[SendMessage] No object named \"" + std::string(objectName) + "\" for " + std::string(method) +
                          ": dropped");
        return false;
    }
    // Snapshot: a receiver may add or destroy components (its own object included).
    Ref<GameObject> target(go);
    std::vector<Ref<Component>> components;
    for (size_t i = 0; i < go->ComponentCount(); ++i) components.emplace_back(&go->ComponentAt(i));
    bool taken = false;
    for (const auto& ref : components) {
        if (!target) break;
        // A component destroyed by an earlier receiver reads as null here, and the cast of null is
        // null, so it is skipped.
        Component* c = ref.Get();
        auto* receiver = dynamic_cast<MessageReceiver*>(c);
        if (!receiver) continue;
        // The call stands left of ||, so later receivers still get the message after one has taken
        // it.
        detail::Call(*c, [&] { taken = receiver->ReceiveMessage(method, text) || taken; });
    }
    if (!taken && target)
        Debug::LogWarning("[SendMessage] \"" + std::string(objectName) + "\" has no receiver for " + std::string(method) +
                          ": dropped");
    return taken;
}

}  // namespace Engine
