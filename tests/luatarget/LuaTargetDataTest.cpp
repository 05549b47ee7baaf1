// Configured values: text forms, GetValue/SetValue per kind, the saved-values map.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "lua/LuaTarget.h"
#include "lua/LuaTargetData.h"
#include "platform/assets/Material.h"
#include "platform/engine/GameObject.h"
#include "tests/support/EngineFixture.h"

using Kelo::LuaTarget;
using Kelo::LuaTargetColor;
using Kelo::LuaTargetData;
using Kelo::LuaTargetDataType;
using Kelo::LuaTargetValue;

namespace KeloTest {
namespace {

// Checks configured values that are stored as a kind plus a text, first from constructor to text
// and then from text back to a typed value. Parsing happens when the value is read, so bad text
// can be stored: a number then throws, while a bad colour or bool quietly reads as zero or false.
// Later tests cover rewriting a value in place, the host type reported for a kind, and the
// component's two parallel lists of ids and values, which are converted to ordered pairs and back.
TEST(LuaTargetData, ConstructorsWriteTheTextForms) {
    struct Case {
        LuaTargetData data;
        LuaTargetDataType type;
        const char* text;
    };
    // Floats are written in a short form that still reads back: 0.1f gives "0.1" and 3.0f gives
    // "3". A colour channel is scaled to 255 and rounded, so 0.5 becomes 127.5, then 128, which is
    // hex 80.
    const Case cases[] = {
        {LuaTargetData(int32_t{-42}), LuaTargetDataType::Int, "-42"},
        {LuaTargetData(1.5f), LuaTargetDataType::Float, "1.5"},
        {LuaTargetData(0.1f), LuaTargetDataType::Float, "0.1"},
        {LuaTargetData(3.0f), LuaTargetDataType::Float, "3"},
        {LuaTargetData(true), LuaTargetDataType::Bool, "true"},
        {LuaTargetData(false), LuaTargetDataType::Bool, "false"},
        {LuaTargetData("hello"), LuaTargetDataType::String, "hello"},
        {LuaTargetData(LuaTargetColor(1, 0.5f, 0, 1)), LuaTargetDataType::Color, "FF8000FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.data.dataType, c.type);
        EXPECT_EQ(c.data.stringValue, c.text);
    }
}

TEST(LuaTargetData, GetValueReadsEachKind) {
    // Spaces around the number are ignored. The next line reads the lowest 32-bit value, which
    // must not overflow while its sign is handled.
    EXPECT_EQ(std::get<int32_t>(LuaTargetData(LuaTargetDataType::Int, " 17 ").GetValue()), 17);
    EXPECT_EQ(std::get<int32_t>(LuaTargetData(LuaTargetDataType::Int, "-2147483648").GetValue()), INT32_MIN);
    EXPECT_FLOAT_EQ(std::get<float>(LuaTargetData(LuaTargetDataType::Float, "2.25").GetValue()), 2.25f);
    EXPECT_FLOAT_EQ(std::get<float>(LuaTargetData(LuaTargetDataType::Float, "1e3").GetValue()), 1000.0f);
    EXPECT_EQ(std::get<bool>(LuaTargetData(LuaTargetDataType::Bool, "true").GetValue()), true);
    // The match is exact and case-sensitive, and other text reads as false without an error,
    // unlike the number kinds.
    for (const char* notTrue : {"True", "1", "yes", ""})
        EXPECT_EQ(std::get<bool>(LuaTargetData(LuaTargetDataType::Bool, notTrue).GetValue()), false) << notTrue;
    EXPECT_EQ(std::get<std::string>(LuaTargetData(LuaTargetDataType::String, "x y").GetValue()), "x y");
    // Object kinds hand out the reference and ignore the text.
    LuaTargetData none(LuaTargetDataType::Object, "ignored");
    EXPECT_FALSE(std::get<Engine::Ref<Engine::Object>>(none.GetValue()));
}

TEST(LuaTargetData, NumbersThatDoNotParseThrowNamingTheText) {
    // In turn: no digits, no text, trailing characters, one above the largest int32_t, and a
    // fraction. The whole text has to be a number in range; "12x" does not read as 12.
    for (const char* text : {"abc", "", "12x", "2147483648", "1.5"}) {
        SCOPED_TRACE(text);
        try {
            LuaTargetData(LuaTargetDataType::Int, text).GetValue();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            // The full message is compared because the offending text in quotes is what leads a
            // reader back to the bad setting.
            EXPECT_EQ(std::string(e.what()), std::string("LuaTargetData: '") + text + "' is not a 32-bit integer");
        }
    }
    EXPECT_THROW(LuaTargetData(LuaTargetDataType::Float, "fast").GetValue(), std::invalid_argument);
}

TEST(LuaTargetData, ColoursParseAsHtmlHexAndFailToZero) {
    struct Case {
        const char* text;
        LuaTargetColor expected;
    };
    // Three or four digits are doubled, so A becomes AA, which is 170, and 8 becomes 88, which is
    // 136. Without alpha digits the colour is opaque. Seven digits fit no form, and a failure
    // gives alpha 0 as well, which sets it apart from an opaque black.
    const Case cases[] = {
        {"FF000080", {1, 0, 0, 128 / 255.0f}},
        {"00ff00", {0, 1, 0, 1}},
        {"F0A", {1, 0, 170 / 255.0f, 1}},
        {"F0A8", {1, 0, 170 / 255.0f, 136 / 255.0f}},
        {"GG0000FF", {0, 0, 0, 0}},
        {"FF00000", {0, 0, 0, 0}},
        {"#FF0000FF", {0, 0, 0, 0}},  // stored without "#"
        {"red", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = std::get<LuaTargetColor>(LuaTargetData(LuaTargetDataType::Color, c.text).GetValue());
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(value[i], c.expected[i]) << i;
    }
}

TEST(LuaTargetData, SetValueRewritesPlainKindsOnly) {
    LuaTargetData i(int32_t{1});
    i.SetValue(int32_t{99});
    EXPECT_EQ(i.stringValue, "99");
    LuaTargetData f(1.0f);
    f.SetValue(0.25f);
    EXPECT_EQ(f.stringValue, "0.25");
    LuaTargetData b(false);
    b.SetValue(true);
    EXPECT_EQ(b.stringValue, "true");
    LuaTargetData c(LuaTargetColor(0, 0, 0, 0));
    c.SetValue(LuaTargetColor(0, 0, 1, 0.5f));
    EXPECT_EQ(c.stringValue, "0000FF80");

    LuaTargetData s("keep");
    // String and object kinds ignore SetValue without an error, even when the new value has the
    // right type, so a caller gets no sign that nothing changed.
    s.SetValue(std::string("other"));
    EXPECT_EQ(s.stringValue, "keep");
    LuaTargetData o{Engine::Ref<Engine::Object>()};
    o.SetValue(int32_t{3});
    EXPECT_EQ(o.dataType, LuaTargetDataType::Object);
    EXPECT_EQ(o.stringValue, "");

    // For the plain kinds a value of another type is refused: an Int takes no float, and a Bool
    // takes no string even if its text is "true".
    EXPECT_THROW(i.SetValue(1.5f), std::invalid_argument);
    EXPECT_THROW(b.SetValue(std::string("true")), std::invalid_argument);
    // The refused call left the earlier text in place.
    EXPECT_EQ(i.stringValue, "99");
}

TEST(LuaTargetData, HostTypeFollowsTheKind) {
    EXPECT_EQ(LuaTargetData(int32_t{1}).GetCSType(), std::type_index(typeid(int32_t)));
    EXPECT_EQ(LuaTargetData(1.0f).GetCSType(), std::type_index(typeid(float)));
    EXPECT_EQ(LuaTargetData("x").GetCSType(), std::type_index(typeid(std::string)));
    EXPECT_EQ(LuaTargetData(true).GetCSType(), std::type_index(typeid(bool)));
    EXPECT_EQ(LuaTargetData(LuaTargetColor()).GetCSType(), std::type_index(typeid(LuaTargetColor)));
    EXPECT_EQ(LuaTargetData(Engine::Ref<Engine::Object>()).GetCSType(), std::type_index(typeid(Engine::Object)));
    // The type comes from the reference's declared class, so it is known even though the reference
    // is empty.
    EXPECT_EQ(LuaTargetData(Engine::Ref<Engine::Material>()).GetCSType(), std::type_index(typeid(Engine::Material)));
}

using SavedValues = EngineTest;

TEST_F(SavedValues, MapsIdsToValuesAndBack) {
    auto& t = Engine::GameObject::Create("Holder").AddComponent<LuaTarget>();
    // The lists are matched by index and may differ in length: "orphan" has no partner in the
    // second list.
    t.m_Ids = {"a", "b", "a", "orphan"};
    t.m_Objects = {LuaTargetData(int32_t{1}), std::nullopt, LuaTargetData(int32_t{3})};
    auto saved = t.savedValues();
    ASSERT_EQ(saved.size(), 2u);  // the later "a" wins in the first's place; "orphan" has no value
    EXPECT_EQ(saved[0].first, "a");
    EXPECT_EQ(saved[0].second->stringValue, "3");
    EXPECT_EQ(saved[1].first, "b");
    // An id whose slot is present but empty stays listed without a value, whereas an id past the
    // end of the values is dropped.
    EXPECT_FALSE(saved[1].second.has_value());

    t.SetSavedValues({{"z", LuaTargetData("last")}, {"y", std::nullopt}});
    // Both lists are replaced, not merged, and the given order is kept: "z" stays before "y" and
    // nothing is sorted.
    EXPECT_EQ(t.m_Ids, (std::vector<std::string>{"z", "y"}));
    ASSERT_EQ(t.m_Objects.size(), 2u);
    EXPECT_EQ(t.m_Objects[0]->stringValue, "last");
    EXPECT_FALSE(t.m_Objects[1].has_value());
}

}  // namespace
}  // namespace KeloTest
