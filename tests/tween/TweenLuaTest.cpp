// Scripts start and chain tweens, build sequences with Lua callbacks, use the starters, and
// destroy things from inside their callbacks; time moves only when the test steps it.
#include <gtest/gtest.h>

#include <memory>

#include "lua/ExtendTween.h"
#include "lua/bindings/HostBindings.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/ui/Image.h"
#include "platform/ui/RichText.h"
#include "tests/support/LogCapture.h"
#include "tests/tween/TweenFixture.h"

using namespace Engine;

namespace {

// Runs Lua chunks that start tweens on engine objects, then steps the clock and checks the objects
// from C++ or through Lua globals. Each test gets a fresh interpreter on top of the empty
// scheduler that the base fixture provides. Scripts find their objects by name, so a test must
// create them before it calls Run. Callbacks fire while the clock is stepped and not inside Run,
// so what they did can be checked only after the steps.
class TweenLua : public KeloTest::TweenTest {
protected:
    void SetUp() override {
        TweenTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        Tweening::Tweens::Clear();  // the tweens holding Lua callbacks go before the interpreter
        TweenTest::TearDown();
        env.reset();
    }
    void Run(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            // FAIL returns from Run only. The test is marked as failed, but its remaining lines
            // still run.
            FAIL() << e.Message();
        }
    }
    std::string ErrorOf(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            return e.Message();
        }
        // An empty string means that the chunk ran without an error, so a search for an expected
        // message in it fails as it should.
        return {};
    }
    // The fallback is a value no test expects, so a global that was never set fails the
    // comparison.
    double Number(const char* name) { return env->GetGlobal<double>(name).value_or(-999); }
    std::string String(const char* name) { return env->GetGlobal<std::string>(name).value_or("<none>"); }
    std::unique_ptr<Lua::LuaEnv> env;
};

TEST_F(TweenLua, ChainedTweenWithLoopsAndCallbacks) {
    auto& mover = GameObject::Create("Mover");
    Run(R"lua(
local t = Engine.GameObject.Find("Mover").transform
completes, updates = 0, 0
tw = t:DOLocalMove(Engine.Vector3(10, 0, 0), 1)
  :SetEase(Engine.Ease.Linear):SetLoops(2, Engine.LoopType.Yoyo)
  :OnUpdate(function() updates = updates + 1 end)
  :OnComplete(function() completes = completes + 1 end)
assert(tw:IsPlaying() and tw:Duration() == 2 and tw:Duration(false) == 1)
assert(Engine.TweenSettings.TotalActiveTweens() == 1)
)lua");
    Step(0.5);
    EXPECT_NEAR(mover.transform().localPosition().x, 5, 1e-4f);
    // A step of a full second is taken whole only because the fixture raises the cap on a frame's
    // delta. It brings the time to 1.5 seconds, half-way through the second loop, which runs from
    // 10 back to 0.
    Step(1.0);
    EXPECT_NEAR(mover.transform().localPosition().x, 5, 1e-4f);  // on its way back
    Step(0.5);
    EXPECT_NEAR(mover.transform().localPosition().x, 0, 1e-4f);
    EXPECT_EQ(Number("completes"), 1);
    // There is one update for each step, the completing one included.
    EXPECT_EQ(Number("updates"), 3);
    Run("assert(not tw:IsActive() and Engine.TweenSettings.TotalActiveTweens() == 0)");
}

