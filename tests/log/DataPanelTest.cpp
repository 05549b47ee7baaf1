// The data panels: the tree from Lua data through the real interpreter and the rapidjson module,
// the switch between the data cache and Store, search, refused texts, and the debug GUI drawing
// the panel through the software renderer and taking a click from the pointer input.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "lua/DataPanel.h"
#include "lua/DebugConsole.h"
#include "platform/debuggui/DebugGui.h"
#include "platform/engine/GameObject.h"
#include "platform/render/Overlay.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/Screen.h"
#include "tests/lua/LuaTestSupport.h"
#include "tests/ui/UiFixture.h"

namespace {

using Kelo::Data2Tree;
using Kelo::DataPanel;
using Kelo::TreeItem;
using Kelo::TreeView;
using Strings = std::vector<std::string>;

// The tree as indented lines, one per item.
Strings Lines(const TreeView& tree) {
    // The header is the first line even for an empty tree, so expected lists start with it and
    // items begin at index 1.
    Strings out{tree.header};
    // A std::function rather than auto, because the lambda has to call itself by name through the
    // reference capture.
    std::function<void(const TreeItem&, int)> walk = [&](const TreeItem& item, int depth) {
        for (const auto& c : item.children) {
            out.push_back(std::string(size_t(depth) * 2, ' ') + c.header);
            walk(c, depth + 1);
        }
    };
    // The root gets no line of its own. Its children start at depth 1, which is two spaces, and an
    // item at depth 3 gets six.
    walk(tree.root, 1);
    return out;
}

// Attaches the Lua host before each test, so the bodies can run scripts at once and then read the
// results through a panel.
class DataPanelTest : public KeloTest::LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        Attach();
    }
    // Each call creates another game object with its own panel, so a test keeps the reference
    // instead of calling this again.
    DataPanel& Panel() {
        auto& go = Engine::GameObject::Create("Panel");
        return go.AddComponent<DataPanel>();
    }
};

// Pins the text of each kind of value. Tables become a bare key with children, scalars become key
// and value on one line, and a function becomes a marker string. Keys are expected in sorted
// order, not in the order the script wrote them, and an object inside an array has an empty header
// because it has no key.
TEST_F(DataPanelTest, TheTreeFromALuaTable) {
    Run(R"(DataCache = { _cache_obj = {
        user = { name = "kelo", level = 3, tags = { "a", "b" }, items = { { id = 1 }, { id = 2 } } },
        empty = {},
        onLogin = function() end,
        ["名字"] = "值",
        flag = true,
    } })");
    DataPanel& panel = Panel();
    panel.DataHandler();
    EXPECT_EQ(panel.type, Kelo::datatype::DataCache);
    EXPECT_EQ(Lines(panel.tree), (Strings{"DataCache Tree",
                                          "  empty",
                                          "  \"flag\": true",
                                          "  \"onLogin\": \"is function\"",
                                          "  user",
                                          "    items",
                                          "      ",
                                          "        \"id\": 1",
                                          "      ",
                                          "        \"id\": 2",
                                          "    \"level\": 3",
                                          "    \"name\": \"kelo\"",
                                          "    tags",
                                          "      a",
                                          "      b",
                                          "  \"名字\": \"值\""}));
    EXPECT_EQ(Data2Tree::Root_Name, "DataCache Tree");
    // The two hits are the id entries inside items. After the search, Shown keeps an item that
    // leads to a hit and drops one that does not.
    EXPECT_EQ(panel.tree.Search("id"), 2u);
    EXPECT_FALSE(panel.tree.Shown(panel.tree.root.children[0]));  // "empty" holds no "id"
    EXPECT_TRUE(panel.tree.Shown(panel.tree.root.children[3]));   // "user" leads to them
}

// The table a refers to itself and deep holds 100 nested tables, so an unbounded walk would never
// end on the first and would run far down the second.
TEST_F(DataPanelTest, CyclesAndDepthAreBoundedAndAnArrayRootIsAccepted) {
    Run(R"(local a = { name = "a" } a.self = a
local deep = {} local t = deep for i = 1, 100 do t.next = {} t = t.next end
Store = { a, deep })");
    DataPanel& panel = Panel();
    // A new panel starts on the data cache, so one change lands on Store. The label names the
    // source the next change would lead to, not the one on display.
    panel.Change();  // from the data cache to Store
    EXPECT_EQ(panel.type, Kelo::datatype::Store);
    EXPECT_EQ(panel.changeLabel, "查看DataCache数据");
    const Strings lines = Lines(panel.tree);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Store Tree");
    EXPECT_EQ(lines[1], "  ");
    EXPECT_EQ(lines[2], "    \"name\": \"a\"");
    EXPECT_EQ(lines[3], "    \"self\": \"is cycle\"");
    // 64 spaces is depth 32 in Lines. The array element deep sits at depth 1 and its first next at
    // depth 2, so the 31st next is the one replaced by the marker.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(2 * 32, ' ') + "\"next\": \"is too deep\""), lines.end())
        << ::testing::PrintToString(lines);
    panel.Change();
    EXPECT_EQ(panel.changeLabel, "查看Store 数据");
}

