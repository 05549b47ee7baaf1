// The controls from a script: created by type name, the global ON_POINTER_CLICK handler hearing
// buttons and toggles with the control itself, the registry lookup, long-press listeners, and a
// Lua listener that destroys its own button, screen-change listeners and draw orders.
#include <gtest/gtest.h>

#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/lua/LuaRef.h"
#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/ScreenHelpers.h"

using namespace Engine;

namespace {

// Runs Lua chunks against live UI controls and checks what comes back as strings. SetUp builds a
// new interpreter for the test and replaces the click handler of the fixture's Lua manager with
// one that looks up ON_POINTER_CLICK when asked; Run executes a chunk and hands its first result
// to the expectations. Globals such as log and events carry what the handlers heard from one chunk
// to a later one. Controls can hold Lua functions, so the scene has to be torn down while the
// interpreter is still alive.
class LuaControls : public KeloTest::UiControlsTest {
protected:
    // The base SetUp must come first: it fills lua.click with a C++ recorder, which would
    // otherwise overwrite the Lua lookup set here. The manager is already registered by then, but
    // it calls lua.click on each request, so the replacement still takes effect.
    void SetUp() override {
        UiControlsTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
        // As the Lua manager does: the global function, looked up when a click needs it.
        lua.click = [this] {
            Lua::LuaFunction fn;
            // A missing global or an invalid function gives an empty ClickAction, the same answer
            // as a manager without a handler.
            if (!env->TryGetGlobal<Lua::LuaFunction>("ON_POINTER_CLICK", fn) || !fn.Valid()) return Kelo::ClickAction();
            // fn is captured by value because the action outlives this lookup; a reference to the
            // local would dangle by the time of the click.
            return Kelo::ClickAction([fn](Component* c, const std::string& kind) { fn.Invoke<void>(c, kind); });
        };
    }
    void TearDown() override {
        UiControlsTest::TearDown();  // the objects holding Lua listeners go before the interpreter
        // lua.click still captures this fixture, but the base TearDown has already taken the
        // manager out of RuntimeRef before env becomes null.
        env.reset();
    }
    // Returns the chunk's first result as a string, or an empty string if it returns nothing or
    // the value has no string form. Chunks that expect nil or a boolean therefore wrap it in
    // tostring() to get a distinct answer.
    std::string Run(const std::string& chunk) {
        try {
            auto r = env->DoString(chunk, "test");
            return r.empty() || !r[0].ToString() ? std::string() : *r[0].ToString();
        } catch (const Lua::LuaException& e) {
            // A Lua error marks the test as failed but does not stop it. The fatal ASSERT macros
            // cannot be used here, since they need a function returning void.
            ADD_FAILURE() << e.Message();
            return {};
        }
    }
    std::unique_ptr<Lua::LuaEnv> env;
};

// Three 80x40 controls at x offsets -100, 0 and 100 from the canvas centre (200, 100), so they
// span x 60..140, 160..240 and 260..340. log and ON_POINTER_CLICK are globals because later chunks
// and clicks need them; the locals end with this chunk.
constexpr const char* kBuild = R"lua(
local V = Engine.Vector2
local canvas = Engine.GameObject.Find("Canvas")
local function node(name, pos)
  local go = Engine.GameObject(name)
  local rt = go:AddComponent("Engine.RectTransform")
  rt:SetParent(canvas.transform, false)
  rt.sizeDelta, rt.anchoredPosition = V(80, 40), pos
  go:AddComponent("Engine.UI.Image")
  return go
end
log = {}
function ON_POINTER_CLICK(control, kind)
  log[#log + 1] = control.gameObject.name .. ":" .. kind .. ":" .. control.guideName
end
local ok = node("Ok", V(-100, 0)):AddComponent("Kelo.KeloButton")
ok.guideName, ok.audioName = "guide.ok", "click.wav"
ok:AddClickListener(function() log[#log + 1] = "Ok:listener" end)
local bye = node("Bye", V(0, 0)):AddComponent("Kelo.KeloButton")
bye.guideName = "guide.bye"
bye:AddClickListener(function() Engine.Object.DestroyImmediate(bye.gameObject) end)
local tog = node("Tog", V(100, 0)):AddComponent("Kelo.KeloToggle")
tog.guideName = "guide.tog"
)lua";

TEST_F(LuaControls, ScriptsHearClicksFindControlsAndMayDestroyThem) {
    Run(kBuild);
    // Asked without a frame in between: setting guideName is enough for the registry to find the
    // control.
    EXPECT_EQ(Run("return Kelo.KeloSelectableRegistry.GetSelectable('guide.ok').gameObject.name"), "Ok");
    EXPECT_EQ(Run("return tostring(Kelo.KeloSelectableRegistry.GetSelectable('nobody'))"), "nil");
    Click({100, 100});
    Click({200, 100});  // its listener destroys it
    Click({300, 100});
    Click({200, 100});  // nothing there any more
    // The global handler runs before the control's own listener. That is why Bye is logged
    // although its listener destroys it, and why the second click at its place adds nothing.
    EXPECT_EQ(Run("return table.concat(log, ',')"), "Ok:button:guide.ok,Ok:listener,Bye:button:guide.bye,Tog:toggle:guide.tog");
    EXPECT_EQ(Run("return tostring(Kelo.KeloSelectableRegistry.GetSelectable('guide.bye'))"), "nil");
    EXPECT_EQ(Run("return Kelo.KeloSelectableRegistry.GetSelectable('guide.tog').isOn and 'on' or 'off'"), "on");
    // A name longer than the bound is refused with the reason.
    EXPECT_THROW(env->DoString("Kelo.KeloSelectableRegistry.GetSelectable('guide.ok').guideName = string.rep('x', 300)", "t"),
                 Lua::LuaException);
}

TEST_F(LuaControls, LongPressListenersFromLua) {
    Run(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local go = Engine.GameObject("Hold")
local rt = go:AddComponent("Engine.RectTransform")
rt:SetParent(canvas.transform, false)
rt.sizeDelta = Engine.Vector2(80, 40)
go:AddComponent("Kelo.ImageEmpty")
local b = go:AddComponent("Kelo.KeloButtonPress")
b.pressDurationTime, b.pressInterval = 0.25, 0.1
events = {}
b:AddPressListener(function() events[#events + 1] = "press" end)
b:AddReleaseListener(function() events[#events + 1] = "release" end)
function ON_POINTER_CLICK() events[#events + 1] = "click" end
)lua");
    PointerInput::Down({200, 100});
    Frames(30);  // 0.5 s: pulses at about 0.27, 0.38 and 0.5
    PointerInput::Up({200, 100});
    Step();
    // ON_POINTER_CLICK is defined in this chunk and would add "click", so its absence shows that a
    // long press is not also reported as a click. Three pulses fit because they fall on frames 16,
    // 23 and 30.
    EXPECT_EQ(Run("return table.concat(events, ',')"), "press,press,press,release");
}

}  // namespace

namespace {

TEST_F(LuaControls, LayoutGroupAndScreenHelpersFromLua) {
    // No frame runs inside the chunk, so done being 1 means that SetNativeSize with duration 0
    // calls back before the chunk ends. An index of math.maxinteger still yields a position, and
    // pcall keeps the refused textAnchor inside Lua, where Run would otherwise report it as a
    // failure.
    EXPECT_EQ(Run(R"lua(
local V = Engine.Vector2
local go = Engine.GameObject("Grid")
local g = go:AddComponent("Kelo.SpriteLayoutGroup")
g.autoSort = false
for i = 1, 5 do Engine.GameObject("Cell" .. i).transform:SetParent(go.transform, false) end
g.unitSize, g.specing, g.maxCountByLine, g.isAlternateSort, g.textAnchor = V(90, 90), V(10, 10), 3, false, 0
local done = 0
g:SetNativeSize(0, function() done = done + 1 end)
local first, last = g:GetPos(0), g:GetPos(math.maxinteger)
local ok, err = pcall(function() g.textAnchor = 9 end)
local size = Kelo.CanvasHelper.GetCanvasSize()
return string.format("%d %g,%g %g,%g %s %s %g,%g", done, first.x, first.y, last.x, last.y, tostring(ok),
                     tostring(err):match("textAnchor 9") or tostring(err), size.x, size.y)
)lua"),
              "1 0,-100 150,0 false textAnchor 9 400,200");
}

}  // namespace

namespace {

TEST_F(LuaControls, MirroringAndLocalisedLabelFromLua) {
    // With both arguments the template becomes "a-b"; with one of two it is shown unformatted, not
    // half filled in.
    EXPECT_EQ(Run(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local panel = Engine.GameObject("Panel")
panel:AddComponent("Engine.RectTransform"):SetParent(canvas.transform, false)
local go = Engine.GameObject("Label")
go:AddComponent("Engine.RectTransform"):SetParent(panel.transform, false)
go.layer = 5
local label = go:AddComponent("Kelo.KeloRichTextUI")
label:SetLocaleText("{0}-{1}", {"a", "b"})
local formatted = label.text
label:SetLocaleText("{0}-{1}", {"a"})
return formatted .. " " .. label.text
)lua"),
              "a-b {0}-{1}");
    // This frame has to come before SetMirror(true): with no UI-layer label registered there are
    // no roots, and IsMirror would stay false.
    Step();  // the label starts and registers with the mirroring
    EXPECT_EQ(Run("Kelo.Overturn.SetMirror(true) return tostring(Kelo.Overturn.IsMirror) .. ' ' .. "
                  "tostring(Engine.GameObject.Find('Label'):GetComponent('Kelo.KeloRichTextUI').isMirror)"),
              "true true");
}

}  // namespace

namespace {

TEST_F(LuaControls, OrientationListenersAndDrawOrdersFromLua) {
    // R3 is ignored, so two renderers are recorded and sorted by order: R2 (1), then R1 (3). Layer
    // 2 with maxOrder 50 starts at 2 * 50 = 100, giving R2 100 and R1 101, while R3 goes to the
    // band above the layers at 1050. A transform has no draw order and is refused, and heard ends
    // at 1 although both notifications are sent.
    EXPECT_EQ(Run(R"lua(
local heard = 0
Kelo.CanvasHelper.AddOrientationListener(function() heard = heard + 1 end)
Kelo.CanvasHelper.OrientationChanged()
Kelo.CanvasHelper.SafeAreaChanged()
local root = Engine.GameObject("Orders")
local ctrl = root:AddComponent("Kelo.OrderCtrl")
local renderers = {}
for i, order in ipairs({3, 1, 2}) do
  local go = Engine.GameObject("R" .. i)
  go.transform:SetParent(root.transform, false)
  renderers[i] = go:AddComponent("Engine.ParticleSystemRenderer")
  renderers[i].sortingOrder = order
end
ctrl:AddIgnoreRender(renderers[3])
local ok, err = pcall(function() ctrl:AddIgnoreRender(root.transform) end)
ctrl:RecordRenderer()
ctrl.maxOrder = 50
ctrl:SetLayer(2)
return string.format("%d %s %s %d %d %d %d", heard, tostring(Kelo.CanvasHelper.isLandscape), tostring(ok),
                     ctrl.renderCount, renderers[1].sortingOrder, renderers[2].sortingOrder, renderers[3].sortingOrder)
)lua"),
              "1 true false 2 101 100 1050");
    // The expectation above does not end the test on a mismatch, so this cleanup is reached then
    // too.
    Kelo::CanvasHelper::ResetShared();  // the listener is a Lua function: gone before the interpreter
}

}  // namespace
