#pragma once
// Component types by full type name: a factory and an authored-field reader, so object templates
// stored as JSON can be turned into live components.
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/engine/GameObject.h"

namespace Engine {

class GameObject;

class ComponentRegistry {
public:
    using Factory = std::function<Component&(GameObject&)>;
    // Reads authored fields; returns false with `error` set for a field of the wrong kind.
    using FieldReader = std::function<bool(Component&, const JsonValue& fields, std::string& error)>;

    template <class T>
    static void Register(std::string typeName, FieldReader reader = {}) {
        AddTyped(typeid(T), std::move(typeName),
                 [](GameObject& go) -> Component& { return go.template AddComponent<T>(); }, std::move(reader));
    }
    static void AddTyped(const std::type_info& type, std::string typeName, Factory factory, FieldReader reader);
    static void Add(std::string typeName, Factory factory, FieldReader reader);
    static bool Has(std::string_view typeName);
    static Component* Create(std::string_view typeName, GameObject& go);
    static bool ReadFields(std::string_view typeName, Component& c, const JsonValue& fields, std::string& error);
    static std::vector<std::string> Names();
    // The registered name of a live component's type (its TypeName() when not registered).
    static std::string NameOf(const Component& c);
    // A new component of the same registered type as `like`, on `go`; null when unregistered.
    static Component* CreateLike(const Component& like, GameObject& go);
};

}  // namespace Engine
