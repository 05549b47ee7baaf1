// A LuaTarget carried by an object template: fields read through the component registry, the
// script's table driven after instantiation, clones copying the authored fields.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "lua/LuaTarget.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/GameObject.h"
#include "tests/luatarget/TargetFixture.h"
#include "tests/support/LogCapture.h"

using Kelo::LuaTarget;
using Kelo::LuaTargetDataType;

namespace KeloTest {
namespace {

// m_Ids and m_Objects pair by position: "title" belongs to the text "Shop", "glow" to the
// material, and the trailing null keeps a slot for "empty". A dataType may be a name or a number,
// and the 0 here is read as Int. The script reads the "!level" entry as args.level, without the
// mark. Adding an entry to one list alone would shift the pairs that the tests check.
constexpr const char* kPanel = R"({
  "name": "Panel",
  "components": [
    {"type": "Kelo.LuaTarget", "fields": {
      "luaFilename": "UI.Panel",
      "m_Ids": ["title", "!level", "tint", "glow", "empty"],
      "m_Objects": [
        {"dataType": "String", "stringValue": "Shop"},
        {"dataType": 0, "stringValue": "3"},
        {"dataType": "Color", "stringValue": "00FF00FF"},
        {"dataType": "Material", "objectValue": {"$asset": "Assets/UI/Glow.mat"}},
        null
      ]}}
  ],
  "children": [{"name": "Label"}]
})";

// Each run of this script builds a new table and appends it to the global Panels, so the tests can
// reach the first instance as Panels[1] and a clone as Panels[2]. Start concatenates
// self.args.title, which would raise a Lua error if args were still empty at that point.
constexpr const char* kPanelScript = R"lua(
local Panel = { args = {} }
Panels = Panels or {}
function Panel.Start(self) Events[#Events + 1] = 'Start:' .. self.gameObject.name .. ':' .. self.args.title end
function Panel.Update(self) self.ticks = (self.ticks or 0) + 1 end
function Panel.Describe(self)
  return string.format('%s %d %s %.0f %s', self.args.title, self.args.level, self.gameObject.name,
                       self.args.tint.g, self.args.glow.name)
end
Panels[#Panels + 1] = Panel
return Panel
)lua";

// The parsed document is moved into the template. A parse error is recorded by EXPECT_FALSE
// without ending the helper, because the ASSERT forms cannot be used in a function that returns a
// value.
std::unique_ptr<Engine::GameObjectTemplate> MakeTemplate(const char* json) {
    rapidjson::Document doc;
    doc.Parse(json);
    EXPECT_FALSE(doc.HasParseError());
    return std::make_unique<Engine::GameObjectTemplate>("Panel", "assets/ui/panel.prefab", std::move(doc));
}

class TemplateTarget : public TargetTest {
protected:
    // The base setup runs first, so the script is added to a fixture that is already prepared.
    void SetUp() override {
        TargetTest::SetUp();
        resources.AddScript("UI.Panel", kPanelScript);
        // The resolver logs what it is asked for and knows a single path, written in lower case
        // although kPanel says "Assets/UI/Glow.mat", so paths must reach it already lowered. Any
        // other path gets an empty Ref, which the missing picture among the bad fields relies on.
        resolve = [this](const std::string& path, Engine::AssetKind kind) -> Engine::Ref<Engine::Object> {
            asked.push_back(path + " as " + std::string(Engine::KindName(kind)));
            return path == "assets/ui/glow.mat" ? Engine::Ref<Engine::Object>(&glow) : Engine::Ref<Engine::Object>();
        };
    }

    Engine::Material glow{"Glow", "UI/Default"};
    Engine::AssetResolver resolve;
    std::vector<std::string> asked;
};

TEST_F(TemplateTarget, InstantiatedTemplateDrivesItsTable) {
    auto tpl = MakeTemplate(kPanel);
    LogCapture log;
    Engine::GameObject& panel = Engine::InstantiateTemplate(*tpl, resolve);
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
    // kPanel holds one asset reference, so exactly one lookup is expected, with the kind taken
    // from the entry's dataType.
    EXPECT_EQ(asked, std::vector<std::string>{"assets/ui/glow.mat as Material"});

    auto* target = panel.GetComponent<LuaTarget>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->luaFilename, "UI.Panel");
    ASSERT_EQ(target->m_Objects.size(), 5u);
    EXPECT_EQ(target->m_Objects[1]->dataType, LuaTargetDataType::Int);
    // A null entry stays in the list as an empty optional, which keeps later positions in step
    // with m_Ids.
    EXPECT_FALSE(target->m_Objects[4].has_value());
    ASSERT_TRUE(target->Valid());

    // Three frames give one Start event and three ticks, so the first Update has to fall in the
    // same frame as Start.
    Frames(3);
    EXPECT_EQ(TakeEvents(), "Start:Panel(Clone):Shop");
    EXPECT_EQ(Lua("return Panels[1].ticks"), "3");
    auto described = target->InvokeLuaFunction("Describe");
    ASSERT_TRUE(described.has_value());
    // The colour 00FF00FF has full green, so tint.g is 1 and "%.0f" prints "1".
    EXPECT_EQ(std::get<std::string>(described->at(0).Raw()), "Shop 3 Panel(Clone) 1 Glow");
}

