// The authored fields of the Lua-bound component: the copy made by Instantiate, and the reader
// of its fields in templates and scenes.
#include "lua/LuaTarget.h"

#include <rapidjson/document.h>

#include "platform/assets/Material.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"

namespace Kelo {

// Copies only the authored settings: the file name, the ids and the values, with object references
// still pointing at the same objects. A source of any other component type is passed over and
// changes nothing.
void LuaTarget::CopyAuthoredFields(const Engine::Component& source) {
    if (auto* other = dynamic_cast<const LuaTarget*>(&source)) {
        luaFilename = other->luaFilename;
        m_Ids = other->m_Ids;
        m_Objects = other->m_Objects;
    }
}

namespace {
// Turns one JSON value into one list entry. Null is valid and gives an empty entry, which keeps
// its place in the list. On failure out is not touched, and error holds a text without the
// position, which ReadLuaTarget puts in front.
bool ReadData(const Engine::JsonValue& v, std::optional<LuaTargetData>& out, std::string& error) {
    if (v.IsNull()) {
        out.reset();
        return true;
    }
    if (!v.IsObject()) {
        error = "a value must be an object or null";
        return false;
    }
    LuaTargetData data;
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
        std::string_view name(it->name.GetString(), it->name.GetStringLength());
        const auto& f = it->value;
        if (name == "dataType") {
            std::optional<LuaTargetDataType> type;
            // A kind may be written as its name or its number, so 2 gives Float. The range is
            // checked before the cast, so 7 leaves type empty and ends in the error below.
            if (f.IsString()) type = ParseLuaTargetDataType(std::string_view(f.GetString(), f.GetStringLength()));
            else if (f.IsInt() && f.GetInt() >= 0 && f.GetInt() <= static_cast<int>(LuaTargetDataType::Material))
                type = static_cast<LuaTargetDataType>(f.GetInt());
            if (!type) {
                error = "dataType must be one of Int, Object, Float, String, Bool, Color, Material (or 0 to 6)";
                return false;
            }
            data.dataType = *type;
        } else if (name == "stringValue") {
            if (!f.IsString()) {
                error = "stringValue must be a text";
                return false;
            }
            // The text is not checked against the kind here: "abc" with Int is read without
            // complaint and throws only when GetValue is called.
            data.stringValue.assign(f.GetString(), f.GetStringLength());
        } else if (name != "objectValue") {
            error = "unknown value field '" + std::string(name) + "'";
            return false;
        }
    }
    // The reference is resolved after the loop because JSON members come in any order, and
    // dataType, which decides whether a Material is required, may stand after objectValue. A null
    // reference counts as none.
    if (auto it = v.FindMember("objectValue"); it != v.MemberEnd() && !it->value.IsNull()) {
        auto kind = data.dataType == LuaTargetDataType::Material ? Engine::AssetKind::Material : Engine::AssetKind::Any;
        auto found = Engine::ResolveAssetReference(it->value, kind);
        if (!found) {
            error = "objectValue: " + found.Error();
            return false;
        }
        data.objectValue = *found;
    }
    out = std::move(data);
    return true;
}

// All or nothing: a template with one bad field leaves the component unconfigured.
bool ReadLuaTarget(Engine::Component& c, const Engine::JsonValue& fields, std::string& error) {
    auto* target = dynamic_cast<LuaTarget*>(&c);
    if (!target) {
        error = "not a Kelo.LuaTarget component";
        return false;
    }
    // Fields that are not an object count as nothing configured, which is a success and leaves the
    // component as it was.
    if (!fields.IsObject()) return true;
    // The work is done on copies that start from the current values. A field that is not mentioned
    // keeps its value, and an early return leaves the component untouched.
    std::string filename = target->luaFilename;
    std::vector<std::string> ids = target->m_Ids;
    std::vector<std::optional<LuaTargetData>> objects = target->m_Objects;
    for (auto it = fields.MemberBegin(); it != fields.MemberEnd(); ++it) {
        std::string_view name(it->name.GetString(), it->name.GetStringLength());
        const auto& f = it->value;
        if (name == "luaFilename") {
            if (!f.IsString()) {
                error = "luaFilename must be a text";
                return false;
            }
            filename.assign(f.GetString(), f.GetStringLength());
        } else if (name == "m_Ids") {
            if (!f.IsArray()) {
                error = "m_Ids must be a list of texts";
                return false;
            }
            // A list in the document replaces the earlier one; it is not appended to it.
            ids.clear();
            for (const auto& e : f.GetArray()) {
                if (!e.IsString()) {
                    error = "m_Ids must be a list of texts";
                    return false;
                }
                ids.emplace_back(e.GetString(), e.GetStringLength());
            }
        } else if (name == "m_Objects") {
            if (!f.IsArray()) {
                error = "m_Objects must be a list of values";
                return false;
            }
            objects.clear();
            for (const auto& e : f.GetArray()) {
                std::optional<LuaTargetData> data;
                if (!ReadData(e, data, error)) {
                    // Only good entries have been added so far, so the size is the index of the
                    // bad one: if the third entry fails, two are stored and the text begins
                    // "m_Objects[2]: ".
                    error = "m_Objects[" + std::to_string(objects.size()) + "]: " + error;
                    return false;
                }
                objects.push_back(std::move(data));
            }
        } else {
            error = "unknown field '" + std::string(name) + "'";
            return false;
        }
    }
    // Every field has been read by now, so the three results are stored together.
    target->luaFilename = std::move(filename);
    target->m_Ids = std::move(ids);
    target->m_Objects = std::move(objects);
    return true;
}
}  // namespace

void LuaTarget::RegisterType() { Engine::ComponentRegistry::Register<LuaTarget>(std::string(kTypeName), ReadLuaTarget); }

}  // namespace Kelo
