/*
 * Stores a configured value as text or an object reference with a type tag, and converts it to and
 * from the typed variant that LuaTarget passes to its script. The constructors choose the tag and
 * write the text; GetValue parses that text by tag, and SetValue rewrites it for numbers, booleans
 * and colours without changing the tag. The format and parse functions must agree, or a value
 * changes when it is stored and read back. Unreadable numbers throw, while an unreadable colour
 * becomes transparent black.
 */
#include "lua/LuaTargetData.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/assets/Material.h"

namespace Kelo {

namespace {
// A name's position is the numeric value of its LuaTargetDataType; both lookups below cast between
// the two, so the orders must stay the same.
constexpr std::array<std::string_view, 7> kTypeNames = {"Int", "Object", "Float", "String", "Bool", "Color", "Material"};

// The result points into the given text, which must outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Whole text (surrounding blanks and a leading "+" allowed), or none.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
    std::string_view s = Trim(text);
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed
    // beforehand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Stopping early counts as failure: "12abc" is refused, and so is "3.0" when T is an integer.
    // A value out of range, such as 2147483648 for int32_t, fails through ec.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Clamps before scaling, so 1.2 gives 255; 0.5 becomes 127.5 and rounds to 128.
uint8_t ToByte(float channel) {
    float c = std::clamp(channel, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(c * 255.0f));
}

// The cases follow the order of the alternatives in LuaTargetValue; reordering the variant would
// make SetValue's error messages name the wrong kind.
const char* KindText(const LuaTargetValue& v) {
    switch (v.index()) {
        case 0: return "none";
        case 1: return "integer";
        case 2: return "float";
        case 3: return "text";
        case 4: return "boolean";
        case 5: return "colour";
        default: return "object";
    }
}
}  // namespace

std::string_view LuaTargetDataTypeName(LuaTargetDataType type) {
    auto i = static_cast<size_t>(type);
    return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("Unknown");
}

std::optional<LuaTargetDataType> ParseLuaTargetDataType(std::string_view name) {
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name) return static_cast<LuaTargetDataType>(i);
    return std::nullopt;
}

// std::to_chars gives the shortest text that reads back as the same float, so 0.1f is written
// "0.1". The non-finite spellings are the ones GetValue compares against.
std::string FormatLuaTargetFloat(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), ec == std::errc() ? end : buf.data());
}

