// The small widgets through the real interpreter: a radar, a switch with its callback, an
// animation event reaching a script function, and a UI particle mesh.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "tests/support/EngineFixture.h"

namespace {

// Each test runs script chunks in one interpreter that lasts for the whole test. Globals set by
// one chunk are read by later ones, with engine frames stepped in between from C++.
class MiscLua : public KeloTest::EngineTest {
protected:
    // The base fixture comes first, then the bindings are registered, and only then is the
    // interpreter created and prepared.
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    // The reverse order matters: components may hold script functions given to them by a test, so
    // the engine is torn down while the interpreter that owns those functions still exists.
    void TearDown() override {
        EngineTest::TearDown();
        env.reset();
    }
    // An empty string means success. A failed Lua assert comes back as its message, so comparing
    // with "" makes the test output show what the script complained about. Exceptions of other
    // types pass through.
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

TEST_F(MiscLua, WidgetsFromAScript) {
    // Lua lists count from 1 but the triangle values stay 0-based, so vertices[2] is the mesh's
    // vertex 1. The names without local are globals on purpose, as the chunks after the frames
    // need radar, switch and rests.
    ASSERT_EQ(Run(R"lua(
local go = Engine.GameObject("Radar")
go:AddComponent("Engine.RectTransform")
radar = go:AddComponent("Kelo.Radar")
assert(radar.count == 4 and #radar.elements == 0, "defaults")
radar.elements = {1, 1, 1}
radar:SetRadar()
local m = radar:GetMeshData()
assert(#m.vertices == 4, "vertices " .. #m.vertices)
local v = m.vertices[2]
assert(math.abs(v[1] + 0.8660254) < 1e-5 and math.abs(v[2] + 0.5) < 1e-5, "axis 1 at " .. v[1] .. "," .. v[2])
local t = m.triangles
assert(#t == 9 and t[1] == 0 and t[2] == 2 and t[3] == 1 and t[8] == 1 and t[9] == 3, "fan")
radar.count = 1
radar:SetVertices()
assert(#radar:GetMeshData().vertices == 0, "no chart below 2")

local track = Engine.GameObject("Track")
track:AddComponent("Engine.RectTransform").sizeDelta = Engine.Vector2(200, 40)
local knob = Engine.GameObject("Knob")
local kr = knob:AddComponent("Engine.RectTransform")
kr:SetParent(track.transform, false)
kr.sizeDelta = Engine.Vector2(50, 40)
switch = knob:AddComponent("Kelo.SwitchButton")
rests = {}
switch:SetSwitchEndAction(function(left) rests[#rests + 1] = left end)
switch:SetSwitchState(true)
switch:DoSwitch()

local actor = Engine.GameObject("Actor")
ani = actor:AddComponent("Kelo.AniEvent")
heard = nil
ani.mEvent = function(text) heard = text end
ani:Event("jump")
assert(heard == "jump", tostring(heard))
assert(ani.mEvent ~= nil)
ani.mEvent = nil
ani:Event("ignored")
assert(heard == "jump")
)lua"), "");
    // Ten steps make 0.25 s, more than the 0.1 s the slide takes.
    Frames(10, 0.025);
    // The true was reported by SetSwitchState and the false by the slide arriving at the right.
    // The knob rests at half the track less half the knob: 100 - 25 = 75.
    EXPECT_EQ(Run(R"lua(
assert(#rests == 2 and rests[1] == true and rests[2] == false, "rests " .. #rests)
local x = switch.toggleRect.localPosition.x
assert(math.abs(x - 75) < 1e-4, "knob at " .. x)
)lua"), "");
    // A list with a value that is not a number has to surface as a script error.
    EXPECT_NE(Run("radar.elements = {1, 'two'}"), "");
}

}  // namespace

namespace {

// Two points are enough for the curve here, and the end lies beyond them at (40, 50), so the final
// position shows that the second half of the flight ran.
TEST_F(MiscLua, RewardFlightCallsTheScriptOnArrival) {
    ASSERT_EQ(Run(R"lua(
local root = Engine.GameObject("Reward")
flight = root:AddComponent("Kelo.ResourcesAnimation")
local icon = Engine.GameObject("Icon")
local a, b = Engine.GameObject("A"), Engine.GameObject("B")
b.transform.position = Engine.Vector3(10, 20, 0)
local e = Engine.GameObject("End")
e.transform.position = Engine.Vector3(40, 50, 0)
flight.Icon = icon
flight.EndPos = e.transform
flight:SetPoints({a.transform, b.transform})
arrived = 0
flight.mOnComplete = function() arrived = arrived + 1 end
flight:Move01()
iconT = icon.transform
)lua"), "");
    // Twenty steps make 1.0 s, which covers the 0.8 s flight with room to spare.
    Frames(20, 0.05);
    EXPECT_EQ(Run(R"lua(
assert(arrived == 1, "arrived " .. arrived)
local p = iconT.position
assert(math.abs(p.x - 40) < 1e-3 and math.abs(p.y - 50) < 1e-3, "at " .. p.x .. "," .. p.y)
)lua"), "");
    // Numbers in place of transforms must raise an error in the script.
    EXPECT_NE(Run("flight:SetPoints({1, 2})"), "");
}

}  // namespace
