// The widgets through the script API: properties and GetMeshData as a script reads them.
#include <gtest/gtest.h>

#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "tests/support/EngineFixture.h"

namespace {

// Drives widgets from script the way game code would. Each test passes Lua chunks to Run, which
// hands back an error's message or an empty string, so comparing with "" proves that all the
// asserts in a chunk held. The host bindings are registered before the environment is created and
// prepared. Objects are kept in Lua globals, so a later chunk can use what an earlier one made.
class WidgetLua : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        EngineTest::TearDown();
        env.reset();
    }
    std::string Run(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Engine::Lua::LuaException& e) {
            return e.Message();
        }
        return "";
    }
    std::unique_ptr<Engine::Lua::LuaEnv> env;
};

TEST_F(WidgetLua, ProgressBarPropertiesAndMeshData) {
    ASSERT_EQ(Run(R"lua(
go = Engine.GameObject("Bar")
go:AddComponent("Engine.RectTransform")
bar = go:AddComponent("Kelo.ProgressBar")
)lua"), "");
    // The mesh is built only once the bar has started; without this step the vertex count below
    // would be 0, not 4.
    Step();  // started
    // The fill of 1.5 is clamped to 1, giving one quad with indices 0, 1, 2, 2, 3, 0. Lua tables
    // count from 1 while the indices count from 0, so triangles[3] is 2. The colour string reads
    // as red, green, blue, alpha: FF is 255, 80 is 128, and the last 00 is alpha.
    EXPECT_EQ(Run(R"lua(
bar.fillMethod = 0
bar.fillAmount = 1.5
assert(bar.fillAmount == 1, "clamped: " .. tostring(bar.fillAmount))
bar.color = "FF800000"
assert(bar.color == "FF800000", bar.color)
local m = bar:GetMeshData()
assert(#m.vertices == 4 and #m.uvs == 4 and #m.colors == 4, "counts " .. #m.vertices)
assert(#m.triangles == 6 and m.triangles[1] == 0 and m.triangles[3] == 2 and m.triangles[6] == 0, "triangles")
assert(#m.vertices[1] == 3 and #m.uvs[1] == 2, "shapes")
local c = m.colors[1]
assert(c[1] == 255 and c[2] == 128 and c[3] == 0 and c[4] == 0, "colour " .. c[1] .. "," .. c[2] .. "," .. c[3] .. "," .. c[4])
bar.fillAmount = 0
assert(#bar:GetMeshData().vertices == 0, "an empty bar has no geometry")
)lua"), "");
    // A malformed colour raises a script error instead of being ignored.
    EXPECT_NE(Run("bar.color = 'not a colour'"), "");
}

TEST_F(WidgetLua, HeadPropertiesAndMeshData) {
    ASSERT_EQ(Run(R"lua(
go = Engine.GameObject("Head")
go:AddComponent("Engine.RectTransform")
head = go:AddComponent("Kelo.Head")
)lua"), "");
    // With no texture set, textureOriginSize still reads 613 x 1334. The closing UpdateShow call
    // is checked only for raising no error.
    EXPECT_EQ(Run(R"lua(
assert(head:GetHeadTypeString() == "Rect" and not head:IsPolygon())
head.factor = 2
assert(head.factor == 2)
head.centerPosition = Engine.Vector2(10, 20)
assert(head.centerPosition.x == 10 and head.centerPosition.y == 20)
assert(head.textureOriginSize.x == 613 and head.textureOriginSize.y == 1334)
assert(head.texture == nil)
assert(#head:GetMeshData().vertices == 0, "no texture draws nothing")
head:UpdateShow(0)
)lua"), "");
}

}  // namespace