TEST_F(DataPanelTest, AFailingSnippetOrARefusedTextLeavesTheTree) {
    Run(R"(DataCache = { _cache_obj = { kept = 1 } })");
    DataPanel& panel = Panel();
    panel.DataHandler();
    // This snapshot is what the later refreshes are compared with: a failed read must keep the old
    // tree, not clear it.
    const Strings before = Lines(panel.tree);
    ASSERT_EQ(before, (Strings{"DataCache Tree", "  \"kept\": 1"}));

    // The __pairs metamethod raises an error as soon as the table is iterated, so the failure
    // comes from inside the snippet rather than from absent data.
    Run(R"(DataCache = { _cache_obj = setmetatable({}, { __pairs = function() error("broken pairs") end }) })");
    panel.Refresh();
    EXPECT_EQ(Lines(panel.tree), before);
    Run("DataCache = nil");
    panel.Refresh();
    EXPECT_EQ(Lines(panel.tree), before);
    EXPECT_TRUE(log.Contains("[DataPanel]: Get Data failed"));
    Run("Store = {}");  // "[]" or "{}": an empty Store is ignored or shown empty, never an error
    panel.StoreHandler();
    // Accepts an empty error log or one whose last entry is the earlier pairs failure. An error
    // added by the Store read would become the last entry and fail this.
    EXPECT_TRUE(log.Errors().empty() || log.Errors().back().find("broken pairs") != std::string::npos);

    // Three ways to be refused: text that is no JSON, valid JSON whose root is a plain number, and
    // an object cut off after its key.
    struct Refused { const char* text; const char* says; };
    for (const auto& c : {Refused{"not json", "not JSON"}, Refused{"42", "neither an object nor an array"},
                          Refused{"{\"a\":", "not JSON"}}) {
        SCOPED_TRACE(c.text);
        TreeView tree;
        tree.header = "old";
        tree.root.children.push_back(TreeItem{"item", {}});
        // A returned value is the error message. The old header and the single old item must both
        // survive, so the text has to be accepted before the tree is changed.
        auto error = Data2Tree::PopulateExampleData(tree, c.text, "new");
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
        EXPECT_EQ(tree.header, "old");
        EXPECT_EQ(tree.Count(), 1u);
    }
    // a nesting far deeper than the tree shows parses without exhausting the stack
    TreeView deep;
    // Each array holds just one element, so the tree gains at most one item per level and its item
    // count also bounds its depth.
    std::string text(100000, '[');
    text += std::string(100000, ']');
    EXPECT_FALSE(Data2Tree::PopulateExampleData(deep, text, "deep"));
    EXPECT_LE(deep.Count(), Data2Tree::kMaxDepth + 1);
}

// Root_Name is static and supplies the header of a viewer used without a panel, so the test sets
// it first to get a known title.
TEST_F(DataPanelTest, TheStandAloneViewerNeedsItsTreeAndUsesTheLastHeader) {
    Data2Tree::Root_Name = "Store Tree";
    // This viewer has text but no tree. The frame must log exactly one error for it and do nothing
    // worse.
    auto& bare = Engine::GameObject::Create("Bare").AddComponent<Data2Tree>();
    bare.jsonOb = R"({"a":1})";
    Frames(1);
    EXPECT_EQ(log.Errors(), (Strings{"Use the tree view menu to add the control"}));
    TreeView tree;
    auto& viewer = Engine::GameObject::Create("Viewer").AddComponent<Data2Tree>();
    viewer.tree = &tree;
    // The object in the array and the null both end up with empty headers, at depth 1 and depth 3,
    // which explains the two blank lines expected below.
    viewer.jsonOb = R"([{"b":[1,"two",null]}])";
    Frames(1);
    EXPECT_EQ(Lines(tree), (Strings{"Store Tree", "  ", "    b", "      1", "      two", "      "}));
}

TEST_F(DataPanelTest, TheConsoleAndPanelDrawThroughTheRenderer) {
    Engine::Screen::SetSize(640, 480);
    Run(R"(DataCache = { _cache_obj = { hero = { hp = 10 } } })");
    Kelo::DebugConsole::Open(true);
    Frames(3);
    ASSERT_TRUE(Engine::DebugGui::Gui::IsOpen());
    const auto& list = Engine::DebugGui::Gui::LastDrawList();
    ASSERT_FALSE(list.commands.empty());
    for (const auto& c : list.commands) {
        // The lists hold triangles, so a command whose index count is not a multiple of three
        // would leave a partial one.
        EXPECT_EQ(c.indexCount % 3, 0u);
        EXPECT_LE(c.indexOffset + c.indexCount, list.indices.size());
    }
    // Asserted rather than expected, because the renderer below uses these indices to look up
    // vertices.
    for (uint32_t i : list.indices) ASSERT_LT(i, list.vertices.size());
    Engine::Render::DrawList frameList;
    Engine::Render::Overlays::AppendTo(frameList);
    // Equal sizes mean that the overlay step passed on the whole GUI list and that no other
    // overlay added to it.
    EXPECT_EQ(frameList.indices.size(), list.indices.size());
    Engine::Render::RgbaImage image;
    // Starts from opaque black, so each bright pixel counted afterwards was put there by the
    // render.
    image.Reset(640, 480, {0, 0, 0, 1});
    Engine::Render::SoftwareRenderer().Render(frameList, image);
    size_t lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (image.At(x, y)[0] > 150) ++lit;
    EXPECT_GT(lit, 500u) << "the panels' text is drawn";
    auto* console = Kelo::DebugConsole::Current();
    ASSERT_NE(console, nullptr);
    Kelo::DebugConsole::Toggle();
    EXPECT_FALSE(console->visible);
    // The GUI is reached through static calls and the console through Current, so the test takes
    // both down itself instead of leaving them open.
    Engine::DebugGui::Gui::Close();
    Engine::DestroyImmediate(&console->gameObject());
}

