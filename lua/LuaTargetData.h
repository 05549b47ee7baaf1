#pragma once
// One value configured on a LuaTarget and injected into its script's "args" table. Plain kinds
// keep a text form (what the scene stores); objects and materials keep a reference.
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/Object.h"

namespace Engine {
class Material;
}

namespace Kelo {

enum class LuaTargetDataType : int { Int = 0, Object = 1, Float = 2, String = 3, Bool = 4, Color = 5, Material = 6 };

std::string_view LuaTargetDataTypeName(LuaTargetDataType type);
std::optional<LuaTargetDataType> ParseLuaTargetDataType(std::string_view name);

// A colour as red, green, blue, alpha in [0, 1].
using LuaTargetColor = glm::vec4;

// What GetValue hands out: the kind's host value.
using LuaTargetValue =
    std::variant<std::monostate, int32_t, float, std::string, bool, LuaTargetColor, Engine::Ref<Engine::Object>>;

class LuaTargetData {
public:
    LuaTargetData() = default;  // an Int with an empty text
    explicit LuaTargetData(int32_t value);
    explicit LuaTargetData(float value);
    explicit LuaTargetData(std::string value);
    explicit LuaTargetData(const char* value) : LuaTargetData(std::string(value)) {}
    explicit LuaTargetData(bool value);
    explicit LuaTargetData(const LuaTargetColor& value);
    explicit LuaTargetData(Engine::Ref<Engine::Object> value);
    explicit LuaTargetData(Engine::Ref<Engine::Material> value);
    // The stored form as an author writes it; the text is read by GetValue.
    LuaTargetData(LuaTargetDataType type, std::string stringValue, Engine::Ref<Engine::Object> objectValue = {});

    // The value of the kind. Int and Float texts that are not numbers throw std::invalid_argument
    // naming the text; a Color text that is not hexadecimal yields the all-zero colour.
    LuaTargetValue GetValue() const;
    // Rewrites the text of Int, Float, Bool and Color values; other kinds stay as they are.
    // A value of another kind than dataType throws std::invalid_argument.
    void SetValue(const LuaTargetValue& val);
    std::type_index GetCSType() const;

    Engine::Ref<Engine::Object> objectValue;
    std::string stringValue;
    LuaTargetDataType dataType = LuaTargetDataType::Int;
};

// Text forms shared with the component's authored-field reader and tests.
std::string FormatLuaTargetFloat(float value);
// Eight upper-case hexadecimal digits RRGGBBAA.
std::string FormatLuaTargetColor(const LuaTargetColor& value);
// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA"; none for anything else.
std::optional<LuaTargetColor> ParseHtmlColor(std::string_view text);

// Id → value in insertion order, ids unique (the later of two equal ids wins, in the first's place).
using LuaTargetValues = std::vector<std::pair<std::string, std::optional<LuaTargetData>>>;

}  // namespace Kelo
