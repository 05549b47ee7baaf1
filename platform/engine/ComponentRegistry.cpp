#include "platform/engine/ComponentRegistry.h"

#include <map>
#include <typeindex>
#include <unordered_map>

#include <rapidjson/document.h>

#include "platform/engine/Debug.h"

namespace Engine {

namespace {
struct Entry {
    ComponentRegistry::Factory factory;
    ComponentRegistry::FieldReader reader;
};
std::map<std::string, Entry, std::less<>>& Table() {
    static std::map<std::string, Entry, std::less<>> table;
    return table;
}
std::unordered_map<std::type_index, std::string>& TypeNames() {
    static std::unordered_map<std::type_index, std::string> names;
    return names;
}
}  // namespace

void ComponentRegistry::AddTyped(const std::type_info& type, std::string typeName, Factory factory, FieldReader reader) {
    TypeNames()[std::type_index(type)] = typeName;
    Add(std::move(typeName), std::move(factory), std::move(reader));
}

std::string ComponentRegistry::NameOf(const Component& c) {
    auto it = TypeNames().find(std::type_index(typeid(c)));
    return it != TypeNames().end() ? it->second : std::string(c.TypeName());
}

Component* ComponentRegistry::CreateLike(const Component& like, GameObject& go) {
    auto it = TypeNames().find(std::type_index(typeid(like)));
    return it == TypeNames().end() ? nullptr : Create(it->second, go);
}

void ComponentRegistry::Add(std::string typeName, Factory factory, FieldReader reader) {
    Table()[std::move(typeName)] = Entry{std::move(factory), std::move(reader)};
}

bool ComponentRegistry::Has(std::string_view typeName) { return Table().count(typeName) != 0; }

Component* ComponentRegistry::Create(std::string_view typeName, GameObject& go) {
    auto it = Table().find(typeName);
    if (it == Table().end() || !it->second.factory) return nullptr;
    return &it->second.factory(go);
}

bool ComponentRegistry::ReadFields(std::string_view typeName, Component& c, const JsonValue& fields, std::string& error) {
    auto it = Table().find(typeName);
    if (it == Table().end()) {
        error = "unknown component type " + std::string(typeName);
        return false;
    }
    if (!it->second.reader) return true;
    return it->second.reader(c, fields, error);
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> out;
    for (auto& [k, v] : Table()) out.push_back(k);
    return out;
}

}  // namespace Engine
