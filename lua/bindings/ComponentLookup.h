#pragma once
// Components found by type name, as scripts ask for them. A kind registered here matches its
// subclasses too ("Transform" or "Engine.Transform" finds a RectTransform); any other name is
// compared with the component's registered name and type name, in full or after the last ".".
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "platform/engine/GameObject.h"

namespace Kelo {

void RegisterComponentKind(std::string fullName, bool (*is)(const Engine::Component&));
template <class T>
void RegisterComponentKind(std::string fullName) {
    RegisterComponentKind(std::move(fullName), [](const Engine::Component& c) {
        if constexpr (std::is_same_v<T, Engine::Component>) return true;
        else return dynamic_cast<const T*>(&c) != nullptr;
    });
}
// The engine's own kinds; once per process.
void RegisterComponentKinds();

bool ComponentIs(const Engine::Component& c, std::string_view typeName);
Engine::Component* FindComponent(const Engine::GameObject& go, std::string_view typeName);
std::vector<Engine::Component*> FindComponents(const Engine::GameObject& go, std::string_view typeName);
Engine::Component* FindComponentInChildren(const Engine::GameObject& go, std::string_view typeName, bool includeInactive);

}  // namespace Kelo
