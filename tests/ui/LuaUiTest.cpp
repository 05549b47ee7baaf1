// Scripts build and change UI through the bound API: a canvas, a button whose Lua listener
// destroys its own button, a slider and a toggle with listeners, label fields; and the runner
// writes the demo's screen as a PNG after a scripted click.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/render/RgbaImage.h"
#include "platform/ui/Text.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;

namespace {

// Runs scripts against the test canvas, with a new interpreter for each test so that Lua globals
// do not carry over.
class LuaUi : public KeloTest::UiTest {
protected:
    // The base set-up comes first because scripts look up "Canvas" by name.
    void SetUp() override {
        UiTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        // The objects holding Lua listeners go before the interpreter.
        UiTest::TearDown();
        env.reset();
    }
    // FAIL leaves only this function, and it needs a void return type. A test therefore carries on
    // after a failed chunk, and its later checks may fail as a consequence.
    void Run(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            FAIL() << e.Message();
        }
    }
    // Gives -1 when the global is missing or is no integer, so an absent value cannot pass for an
    // expected 0 or 1.
    int64_t Global(const char* name) { return env->GetGlobal<int64_t>(name).value_or(-1); }
    std::unique_ptr<Lua::LuaEnv> env;
};

// The counters are Lua globals because the C++ side reads them after the chunk ends; the nodes are
// locals and are found again by path. Setting the slider to 3.4 rounds to 3 and calls the listener
// during the assignment. The pcall lines check that a bad alignment or colour raises a Lua error,
// while an unknown gradient name only makes SetColorGP return false.
constexpr const char* kBuild = R"lua(
local V = Engine.Vector2
local canvas = Engine.GameObject.Find("Canvas")
local function node(name, parent, pos, size)
  local go = Engine.GameObject(name)
  local rt = go:AddComponent("Engine.RectTransform")
  rt:SetParent(parent.transform, false)
  rt.sizeDelta, rt.anchoredPosition = size, pos
  return go
end
clicks, lastValue, lastOn = 0, -1, -1
local b = node("Button", canvas, V(0, 0), V(100, 40))
local img = b:AddComponent("Engine.UI.Image")
img.color = "FF0000FF"
assert(img.color == "FF0000FF")
local button = b:AddComponent("Engine.UI.Button")
button:AddClickListener(function()
  clicks = clicks + 1
  Engine.Object.DestroyImmediate(b)  -- the listener destroys its own button
end)
local label = node("Label", b, V(0, 0), V(100, 40)):AddComponent("Engine.UI.Text")
label.text, label.fontSize, label.alignment = "Go", 20, 4
assert(label.text == "Go" and label.fontSize == 20 and label.alignment == 4)
assert(label.preferredWidth > 10 and label.preferredWidth < 60, label.preferredWidth)
assert(not pcall(function() label.alignment = 9 end))
assert(not pcall(function() img.color = "nope" end))

local s = node("Slider", canvas, V(0, -60), V(200, 20))
s:AddComponent("Engine.UI.Image")
local slider = s:AddComponent("Engine.UI.Slider")
slider.maxValue = 10
slider.wholeNumbers = true
slider:AddValueChangedListener(function(v) lastValue = v end)
slider.value = 3.4
assert(slider.value == 3 and lastValue == 3)

local t = node("Toggle", canvas, V(0, 60), V(40, 40))
t:AddComponent("Engine.UI.Image")
local toggle = t:AddComponent("Engine.UI.Toggle")
toggle:AddValueChangedListener(function(on) lastOn = on and 1 or 0 end)

local r = node("Rich", canvas, V(0, 80), V(300, 30)):AddComponent("Engine.UI.RichText")
r.text = "<b>A</b><color=#00FF00>B</color>"
assert(r.parsedText == "AB")
Engine.UI.ColorGradientPresets.Register("Sea", "0000FFFF", "0000FFFF", "00FFFFFF", "00FFFFFF")
assert(r:SetColorGP("Sea") and not r:SetColorGP("Land"))
)lua";

