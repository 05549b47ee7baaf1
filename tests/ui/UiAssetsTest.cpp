// Pictures and fonts on the canvas: textures and sprites made by scripts, a font and pictures
// from a bundle named by a template, and references between the objects of one template (a
// button's target graphic, a slider's fill and handle, a toggle's check mark and group).
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/FontAsset.h"
#include "platform/assets/Resources.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/WorkerPool.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/render/Font.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIComponents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ZipWriter.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;

namespace {

// The stream is opened in binary so that PNG and font bytes arrive unchanged on platforms that
// translate line endings. A path that cannot be opened gives an empty string and raises nothing,
// so callers have to check that the file exists.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 4x2 PNG: the left half red, the right half blue.
std::string TwoColourPng(const KeloTest::TempDir& dir) {
    // The picture goes through a file because WritePng takes a path; the encoded bytes are then
    // read back for packing into the bundle.
    Render::RgbaImage img(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Rows are packed with four bytes per pixel, so pixel (3, 1) starts at byte (1 * 4 +
            // 3) * 4 = 28.
            uint8_t* px = img.Pixels().data() + (size_t(y) * 4 + size_t(x)) * 4;
            px[0] = x < 2 ? 255 : 0, px[1] = 0, px[2] = x < 2 ? 0 : 255, px[3] = 255;
        }
    std::string error;
    const std::string path = (dir / "two.png").string();
    // EXPECT is used here because gtest's ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(Render::WritePng(img, path, error)) << error;
    return FileText(path);
}

// Object references are paths below the root, so they start at "Slider/Fill" and leave out
// "Panel". Asset paths are written in mixed case while the bundle stores them in lower case, so
// loading also depends on case being ignored. The last two children are deliberately unusable:
// "Lost" names an object that does not exist, and "Wrong" names one that has no graphic. Adding
// another bad reference changes the error count the test expects.
constexpr const char* kPanel = R"({
  "name": "Panel",
  "components": [{"type": "Engine.RectTransform", "fields": {"sizeDelta": [400, 200]}},
                 {"type": "Engine.UI.ToggleGroup", "fields": {"allowSwitchOff": true}}],
  "children": [
    {"name": "Button",
     "components": [{"type": "Engine.RectTransform"}, {"type": "Engine.UI.Image"},
                    {"type": "Engine.UI.Button", "fields": {"targetGraphic": {"$object": "Button/Face"}}}],
     "children": [{"name": "Face", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.UI.Image", "fields": {"sprite": {"$asset": "Assets/Game/UI/two.png"}}}]}]},
    {"name": "Slider",
     "components": [{"type": "Engine.RectTransform"},
                    {"type": "Engine.UI.Slider", "fields": {"fillRect": {"$object": "Slider/Fill"},
                                                           "handleRect": {"$object": "Slider/Handle"}, "value": 0.5}}],
     "children": [{"name": "Fill", "components": [{"type": "Engine.RectTransform"}]},
                  {"name": "Handle", "components": [{"type": "Engine.RectTransform"}]}]},
    {"name": "Toggle",
     "components": [{"type": "Engine.RectTransform"},
                    {"type": "Engine.UI.Toggle", "fields": {"graphic": {"$object": "Toggle/Check"}, "group": {"$object": ""},
                                                           "isOn": false}}],
     "children": [{"name": "Check", "components": [{"type": "Engine.RectTransform"}, {"type": "Engine.UI.Image"}]}]},
    {"name": "Label", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.UI.Text", "fields": {"text": "Abc", "font": {"$asset": "Assets/Game/UI/Face.ttf"}}}]},
    {"name": "Picture", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.UI.RawImage", "fields": {"texture": {"$asset": "Assets/Game/UI/two.png"}}}]},
    {"name": "Lost", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.UI.Button", "fields": {"targetGraphic": {"$object": "Nowhere/Else"}}}]},
    {"name": "Wrong", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.UI.Button", "fields": {"targetGraphic": {"$object": "Slider/Fill"}}}]}
  ]})";

// Packs the panel, a picture, a real font and a text file posing as a font into an in-memory
// bundle for each test. The bundle is a member, so a test can unload it midway.
class UiAssets : public KeloTest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        RegisterUIComponents();
        // The installed font file doubles as the bundle's face.ttf, so the tests need no font of
        // their own. Without it FileText would pack an empty entry, hence the check before the
        // bundle is made.
        const std::string fontPath = Render::Fonts::FindFile("DejaVuSans");
        ASSERT_FALSE(fontPath.empty()) << "the DejaVu font is not installed";
        auto b = AssetBundle::LoadFromMemory(KeloTest::MakeZip({{"assets/game/ui/panel.prefab", kPanel},
                                                                {"assets/game/ui/two.png", TwoColourPng(dir)},
                                                                {"assets/game/ui/face.ttf", FileText(fontPath)},
                                                                {"assets/game/ui/fake.ttf", "not a font at all, just text"}}),
                                             "ui.pack");
        // A failed ASSERT leaves SetUp at once and gtest then skips the test body, so the tests
        // can use bundle without checking it for null.
        ASSERT_TRUE(b) << b.Error();
        bundle = *b;
    }
    void TearDown() override {
        // The worker pool is stopped before any asset is destroyed, and the base fixture is torn
        // down last.
        WorkerPool::Shutdown();
        AssetBundle::UnloadAllAssetBundles(true);
        Resources::DestroyLooseAssets();
        UiTest::TearDown();
    }
    KeloTest::TempDir dir;
    Ref<AssetBundle> bundle;
};

// Builds the panel once and follows each kind of reference to the object it should reach. No Step
// runs in between, so whatever is checked here must already be in place when InstantiateTemplate
// returns.
TEST_F(UiAssets, TemplateReferencesAreResolvedWhenTheTemplateIsBuilt) {
    auto t = bundle->LoadAsset<GameObjectTemplate>("panel.prefab");
    ASSERT_TRUE(t) << t.Error();
    // Capture starts after the template has loaded, so the error count below covers only the
    // messages from building it.
    KeloTest::LogCapture log;
    // The first star unwraps the load result and the second the reference inside it. The new root
    // is named "Panel(Clone)", which is the name the logged message uses.
    GameObject& panel = InstantiateTemplate(**t, {}, canvasObject);

    auto* button = panel.FindChild("Button")->GetComponent<Button>();
    auto* face = panel.FindChild("Button/Face")->GetComponent<Image>();
    ASSERT_TRUE(button && face);
    EXPECT_EQ(button->targetGraphic().Get(), face) << "the child's image, not the button's own";
    ASSERT_TRUE(face->sprite());
    // A width of 4 ties the sprite to the 4x2 picture packed by SetUp.
    EXPECT_EQ(face->sprite()->Texture()->Width(), 4);

    auto* slider = panel.FindChild("Slider")->GetComponent<Slider>();
    EXPECT_EQ(slider->fillRect().Get(), &panel.FindChild("Slider/Fill")->transform());
    EXPECT_EQ(slider->handleRect().Get(), &panel.FindChild("Slider/Handle")->transform());
    // The fill already follows the authored value.
    auto* fill = dynamic_cast<RectTransform*>(&panel.FindChild("Slider/Fill")->transform());
    // The template authors only the value 0.5 and no range, and the right anchor of the fill is
    // expected at that same share of the width.
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.5f);

    auto* toggle = panel.FindChild("Toggle")->GetComponent<Toggle>();
    EXPECT_EQ(toggle->graphic().Get(), panel.FindChild("Toggle/Check")->GetComponent<Image>());
    // The group is the ToggleGroup on the panel root, so a reference can also point up to the root
    // and not just to a child.
    EXPECT_EQ(toggle->group().Get(), panel.GetComponent<ToggleGroup>());
    EXPECT_FALSE(panel.FindChild("Toggle/Check")->activeSelf()) << "off: the check mark is hidden";

    auto* label = panel.FindChild("Label")->GetComponent<Text>();
    ASSERT_TRUE(label->fontAsset());
    EXPECT_EQ(label->fontAsset()->Name(), "face");
    auto* raw = panel.FindChild("Picture")->GetComponent<RawImage>();
    // The pointers are compared, not the contents: a sprite reference and a texture reference to
    // the same path must share one texture.
    EXPECT_EQ(raw->texture().Get(), face->sprite()->Texture().Get());

    // The references that cannot be used are logged with the template and the object; the rest stands.
    EXPECT_TRUE(log.ContainsPart("object reference 'Nowhere/Else' names no object below 'Panel(Clone)' in template "
                                 "'assets/game/ui/panel.prefab' (object 'Lost')"))
        << testing::PrintToString(log.Errors());
    EXPECT_TRUE(log.ContainsPart("object reference 'Slider/Fill' not used ('Fill' has no graphic)")) << testing::PrintToString(log.Errors());
    // Exactly two errors also shows that the other references in the panel were resolved without
    // complaint.
    EXPECT_EQ(log.Errors().size(), 2u) << testing::PrintToString(log.Errors());
    EXPECT_FALSE(panel.FindChild("Lost")->GetComponent<Button>()->targetGraphic());
}

// Lays out a label with the bundle's font, destroys that font asset, then changes the text so that
// a new layout and a new glyph are needed from the face the label kept.
TEST_F(UiAssets, ATextDrawsWithAFontFromABundleAfterTheBundleCloses) {
    auto font = bundle->LoadAsset<FontAsset>("face.ttf");
    ASSERT_TRUE(font) << font.Error();
    auto& go = Box("Label", *canvasObject, {0, 0}, {300, 60});
    auto& text = go.AddComponent<Text>();
    text.SetText("Kelo");
    text.SetFontSize(30);
    text.SetFontAsset(*font);
    // The layout is read only after a Step, which brings it up to date with the text, size and
    // font set above.
    Step();
    const auto& layout = text.layout();
    // This has to be an ASSERT, because front() below is undefined on an empty glyph list.
    ASSERT_EQ(layout.glyphs.size(), 4u);
    // Drawn from the asset's own atlas, not from the system copy of the same font.
    auto system = Render::Fonts::Get("DejaVuSans");
    ASSERT_TRUE(system);
    // Both fonts come from the same file, so their glyph shapes cannot tell them apart. The atlas
    // page can, and every page of the system font is ruled out.
    for (int p = 0; p < int(system->PageCount()); ++p) EXPECT_FALSE(layout.glyphs.front().atlas == system->Page(p));
    EXPECT_NE(layout.glyphs.front().atlas.rgba, nullptr);
    bundle->Unload(true);  // destroys the asset; the label keeps its face
    // The local result still refers to the asset here, so an empty fontAsset() shows that the
    // label notices destruction and does not merely count references.
    EXPECT_FALSE(text.fontAsset());
    // The added "!" makes this a different string, so the old four-glyph layout cannot pass for
    // the new one.
    text.SetText("Kelo!");
    Step();
    EXPECT_EQ(text.layout().glyphs.size(), 5u);
    Render::DrawList list;
    UISystem::BuildDrawList(list);
    Render::RgbaImage frame;
    frame.Reset(400, 200, {0, 0, 0, 1});
    Render::SoftwareRenderer().Render(list, frame);
    int lit = 0;
    // The 300x60 label is centred on the 400x200 screen, so it covers x from (400 - 300) / 2 = 50
    // to 350 and y from (200 - 60) / 2 = 70 to 130. Each bright pixel adds one to the count; the
    // black background adds nothing.
    for (int y = 70; y < 130; ++y)
        for (int x = 50; x < 350; ++x) lit += frame.At(x, y)[0] > 128;
    EXPECT_GT(lit, 100) << "the letters are drawn";
}

// The entry is named .ttf, so the refusal has to come from its contents. It arrives as an error in
// the load result, not as an exception.
TEST_F(UiAssets, AFileThatIsNoFontIsRefused) {
    auto fake = bundle->LoadAsset<FontAsset>("fake.ttf");
    ASSERT_FALSE(fake);
    EXPECT_NE(fake.Error().find("not a TrueType or OpenType font file"), std::string::npos) << fake.Error();
}

// Runs Lua chunks against the live canvas. One interpreter serves the whole test, so globals such
// as tex or image set by one chunk can be used by the next, while locals end with their chunk.
class UiAssetsLua : public KeloTest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The host bindings are registered before the interpreter is created and prepared.
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        UiTest::TearDown();
        // Script globals may still hold textures, sprites and materials, so the interpreter is
        // closed before the loose assets are destroyed.
        env.reset();
        Resources::DestroyLooseAssets();
    }
    // Turns a Lua failure into its message, so a failed assert inside a chunk shows up in the test
    // output. A chunk that runs to its end gives an empty string; exceptions of other types pass
    // through.
    std::string Error(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            return e.Message();
        }
        return {};
    }
    std::unique_ptr<Lua::LuaEnv> env;
};

// The same 4x4 texture is shown twice, once through a sprite of its top-right quarter and once
// whole, so the single red pixel should appear only in the raw image.
TEST_F(UiAssetsLua, ScriptsMakeTexturesAndSpritesAndShowThem) {
    ASSERT_EQ(Error(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local function node(name, x)
  local go = Engine.GameObject(name)
  local rt = go:AddComponent("Engine.RectTransform")
  rt:SetParent(canvas.transform, false)
  rt.sizeDelta, rt.anchoredPosition = Engine.Vector2(40, 40), Engine.Vector2(x, 0)
  return go
end
tex = Engine.Texture2D(4, 4, "checks")
tex:Fill("00FF00FF")
tex:SetPixel(0, 0, "FF0000FF")
assert(tex.width == 4 and tex.height == 4 and tex.name == "checks")
assert(tex:GetPixel(0, 0) == "FF0000FF" and tex:GetPixel(3, 3) == "00FF00FF")
-- the top-right quarter of the texture as a sprite
sprite = Engine.Sprite.Create(tex, Engine.Rect(2, 2, 2, 2), Engine.Vector2(0, 0))
assert(sprite.texture == tex and sprite.rect.x == 2 and sprite.rect.width == 2 and sprite.pivot.x == 0)
image = node("Image", -100):AddComponent("Engine.UI.Image")
image.sprite = sprite
assert(image.sprite == sprite)
raw = node("Raw", 100):AddComponent("Engine.UI.RawImage")
raw.texture = tex
assert(raw.texture == tex)
)lua"), "");
    Step();
    Render::DrawList list;
    UISystem::BuildDrawList(list);
    Render::RgbaImage frame;
    frame.Reset(400, 200, {0, 0, 0, 1});
    Render::SoftwareRenderer().Render(list, frame);
    // Image at screen x 80..120: all green (the red pixel is outside its sprite); raw image at
    // 280..320: its bottom-left pixel red (y 100..110 from the top is its upper half).
    const uint8_t* img = frame.At(85, 115);
    // The thresholds leave room for small rounding or filtering differences while still telling
    // green from red.
    EXPECT_TRUE(img[1] > 200 && img[0] < 50) << int(img[0]) << "," << int(img[1]);
    const uint8_t* rawBottomLeft = frame.At(283, 117);
    // The raw image draws 4x4 texels over 40x40 pixels, ten pixels to a texel. Texel (0, 0) is at
    // the bottom left and covers x 280 to 290 and y 110 to 120 in the frame, whose rows count from
    // the top, so (283, 117) falls inside it.
    EXPECT_TRUE(rawBottomLeft[0] > 200 && rawBottomLeft[1] < 50) << int(rawBottomLeft[0]) << "," << int(rawBottomLeft[1]);
    const uint8_t* rawTopRight = frame.At(317, 83);
    EXPECT_TRUE(rawTopRight[1] > 200 && rawTopRight[0] < 50);
    // Cleared from Lua, the image draws plain colour again.
    ASSERT_EQ(Error("image.sprite = nil; assert(image.sprite == nil)"), "");
}

TEST_F(UiAssetsLua, AMaterialTintsAndReplacesTheTexture) {
    ASSERT_EQ(Error(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local go = Engine.GameObject("Tinted")
local rt = go:AddComponent("Engine.RectTransform")
rt:SetParent(canvas.transform, false)
rt.sizeDelta = Engine.Vector2(40, 40)
image = go:AddComponent("Engine.UI.Image")
mat = Engine.Material("UI/Default")
assert(mat.shaderName == "UI/Default" and not mat:HasProperty("_Color"))
mat:SetColor("_Color", "0000FFFF")
mat:SetFloat("_Strength", 0.25)
assert(mat:GetColor("_Color") == "0000FFFF" and mat:GetFloat("_Strength") == 0.25 and mat:HasProperty("_Color"))
image.material = mat
assert(image.material == mat and image.mainTexture == nil)
)lua"), "");
    Step();
    // Each call rebuilds the draw list, so a change made to the material since the last call is
    // picked up. The colour is returned by value because the frame that px points into ends with
    // the call.
    auto frameAt = [](int x, int y) {
        Render::DrawList list;
        UISystem::BuildDrawList(list);
        Render::RgbaImage frame;
        frame.Reset(400, 200, {0, 0, 0, 1});
        Render::SoftwareRenderer().Render(list, frame);
        const uint8_t* px = frame.At(x, y);
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    EXPECT_EQ(frameAt(200, 100), (std::array<int, 3>{0, 0, 255})) << "white times the material's blue";
    // The material colour goes back to white before the texture is set. Left at blue, it would
    // multiply the yellow texel to (1, 1, 0) * (0, 0, 1) = black. The image is not given the
    // material again, so it must follow changes to the one it holds.
    ASSERT_EQ(Error(R"lua(
tex = Engine.Texture2D(1, 1)
tex:Fill("FFFF00FF")
mat:SetColor("_Color", "FFFFFFFF")
mat:SetTexture("_MainTex", tex)
assert(image.mainTexture == tex and mat:GetTexture("_MainTex") == tex)
)lua"), "");
    Step();
    EXPECT_EQ(frameAt(200, 100), (std::array<int, 3>{255, 255, 0})) << "the material's texture";
}

// The button has an image of its own as well as the linked child, so the pressed colour must reach
// the child. The child ignores raycasts, which leaves the pointer to the button behind it.
TEST_F(UiAssetsLua, ScriptsLinkControlsToOtherGraphics) {
    ASSERT_EQ(Error(R"lua(
local canvas = Engine.GameObject.Find("Canvas")
local function node(name, parent)
  local go = Engine.GameObject(name)
  local rt = go:AddComponent("Engine.RectTransform")
  rt:SetParent(parent.transform, false)
  rt.sizeDelta = Engine.Vector2(80, 40)
  return go
end
local b = node("Button", canvas)
b:AddComponent("Engine.UI.Image")
button = b:AddComponent("Engine.UI.Button")
face = node("Face", b):AddComponent("Engine.UI.Image")
face.raycastTarget = false
button:SetColors("FFFFFFFF", "FFFFFFFF", "FF000080")
button.targetGraphic = face
assert(button.targetGraphic == face)
local t = node("Toggle", canvas)
t.transform.anchoredPosition = Engine.Vector2(0, 60)
t:AddComponent("Engine.UI.Image")
toggle = t:AddComponent("Engine.UI.Toggle")
check = node("Check", t):AddComponent("Engine.UI.Image")
toggle.graphic = check
assert(toggle.graphic == check)
toggle.isOn = false
)lua"), "");
    GameObject* face = GameObject::Find("Canvas/Button/Face");
    ASSERT_TRUE(face);
    PointerInput::Down({200, 100});
    Step();
    // The tint is read while the pointer is still down. The alpha byte 80 is 128 in decimal, so
    // the expected value is 128 / 255, about 0.502, and not 0.5.
    EXPECT_EQ(face->GetComponent<Image>()->tint(), Color(1, 0, 0, 128 / 255.0f)) << "the pressed colour on the linked graphic";
    PointerInput::Up({200, 100});
    Step();
    GameObject* toggle = GameObject::Find("Canvas/Toggle");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->FindChild("Check")->activeSelf()) << "off: the linked check mark is hidden";
    // Pointer positions count y from the bottom: the toggle sits 60 above the centre, so its
    // middle is at 100 + 60 = 160. Its 40 units of height span 140 to 180, clear of the button at
    // 80 to 120.
    Click({200, 160});
    EXPECT_TRUE(toggle->GetComponent<Toggle>()->isOn());
    EXPECT_TRUE(toggle->FindChild("Check")->activeSelf()) << "on: shown";
}

TEST_F(UiAssetsLua, BadTextureAndSpriteArgumentsRaise) {
    struct Case { const char* chunk; const char* message; };
    // Each chunk breaks one rule. Rect(1, 0, 2, 2) ends at 1 + 2 = 3 on a texture 2 wide, and
    // borders of 2 and 1 need 3 units of a rectangle that has 2. Some messages are only fragments,
    // since they are searched for within the full text.
    const Case cases[] = {
        {"Engine.Texture2D(0, 4)", "Texture2D size 0x4 is outside 1..4096 a side"},
        {"Engine.Texture2D(5000, 4)", "Texture2D size 5000x4 is outside"},
        {"Engine.Texture2D(2, 2):SetPixel(2, 0, 'FFFFFFFF')", "pixel (2, 0) is outside the 2x2 texture"},
        {"Engine.Texture2D(2, 2):GetPixel(0, -1)", "pixel (0, -1) is outside"},
        {"Engine.Texture2D(2, 2):Fill('purple')", "'purple' is not a colour"},
        {"Engine.Sprite.Create(Engine.Texture2D(2, 2), Engine.Rect(1, 0, 2, 2))", "is not inside the 2x2 texture"},
        {"Engine.Sprite.Create(Engine.Texture2D(2, 2), Engine.Rect(0, 0, 2, 2), nil, 2, 0, 1, 0)", "borders do not fit"},
        {"Engine.Sprite.Create(Engine.Texture2D(2, 2), Engine.Rect(0, 0, 2, 2), nil, 0, 0, 0, 0, 0)", "pixelsPerUnit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        std::string message = Error(c.chunk);
        // A chunk that raises nothing gives an empty message, in which the fragment is not found,
        // so a missing error fails here just as a wrong one does.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace
