/*
 * Answers whether a component goes by a given type name, and searches an object or its subtree for
 * such components. Registered kinds are asked first through their type test, and names without a
 * kind are compared as text. The finders all rest on ComponentIs and skip destroyed components.
 */
#include "lua/bindings/ComponentLookup.h"

#include <mutex>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Transform.h"

namespace Kelo {

namespace {

struct Kind {
    std::string fullName;
    std::string shortName;
    bool (*is)(const Engine::Component&);
};

// A static inside the function exists from the first call, so registration does not depend on the
// order in which globals are set up.
std::vector<Kind>& Kinds() {
    static std::vector<Kind> kinds;
    return kinds;
}

// "Engine.Transform" gives "Transform"; a name without a dot is returned whole.
std::string_view ShortName(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

}  // namespace

// Registering a full name again replaces its test and keeps its place in the search order.
void RegisterComponentKind(std::string fullName, bool (*is)(const Engine::Component&)) {
    for (auto& k : Kinds())
        if (k.fullName == fullName) {
            k.is = is;
            return;
        }
    std::string shortName(ShortName(fullName));
    Kinds().push_back(Kind{std::move(fullName), std::move(shortName), is});
}

void RegisterComponentKinds() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterComponentKind<Engine::Component>("Engine.Component");
        RegisterComponentKind<Engine::Behaviour>("Engine.Behaviour");
        RegisterComponentKind<Engine::Transform>("Engine.Transform");
        RegisterComponentKind<Engine::RectTransform>("Engine.RectTransform");
    });
}

bool ComponentIs(const Engine::Component& c, std::string_view typeName) {
    // The first kind with a matching name decides, even when its answer is no; the text comparison
    // below is not reached then.
    for (const auto& k : Kinds())
        if (k.fullName == typeName || k.shortName == typeName) return k.is(c);
    std::string registered = Engine::ComponentRegistry::NameOf(c);
    return registered == typeName || c.TypeName() == typeName || ShortName(registered) == typeName ||
           ShortName(c.TypeName()) == typeName;
}

Engine::Component* FindComponent(const Engine::GameObject& go, std::string_view typeName) {
    for (size_t i = 0; i < go.ComponentCount(); ++i) {
        Engine::Component& c = go.ComponentAt(i);
        if (!c.IsDestroyed() && ComponentIs(c, typeName)) return &c;
    }
    return nullptr;
}

std::vector<Engine::Component*> FindComponents(const Engine::GameObject& go, std::string_view typeName) {
    std::vector<Engine::Component*> out;
    for (size_t i = 0; i < go.ComponentCount(); ++i) {
        Engine::Component& c = go.ComponentAt(i);
        if (!c.IsDestroyed() && ComponentIs(c, typeName)) out.push_back(&c);
    }
    return out;
}

Engine::Component* FindComponentInChildren(const Engine::GameObject& go, std::string_view typeName, bool includeInactive) {
    // An inactive object ends the search for its whole subtree. Otherwise the object itself comes
    // first, then its children depth first in order.
    if (!includeInactive && !go.activeInHierarchy()) return nullptr;
    if (auto* c = FindComponent(go, typeName)) return c;
    for (size_t i = 0; i < go.ChildCount(); ++i)
        if (auto* c = FindComponentInChildren(go.Child(i), typeName, includeInactive)) return c;
    return nullptr;
}

}  // namespace Kelo