TEST_F(TemplateTarget, CloneCopiesAuthoredFieldsAndGetsItsOwnTable) {
    auto tpl = MakeTemplate(kPanel);
    Engine::GameObject& panel = Engine::InstantiateTemplate(*tpl, resolve);
    // The source is itself an instance, so the suffix is added twice and the name becomes
    // "Panel(Clone)(Clone)".
    Engine::GameObject& copy = Engine::Instantiate(panel);
    auto* a = panel.GetComponent<LuaTarget>();
    auto* b = copy.GetComponent<LuaTarget>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->luaFilename, a->luaFilename);
    EXPECT_EQ(b->m_Ids, a->m_Ids);
    ASSERT_EQ(b->m_Objects.size(), a->m_Objects.size());
    EXPECT_TRUE(b->m_Objects[3]->objectValue == a->m_Objects[3]->objectValue);
    // No frame has run yet, so the clone's table must have its gameObject and args as soon as
    // Instantiate returns.
    EXPECT_EQ(Lua("return #Panels, Panels[1] ~= Panels[2], Panels[2].gameObject.name, Panels[2].args.level"),
              "2|true|Panel(Clone)(Clone)|3");
}

TEST_F(TemplateTarget, BadFieldsAreReportedAndLeaveTheComponentUnconfigured) {
    struct Case {
        const char* fields;
        const char* error;  // part of the logged line
    };
    // The second row has a good luaFilename and m_Ids beside the unknown field, yet the checks
    // below expect both to be empty: one bad field discards the whole set. The row with a leading
    // null expects m_Objects[1], so null entries count in the reported position.
    const Case cases[] = {
        {R"({"luaScript": "UI.Panel"})", "unknown field 'luaScript'"},
        {R"({"luaFilename": "UI.Panel", "m_Ids": ["a"], "bad": 1})", "unknown field 'bad'"},
        {R"({"luaFilename": 5})", "luaFilename must be a text"},
        {R"({"m_Ids": ["a", 2]})", "m_Ids must be a list of texts"},
        {R"({"m_Objects": [{"dataType": "Vector"}]})", "m_Objects[0]: dataType must be one of"},
        {R"({"m_Objects": [null, {"dataType": 9}]})", "m_Objects[1]: dataType must be one of"},
        {R"({"m_Objects": [{"dataType": "Int", "stringValue": 3}]})", "m_Objects[0]: stringValue must be a text"},
        {R"({"m_Objects": [{"dataType": "Object", "objectValue": {"$asset": "Assets/UI/None.png"}}]})",
         "m_Objects[0]: objectValue: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        std::string json = std::string(R"({"name": "Bad", "components": [{"type": "Kelo.LuaTarget", "fields": )") + c.fields + "}]}";
        auto tpl = MakeTemplate(json.c_str());
        LogCapture log;
        Engine::GameObject& go = Engine::InstantiateTemplate(*tpl, resolve);
        auto* target = go.GetComponent<LuaTarget>();
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->luaFilename, "");
        EXPECT_TRUE(target->m_Ids.empty());
        EXPECT_TRUE(target->m_Objects.empty());
        EXPECT_FALSE(target->Valid());
        bool found = false;
        // Both texts must stand in the same logged line; two separate errors holding one part each
        // do not count.
        for (const auto& e : log.Errors())
            found = found || (e.find("fields of 'Kelo.LuaTarget' not read") != std::string::npos &&
                              e.find(c.error) != std::string::npos);
        EXPECT_TRUE(found) << ::testing::PrintToString(log.Errors());
        // The object is destroyed before the next row, so go and target must not be used after
        // this call.
        Engine::DestroyImmediate(&go);
    }
}

}  // namespace
}  // namespace KeloTest