// Writes red, green, blue, alpha without a "#", which GetValue puts in front before parsing. (1,
// 0.5, 0, 1) becomes "FF8000FF".
std::string FormatLuaTargetColor(const LuaTargetColor& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = ToByte(value[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::optional<LuaTargetColor> ParseHtmlColor(std::string_view text) {
    if (text.size() < 2 || text.front() != '#') return std::nullopt;
    std::string_view hex = text.substr(1);
    for (char c : hex)
        if (HexDigit(c) < 0) return std::nullopt;
    // Alpha starts at 255, so the forms with three or six digits are opaque.
    std::array<int, 4> channels{0, 0, 0, 255};
    if (hex.size() == 3 || hex.size() == 4) {
        // A short digit stands for itself doubled, and d * 17 equals d * 16 + d: "#F80" gives 255,
        // 136, 0.
        for (size_t i = 0; i < hex.size(); ++i) channels[i] = HexDigit(hex[i]) * 17;
    } else if (hex.size() == 6 || hex.size() == 8) {
        for (size_t i = 0; i < hex.size() / 2; ++i) channels[i] = HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]);
    } else {
        return std::nullopt;
    }
    return LuaTargetColor(channels[0] / 255.0f, channels[1] / 255.0f, channels[2] / 255.0f, channels[3] / 255.0f);
}

LuaTargetData::LuaTargetData(int32_t value) : stringValue(std::to_string(value)), dataType(LuaTargetDataType::Int) {}
LuaTargetData::LuaTargetData(float value) : stringValue(FormatLuaTargetFloat(value)), dataType(LuaTargetDataType::Float) {}
LuaTargetData::LuaTargetData(std::string value) : stringValue(std::move(value)), dataType(LuaTargetDataType::String) {}
LuaTargetData::LuaTargetData(bool value) : stringValue(value ? "true" : "false"), dataType(LuaTargetDataType::Bool) {}
LuaTargetData::LuaTargetData(const LuaTargetColor& value)
    : stringValue(FormatLuaTargetColor(value)), dataType(LuaTargetDataType::Color) {}
LuaTargetData::LuaTargetData(Engine::Ref<Engine::Object> value)
    : objectValue(std::move(value)), dataType(LuaTargetDataType::Object) {}
LuaTargetData::LuaTargetData(Engine::Ref<Engine::Material> value)
    : objectValue(value), dataType(LuaTargetDataType::Material) {}
// Takes the parts unchecked; text that does not fit the type shows up when GetValue parses it.
LuaTargetData::LuaTargetData(LuaTargetDataType type, std::string text, Engine::Ref<Engine::Object> object)
    : objectValue(std::move(object)), stringValue(std::move(text)), dataType(type) {}

LuaTargetValue LuaTargetData::GetValue() const {
    switch (dataType) {
        case LuaTargetDataType::Int: {
            auto v = ParseNumber<int32_t>(stringValue);
            if (!v) throw std::invalid_argument("LuaTargetData: '" + stringValue + "' is not a 32-bit integer");
            return *v;
        }
        case LuaTargetDataType::Float: {
            std::string_view s = Trim(stringValue);
            if (s == "NaN") return std::nanf("");
            if (s == "Infinity") return INFINITY;
            if (s == "-Infinity") return -INFINITY;
            auto v = ParseNumber<float>(stringValue);
            if (!v) throw std::invalid_argument("LuaTargetData: '" + stringValue + "' is not a number");
            return *v;
        }
        // An exact comparison: "True" or " true" reads as false, without an error.
        case LuaTargetDataType::Bool: return stringValue == "true";
        case LuaTargetDataType::String: return stringValue;
        // A text of six digits is opaque. One that already starts with "#" ends up with two and
        // falls back to (0, 0, 0, 0).
        case LuaTargetDataType::Color: return ParseHtmlColor("#" + stringValue).value_or(LuaTargetColor(0, 0, 0, 0));
        case LuaTargetDataType::Object:
        case LuaTargetDataType::Material: return objectValue;
    }
    // Reached when dataType holds a number outside the enum; LuaTarget::ToLua turns this into nil.
    return std::monostate{};
}

void LuaTargetData::SetValue(const LuaTargetValue& val) {
    auto wrongKind = [&]() {
        return std::invalid_argument("LuaTargetData: a " + std::string(KindText(val)) + " cannot be stored in a " +
                                     std::string(LuaTargetDataTypeName(dataType)) + " value");
    };
    switch (dataType) {
        case LuaTargetDataType::Int:
            // The held alternative must match exactly, with no conversion between kinds: an
            // int32_t offered to a Float value throws, as a float does for an Int.
            if (auto* i = std::get_if<int32_t>(&val)) { stringValue = std::to_string(*i); return; }
            throw wrongKind();
        case LuaTargetDataType::Float:
            if (auto* f = std::get_if<float>(&val)) { stringValue = FormatLuaTargetFloat(*f); return; }
            throw wrongKind();
        case LuaTargetDataType::Bool:
            if (auto* b = std::get_if<bool>(&val)) { stringValue = *b ? "true" : "false"; return; }
            throw wrongKind();
        case LuaTargetDataType::Color:
            if (auto* c = std::get_if<LuaTargetColor>(&val)) { stringValue = FormatLuaTargetColor(*c); return; }
            throw wrongKind();
        default: return;
    }
}

// Material reports its own class here, although GetValue returns it as a plain Engine::Object
// reference. A tag outside the enum gives typeid(void).
std::type_index LuaTargetData::GetCSType() const {
    switch (dataType) {
        case LuaTargetDataType::Int: return typeid(int32_t);
        case LuaTargetDataType::Float: return typeid(float);
        case LuaTargetDataType::String: return typeid(std::string);
        case LuaTargetDataType::Bool: return typeid(bool);
        case LuaTargetDataType::Color: return typeid(LuaTargetColor);
        case LuaTargetDataType::Material: return typeid(Engine::Material);
        case LuaTargetDataType::Object: return typeid(Engine::Object);
    }
    return typeid(void);
}

}  // namespace Kelo