TEST_F(DataPanelTest, APointerClickReachesAGuiButton) {
    Engine::Screen::SetSize(640, 480);
    Engine::DebugGui::Gui::Open({}, {});
    int pressed = 0;
    Engine::DebugGui::Gui::AddPanel([&] {
        if (Engine::DebugGui::Begin("Probe", {100, 100}, {200, 100})) {
            if (Engine::DebugGui::Button("Press me")) ++pressed;
        }
        // End is called whatever Begin returned. Only the content between them depends on the
        // result.
        Engine::DebugGui::End();
    });
    Frames(2);
    // The GUI counts y from the top and the pointer from the bottom, hence 480 minus y. In GUI
    // terms the panel covers x 100 to 300 and y 100 to 200, so (400, 400) misses it and (125, 134)
    // lies inside.
    const glm::vec2 outside(400, 480 - 400), onButton(125, 480 - 134);  // bottom-left origin
    Engine::PointerInput::Down(outside);
    Engine::PointerInput::Up(outside);
    Frames(4);
    EXPECT_EQ(pressed, 0);
    Engine::PointerInput::Down(onButton);  // press and release in one frame still click
    Engine::PointerInput::Up(onButton);
    Frames(4);
    EXPECT_EQ(pressed, 1);
    Engine::DebugGui::Gui::Close();
}

// A press on a debug panel stays on the panel: a canvas button under it gets no click, one beside
// it does, and once the GUI is closed the covered button is reachable again.
TEST_F(DataPanelTest, APressOnAPanelDoesNotReachTheCanvasUnderIt) {
    using KeloTest::UiTest;
    Engine::Screen::SetSize(640, 480);
    Engine::UISystem::Install();
    auto& canvas = Engine::GameObject::Create("Canvas");
    canvas.AddComponent<Engine::RectTransform>();
    canvas.AddComponent<Engine::Canvas>();
    // Running totals that are not reset between the cases, which is why the last case still
    // expects 1 for beside.
    int under = 0, beside = 0;
    // Canvas units from the screen's centre (320, 240); the panel covers x 100..300, y 280..380
    // from the bottom-left.
    for (auto [name, centre, count] : {std::tuple{"Under", glm::vec2(-120, 90), &under}, std::tuple{"Beside", glm::vec2(180, 90), &beside}}) {
        // With the centre at (320, 240), the offset (-120, 90) puts Under at (200, 330), inside
        // the panel, and (180, 90) puts Beside at (500, 330), clear of it.
        auto& box = UiTest::Box(name, canvas, centre, {40, 20});
        box.AddComponent<Engine::Image>();
        // The init capture copies the pointer out of the structured binding, so the handler does
        // not depend on the loop variable after the iteration ends.
        box.AddComponent<Engine::Button>().onClick.Add([count = count] { ++*count; });
    }

    Engine::DebugGui::Gui::Open({}, {});
    Engine::DebugGui::Gui::AddPanel([&] {
        Engine::DebugGui::Begin("Probe", {100, 100}, {200, 100});
        Engine::DebugGui::End();
    });
    Frames(2);
    struct Case {
        const char* what;
        bool guiOpen;
        glm::vec2 press;
        int under, beside;
    };
    // The order matters: closing the GUI is not undone, so the closed case has to come last.
    const Case cases[] = {
        {"on the panel, over the button under it", true, {200, 330}, 0, 0},
        {"beside the panel", true, {500, 330}, 0, 1},
        {"where the panel was, the GUI closed", false, {200, 330}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.guiOpen) Engine::DebugGui::Gui::Close();
        // CoversPoint takes a y from the top: 480 - 330 = 150, within the panel's 100 to 200. Only
        // x then decides, and a closed GUI covers nothing.
        EXPECT_EQ(Engine::DebugGui::Gui::CoversPoint({c.press.x, 480 - c.press.y}), c.guiOpen && c.press.x < 300);
        Engine::PointerInput::Down(c.press);
        Engine::PointerInput::Up(c.press);
        Frames(2);
        EXPECT_EQ(under, c.under);
        EXPECT_EQ(beside, c.beside);
    }
    Engine::UISystem::Uninstall();
}

}  // namespace
