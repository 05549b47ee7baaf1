/*
 * Maps component type names to a factory that puts the component on an object and a reader that
 * fills it from JSON. One table goes from name to those two functions, a second from C++ type to
 * name. AddTyped fills both and Add only the first; Create and ReadFields then work by name, while
 * CreateLike goes from a live component through the second table to Create. No lock guards the
 * tables, so registration must not overlap lookups on other threads.
 */
#include "platform/engine/ComponentRegistry.h"

#include <map>
#include <typeindex>
#include <unordered_map>

#include <rapidjson/document.h>

#include "platform/engine/Debug.h"
#include "platform/engine/Transform.h"

namespace Engine {

namespace {
struct Entry {
    ComponentRegistry::Factory factory;
    ComponentRegistry::FieldReader reader;
};
// Reads [x, y] / [x, y, z] / [x, y, z, w] number arrays; false when present but malformed.
template <int N>
bool ReadVec(const JsonValue& fields, const char* name, glm::vec<N, float>& out, std::string& error) {
    auto it = fields.FindMember(name);
    // An absent field is a success that leaves `out` alone, so the caller's starting value stands.
    if (it == fields.MemberEnd()) return true;
    const auto& v = it->value;
    if (!v.IsArray() || v.Size() != static_cast<rapidjson::SizeType>(N)) {
        error = std::string("field '") + name + "' must be an array of " + std::to_string(N) + " numbers";
        return false;
    }
    for (int i = 0; i < N; ++i) {
        if (!v[static_cast<rapidjson::SizeType>(i)].IsNumber()) {
            error = std::string("field '") + name + "' must hold numbers only";
            return false;
        }
        // Stored as checked: [1, 2, "x"] fails with two elements already written, so callers pass
        // locals and drop them on failure.
        out[i] = v[static_cast<rapidjson::SizeType>(i)].GetFloat();
    }
    return true;
}

bool ReadTransform(Component& c, const JsonValue& fields, std::string& error) {
    auto& t = static_cast<Transform&>(c);
    if (!fields.IsObject()) return true;
    // Current values are the starting point: JSON holding just localPosition writes the old scale
    // back unchanged.
    Vector3 pos = t.localPosition(), scale = t.localScale(), euler(0, 0, 0);
    if (!ReadVec<3>(fields, "localPosition", pos, error) || !ReadVec<3>(fields, "localScale", scale, error)) return false;
    // read whole or not at all, so never worked out of the rotation
    bool hasEuler = fields.HasMember("localEulerAngles");
    if (!ReadVec<3>(fields, "localEulerAngles", euler, error)) return false;
    t.SetLocalPosition(pos);
    t.SetLocalScale(scale);
    if (hasEuler) t.SetLocalEulerAngles(euler);
    if (auto* rt = t.AsRect()) {
        Vector2 amin = rt->anchorMin(), amax = rt->anchorMax(), pivot = rt->pivot(), pos2 = rt->anchoredPosition(),
                size = rt->sizeDelta();
        if (!ReadVec<2>(fields, "anchorMin", amin, error) || !ReadVec<2>(fields, "anchorMax", amax, error) ||
            !ReadVec<2>(fields, "pivot", pivot, error) || !ReadVec<2>(fields, "anchoredPosition", pos2, error) ||
            !ReadVec<2>(fields, "sizeDelta", size, error))
            return false;
        // Reached once all five rect fields have parsed, so a malformed one changes none of them.
        rt->SetAnchorMin(amin);
        rt->SetAnchorMax(amax);
        rt->SetPivot(pivot);
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(pos2);
    }
    return true;
}

// Built on first use, so static initializers elsewhere can register safely early. std::less<>
// allows lookup by string_view without building a string.
std::map<std::string, Entry, std::less<>>& Table() {
    // The engine's own kinds are always known; the object's existing transform is the one read.
    static std::map<std::string, Entry, std::less<>> table = {
        {"Engine.Transform", Entry{[](GameObject& go) -> Component& { return go.transform(); }, ReadTransform}},
        {"Engine.RectTransform",
         Entry{[](GameObject& go) -> Component& {
                   if (auto* rt = go.transform().AsRect()) return *rt;
                   return go.AddComponent<RectTransform>();
               },
               ReadTransform}},
    };
    return table;
}
std::unordered_map<std::type_index, std::string>& TypeNames() {
    static std::unordered_map<std::type_index, std::string> names;
    return names;
}
}  // namespace

void ComponentRegistry::AddTyped(const std::type_info& type, std::string typeName, Factory factory, FieldReader reader) {
    // Copied, because the next line moves the name away. One type registered as "A" and then "B"
    // can be created by both names, while NameOf and CreateLike use "B".
    TypeNames()[std::type_index(type)] = typeName;
    Add(std::move(typeName), std::move(factory), std::move(reader));
}

std::string ComponentRegistry::NameOf(const Component& c) {
    // typeid gives the runtime type, so a subclass of a registered type does not match. The
    // built-in transform kinds sit only in the name table and get TypeName() here unless also
    // added through AddTyped.
    auto it = TypeNames().find(std::type_index(typeid(c)));
    return it != TypeNames().end() ? it->second : std::string(c.TypeName());
}

Component* ComponentRegistry::CreateLike(const Component& like, GameObject& go) {
    auto it = TypeNames().find(std::type_index(typeid(like)));
    return it == TypeNames().end() ? nullptr : Create(it->second, go);
}

void ComponentRegistry::Add(std::string typeName, Factory factory, FieldReader reader) {
    // Replaces an existing entry, so the last registration of a name wins, built-in ones included.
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
    // A type registered without a reader accepts its JSON unread.
    if (!it->second.reader) return true;
    return it->second.reader(c, fields, error);
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> out;
    for (auto& [k, v] : Table()) out.push_back(k);
    return out;
}

}  // namespace Engine
