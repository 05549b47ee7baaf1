// Scripts set up a curve and a mover by name, listen to the curve and read points off it.
#include <gtest/gtest.h>

#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/engine/GameObject.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/ui/Screen.h"
#include "scene/DrawBesselCurve.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

class SceneLua : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The first script expects the curve's movePosMax to be 1334, the height set here, so the
        // size is set before any script runs.
        Screen::SetSize(750, 1334);
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        EngineTest::TearDown();
        // The interpreter goes after the engine's teardown, because the scripts hand Lua functions
        // (the listener, NotifyClick) to scene objects, and those functions belong to it.
        env.reset();
    }
    void Run(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            // FAIL leaves only Run, so the test goes on to its next step after a failed chunk.
            FAIL() << e.Message();
        }
    }
    std::unique_ptr<Lua::LuaEnv> env;
};

TEST_F(SceneLua, CurvesAndMoversFromScripts) {
    // With control points (0,0), (1,2), (2,0) the middle is 0.25*(0,0) + 0.5*(1,2) + 0.25*(2,0) =
    // (1,1). The card stays inactive until its mover has a curve and a value. What the second
    // chunk needs is left global; the card is a local and is found again by name.
    Run(R"lua(
local V3 = Engine.Vector3
local go = Engine.GameObject("Curve")
curve = go:AddComponent("Bessel.DrawBesselCurve")
curve.pointCount = 4
curve:SetControlPoints({V3(0, 0, 0), V3(1, 2, 0), V3(2, 0, 0)})
assert(curve.sampleCount == 5 and curve.isCurveUpdate)
local mid = curve:GetCurPos(0.5)
assert(math.abs(mid.x - 1) < 1e-4 and math.abs(mid.y - 1) < 1e-4, tostring(mid))
assert(math.abs(curve.movePosMax - 1334) < 1e-3, curve.movePosMax)
changes = {}
curve:AddModifyListener(function(d, v) changes[#changes + 1] = d end)
local card = Engine.GameObject("Card")
card:SetActive(false)
mover = card:AddComponent("Bessel.BesselMoveObject")
mover.besselScripts = curve
mover.movePosValue = 0.75
card:SetActive(true)
clicks = 0
mover.NotifyClick = function() clicks = clicks + 1 end
curve.movePosValue = 0.25
)lua");
    Step();
    Run(R"lua(
assert(#changes == 1 and math.abs(changes[1] - 0.25) < 1e-6, #changes)
local p = Engine.GameObject.Find("Card").transform.position
local want = curve:GetCurPos(0.5)
assert(math.abs(p.y - want.y) < 1e-4, tostring(p))
)lua");
}

}  // namespace