TEST_F(TweenLua, SequenceCallbacksRunInTimeLineOrder) {
    GameObject::Create("A");
    Run(R"lua(
log = {}
local function note(s) return function() log[#log + 1] = s end end
local a = Engine.GameObject.Find("A").transform
v = 0
local s = Engine.TweenSettings.Sequence()
s:Append(a:DOLocalMove(Engine.Vector3(1, 0, 0), 0.5):OnComplete(note("moved")))
 :AppendCallback(note("after move"))
 :Join(Engine.TweenSettings.To(function() return v end, function(x) v = x end, 4, 1):SetEase("Linear"))
 :InsertCallback(0.25, note("quarter"))
 :PrependCallback(note("first"))
 :OnComplete(note("done"))
)lua");
    // The four frames make 2 seconds, more than the 0.5 second move and the 1 second value tween
    // together. One frame can span the callbacks at 0, 0.25 and 0.5 seconds, so their order has to
    // come from the time line and not from the order in which the script added them.
    KeloTest::RunFrames(*clock, 4, 0.5);
    Run(R"lua(
local got = table.concat(log, ",")
assert(got == "first,quarter,moved,after move,done", got)
assert(v == 4, v)
)lua");
}

TEST_F(TweenLua, LuaCallbacksThatDestroyTheTargetOrKillTweens) {
    auto& a = GameObject::Create("A");
    auto& b = GameObject::Create("B");
    // A Ref turns false once its object is destroyed, so the test can ask about A after the frames
    // without touching the dangling reference a.
    Ref<GameObject> aRef(&a), bRef(&b);
    Run(R"lua(
local A, B = Engine.GameObject.Find("A"), Engine.GameObject.Find("B")
ta = A.transform:DOLocalMove(Engine.Vector3(1, 0, 0), 1):OnUpdate(function()
  Engine.Object.DestroyImmediate(A)   -- the tween's own target, from its own callback
end)
tb = B.transform:DOScale(3, 1):SetEase(Engine.Ease.Linear)
tc = B.transform:DOLocalMove(Engine.Vector3(0, 5, 0), 1):OnStart(function()
  tb:Kill()                            -- another tween
  Engine.TweenSettings.Kill(B.transform, true) -- every tween of B, this one included, completed
end)
)lua");
    KeloTest::RunFrames(*clock, 3, 0.25);
    EXPECT_FALSE(aRef);
    ASSERT_TRUE(bRef);
    // The scale runs from 1 to 3, so a quarter of a second gives 1 + 2 * 0.25 = 1.5. Had tb still
    // been active at the completing kill, it would have ended at 3.
    EXPECT_EQ(b.transform().localScale().x, 1.5f);       // stepped once, then killed
    EXPECT_EQ(b.transform().localPosition().y, 5);       // completed on the kill
    Run("assert(not ta:IsActive() and not tb:IsActive() and not tc:IsActive())");
}

TEST_F(TweenLua, StartersAndShortcutExtensions) {
    auto& go = GameObject::Create("Label");
    go.AddComponent<RectTransform>();
    auto& label = go.AddComponent<RichText>();
    label.SetText("");
    auto& imgObject = GameObject::Create("Img");
    imgObject.AddComponent<RectTransform>();
    auto& img = imgObject.AddComponent<Image>();
    Material mat("m", "Kelo/Dissolve");
    mat.SetFloat("_Progress", 0);
    img.SetMaterial(&mat);
    Run(R"lua(
local label = Engine.GameObject.Find("Label"):GetComponent("Engine.UI.RichText")
local img = Engine.GameObject.Find("Img"):GetComponent("Engine.UI.Image")
label:DoTextExt("<b>Gold</b> x2", 1):SetEase(Engine.Ease.Linear)
img:DOFadeExt(0, 1):SetEase(Engine.Ease.Linear)
Kelo.TweenShortcutExt.DOFloatExt(img.material, 1, "_Progress", 2):SetEase(Engine.Ease.Linear)
img.transform:DOAnchorPos(Engine.Vector2(100, 0), 1):SetEase(Engine.Ease.Linear)
)lua");
    Step(0.5);
    // Half of the 7 visible characters is 3.5, which is expected to show 4.
    EXPECT_EQ(label.text(), "<b>Gold</b>");  // 4 of 7 visible characters; tags whole, at once
    EXPECT_NEAR(img.color().a, 0.5f, 1e-4f);
    // This tween lasts 2 seconds, so it is only a quarter done. Reading mat itself also shows that
    // the script changed this material and not a copy.
    EXPECT_NEAR(mat.GetFloat("_Progress"), 0.25f, 1e-4f);
    EXPECT_NEAR(img.rectTransform()->anchoredPosition().x, 50, 1e-3f);
    Step(0.5);
    EXPECT_EQ(label.text(), "<b>Gold</b> x2");
}

TEST_F(TweenLua, AxisStartersRelativeAndFromValues) {
    auto& go = GameObject::Create("A");
    go.transform().SetLocalPosition({1, 2, 3});
    EXPECT_NE(ErrorOf("Engine.GameObject.Find('A').transform:DOPath({Engine.Vector3(1, 1, 1)}, 1):SetRelative()")
                  .find("SetRelative needs a value tween"),
              std::string::npos);
    // Left running, the path would write to the same position as the axis tweens below.
    EXPECT_EQ(Tweening::Tweens::Kill(&go.transform()), 1);  // the path tween the refused call started
    Run(R"lua(
local t = Engine.GameObject.Find("A").transform
local L = Engine.Ease.Linear
t:DOLocalMoveY(10, 1):SetEase(L)
t:DOScaleX(3, 1):SetEase(L)
t:DOLocalMoveX(5, 1):SetEase(L):SetRelative()       -- 1 -> 6
t:DOLocalMoveZ(0, 1):SetEase(L):From(4)             -- 4 -> 0
)lua");
    Step(0.5);
    const auto& p = go.transform().localPosition();
    // Three tweens share one position, so each may write its own axis only. Half-way, x is between
    // 1 and 6, y between 2 and 10, and z between 4 and 0; the z of 3 set above plays no part
    // because From replaces it.
    EXPECT_NEAR(p.x, 3.5f, 1e-4f);
    EXPECT_NEAR(p.y, 6, 1e-4f);
    EXPECT_NEAR(p.z, 2, 1e-4f);
    EXPECT_NEAR(go.transform().localScale().x, 2, 1e-4f);
    // The scale tween was for x alone, so y must keep its exact starting value.
    EXPECT_EQ(go.transform().localScale().y, 1);
}

TEST_F(TweenLua, BadArgumentsAndFailingCallbacks) {
    GameObject::Create("A");
    EXPECT_NE(ErrorOf("Engine.GameObject.Find('A').transform:DOLocalMove(Engine.Vector3(1,0,0), 1):SetEase(99)")
                  .find("ease 99 is out of range (0..31)"),
              std::string::npos);
    EXPECT_NE(ErrorOf("Engine.GameObject.Find('A').transform:DOLocalMove(Engine.Vector3(1,0,0), 1):SetEase('Wobble')")
                  .find("'Wobble' is not an ease"),
              std::string::npos);
    EXPECT_NE(ErrorOf("Engine.GameObject.Find('A').transform:DOLocalMove(Engine.Vector3(1,0,0), 1):SetLoops(2, 7)")
                  .find("loop type 7 is out of range (0..2)"),
              std::string::npos);
    EXPECT_EQ(Tweening::Tweens::KillAll(), 3);  // each started before its bad setting was refused
    KeloTest::LogCapture log;
    Run(R"lua(
Engine.GameObject.Find("A").transform:DOLocalMove(Engine.Vector3(1, 0, 0), 0.5):OnUpdate(function() error("bad update") end)
)lua");
    // Three frames make 0.75 seconds, enough for the 0.5 second tween to reach its end although
    // its update callback raises an error.
    KeloTest::RunFrames(*clock, 3, 0.25);
    EXPECT_EQ(GameObject::Find("A")->transform().localPosition().x, 1);  // the tween went on
    EXPECT_TRUE(log.ContainsPart("[Tween] a callback failed: ")) << testing::PrintToString(log.Texts());
    EXPECT_TRUE(log.ContainsPart("bad update"));
}

}  // namespace