// Positions in the script are offsets from the screen centre with y pointing up, so the slider at
// -60 is clicked at y 40 and the toggle at 60 is clicked at y 160.
TEST_F(LuaUi, ScriptsBuildUiAndListenersMayDestroyTheirButton) {
    Run(kBuild);
    Step();
    // The screen is 400x200 at scale 1: the button sits at the centre.
    Click({200, 100});
    EXPECT_EQ(Global("clicks"), 1);
    // DestroyImmediate takes effect inside the listener, so the path no longer resolves once the
    // click returns.
    EXPECT_EQ(GameObject::Find("Canvas/Button"), nullptr);
    Click({200, 100});  // nothing is there any more
    EXPECT_EQ(Global("clicks"), 1);

    // Slider from 0 to 10, whole numbers: a press at 80 % of its track.
    Click({100 + 200 * 0.8f, 40});
    // The track runs from x 100 to 300, so the press at 260 is 0.8 of the way, or 8 of 10. The
    // value left over from the script was 3, which shows the press was what changed it.
    EXPECT_EQ(Global("lastValue"), 8);
    Click({200, 160});
    EXPECT_EQ(Global("lastOn"), 1);
    // Reads the state back through the component as well, so the listener and the property are
    // checked against each other.
    Run("assert(Engine.GameObject.Find('Canvas/Toggle'):GetComponent(Types.Toggle).isOn)");
    // Scripts queue pointer input as the host does.
    Run("Engine.UI.PointerInput.Click(200, 160)");
    // A script's Click only queues the input, unlike the fixture's Click, so the step has to be
    // run here. This second click turns the toggle off again, and the listener stores 0.
    Step();
    EXPECT_EQ(Global("lastOn"), 0);
}

// The failing listener is registered first. If its error stopped the dispatch, `after` would stay
// 0. The script sets no size and relies on the default rectangle covering the screen centre, where
// the click lands.
TEST_F(LuaUi, AListenerErrorIsLoggedAndTheRestStillRun) {
    Run(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local go = Engine.GameObject("B")
local rt = go:AddComponent("Engine.RectTransform")
rt:SetParent(canvas.transform, false)
go:AddComponent("Engine.UI.Image")
local b = go:AddComponent("Engine.UI.Button")
after = 0
b:AddClickListener(function() error("listener failed on purpose") end)
b:AddClickListener(function() after = after + 1 end)
)lua");
    Click({200, 100});
    EXPECT_EQ(Global("after"), 1);
}

#ifdef KELO_HOST_EXE
// Runs the host as a separate process and judges it by its exit code, its image and its output.
// The frame numbers must stay in order: the click at frame 20 comes before the screenshot at 25,
// and that before the run ends at 30.
TEST(HostScreenshot, TheDemoScreenIsWrittenAfterAScriptedClick) {
    KeloTest::TempDir dir;
    std::string png = (dir / "demo.png").string();
    // The single quotes keep paths with spaces in one piece for the shell. Both output streams go
    // to the log file, which is read back below.
    std::string cmd = std::string("'") + KELO_HOST_EXE + "' --package '" + KELO_DEMO_PACKAGE + "' --persistent '" +
                      (dir / "p").string() + "' --fps 0 --frames 30 --screen 640x360 --screenshot '" + png +
                      "' --screenshot-frame 25 --click 20:320,185 > '" + (dir / "log.txt").string() + "' 2>&1";
    // An assertion, since without a successful run there is no image worth reading.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Render::RgbaImage img;
    std::string error;
    ASSERT_TRUE(Render::ReadPng(png, img, error)) << error;
    EXPECT_EQ(img.Width(), 640);
    EXPECT_EQ(img.Height(), 360);
    // The background's colour in a corner, the button's green under the click.
    const uint8_t* corner = img.At(5, 5);
    // Bytes 0 and 2 of a pixel are its red and blue channels.
    EXPECT_EQ(int(corner[0]), 0x1B);
    EXPECT_EQ(int(corner[2]), 0x33);
    // Samples the button 60 pixels to the left of the clicked point, in the same row.
    const uint8_t* button = img.At(320 - 60, 185);
    // Compares green with red by a margin, so the check does not depend on the button's exact
    // shade.
    EXPECT_GT(int(button[1]), int(button[0]) + 60) << "green";
    std::ifstream log(dir / "log.txt");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The count in the message shows that the scripted click reached the button exactly once by
    // then.
    EXPECT_NE(all.find("Screen: button clicked 1 times"), std::string::npos) << all;
    EXPECT_NE(all.find("Screenshot of frame 25 written"), std::string::npos) << all;
}
#endif

}  // namespace
