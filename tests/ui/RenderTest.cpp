// The software renderer: coverage, clipping, texturing and blending on tiny targets, then one
// whole screen compared with its reference picture within a tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/assets/Material.h"
#include "platform/assets/Texture2D.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;
using namespace Engine::Render;

namespace {

void Quad(DrawList& list, glm::vec2 a, glm::vec2 b, glm::vec4 color, TextureView tex = {}, ClipRect clip = {0, 0, 1e6f, 1e6f}) {
    Vertex v[4] = {{{a.x, a.y}, {0, 0}, color}, {{b.x, a.y}, {1, 0}, color}, {{b.x, b.y}, {1, 1}, color}, {{a.x, b.y}, {0, 1}, color}};
    uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
    list.Add(tex, clip, v, 4, idx, 6);
}

std::string Pixel(const RgbaImage& img, int x, int y) {
    const uint8_t* p = img.At(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

TEST(SoftwareRenderer, CoversPixelCentresClipsAndBlends) {
    RgbaImage target(4, 4);
    DrawList list;
    Quad(list, {1, 1}, {3, 3}, {1, 0, 0, 1});                                   // opaque red square
    Quad(list, {0, 0}, {4, 4}, {0, 0, 1, 0.5f}, {}, {0, 0, 2, 4});              // half blue, left half only
    SoftwareRenderer().Render(list, target);
    EXPECT_EQ(list.commands.size(), 2u);  // different clips: two commands
    EXPECT_EQ(Pixel(target, 0, 0), "0,0,255,128");
    EXPECT_EQ(Pixel(target, 1, 1), "128,0,128,255");  // red under half blue
    EXPECT_EQ(Pixel(target, 2, 2), "255,0,0,255");    // outside the clip: red only
    EXPECT_EQ(Pixel(target, 3, 3), "0,0,0,0");        // nothing drawn
    EXPECT_EQ(Pixel(target, 3, 0), "0,0,0,0");
}

TEST(SoftwareRenderer, SamplesTexturesTimesVertexColour) {
    // A 2x1 texture: white on the left, transparent black on the right; nearest texels at the centres.
    std::vector<uint8_t> px = {255, 255, 255, 255, 0, 0, 0, 0};
    TextureView tex{px.data(), 2, 1};
    RgbaImage target(2, 1);
    target.Fill({0, 1, 0, 1});
    DrawList list;
    Quad(list, {0, 0}, {2, 1}, {1, 1, 0, 1}, tex);
    SoftwareRenderer().Render(list, target);
    EXPECT_EQ(Pixel(target, 0, 0), "255,255,0,255");  // yellow tint over white
    EXPECT_EQ(Pixel(target, 1, 0), "0,255,0,255");    // transparent texel leaves the green
}

TEST(SoftwareRenderer, BadIndicesAreSkipped) {
    DrawList list;
    list.vertices.push_back({});
    list.indices = {0, 5, 9};
    list.commands.push_back({{}, {0, 0, 4, 4}, 0, 30});
    RgbaImage target(4, 4);
    SoftwareRenderer().Render(list, target);
    EXPECT_EQ(Pixel(target, 0, 0), "0,0,0,0");
}

class ReferenceScreen : public KeloTest::UiTest {};

// A fixed scene: a background, a panel with a title, a half-filled bar and a rich label in two scripts.
void BuildScene(GameObject& canvasObject) {
    auto& bg = KeloTest::UiTest::Node("Background", canvasObject, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    bg.AddComponent<Image>().SetColor({0.10f, 0.12f, 0.20f, 1});
    auto& panel = KeloTest::UiTest::Box("Panel", canvasObject, {0, 0}, {140, 70});
    panel.AddComponent<Image>().SetColor({0.85f, 0.85f, 0.90f, 1});
    auto& title = KeloTest::UiTest::Node("Title", panel, {0, 1}, {1, 1}, {0.5f, 1}, {0, -4}, {-8, 20});
    auto& t = title.AddComponent<Text>();
    t.SetText("Kelo UI");
    t.SetFontSize(16);
    t.SetColor({0.1f, 0.1f, 0.3f, 1});
    t.SetAlignment(TextAnchor::UpperCenter);
    auto& bar = KeloTest::UiTest::Box("Bar", panel, {0, 0}, {120, 10});
    auto& barImg = bar.AddComponent<Image>();
    barImg.SetColor({0.2f, 0.7f, 0.3f, 1});
    barImg.SetType(Image::Type::Filled);
    barImg.SetFillAmount(0.5f);
    auto& label = KeloTest::UiTest::Node("Label", panel, {0, 0}, {1, 0}, {0.5f, 0}, {0, 4}, {-8, 18});
    auto& rich = label.AddComponent<RichText>();
    rich.SetText("<color=#C03030>OK</color> \xE4\xBD\xA0\xE5\xA5\xBD");
    rich.SetFontSize(12);
    rich.SetColor({0, 0, 0, 1});
    rich.SetAlignmentCode(TextAlignmentCode::Center);
}

TEST_F(ReferenceScreen, MatchesItsReferencePicture) {
    Screen::SetSize(160, 90);
    BuildScene(*canvasObject);
    DrawList list;
    UISystem::BuildDrawList(list);
    RgbaImage frame;
    frame.Reset(160, 90, {0, 0, 0, 1});
    SoftwareRenderer().Render(list, frame);

    std::string ref = std::string(KELO_UI_REFERENCE_DIR) + "/screen.png";
    if (std::getenv("KELO_UPDATE_REFERENCE")) {
        std::filesystem::create_directories(KELO_UI_REFERENCE_DIR);
        std::string error;
        ASSERT_TRUE(WritePng(frame, ref, error)) << error;
    }
    RgbaImage want;
    std::string error;
    ASSERT_TRUE(ReadPng(ref, want, error)) << error << " (KELO_UPDATE_REFERENCE=1 writes it)";
    // Font versions move edges by a pixel: a few differing pixels are allowed, not a changed screen.
    double share = DifferingPixelShare(frame, want, 24);
    EXPECT_LT(share, 0.01) << "the frame differs from " << ref << " in " << share * 100 << "% of its pixels";
    // The check itself can fail: the same scene without its bar differs from the reference.
    GameObject::Find("Canvas/Panel/Bar")->SetActive(false);
    UISystem::BuildDrawList(list);
    RgbaImage other;
    other.Reset(160, 90, {0, 0, 0, 1});
    SoftwareRenderer().Render(list, other);
    EXPECT_GT(DifferingPixelShare(other, want, 24), 0.01);
}

}  // namespace

namespace {

class DrawLists : public KeloTest::UiTest {};

TEST_F(DrawLists, VertexColourIsMeshTimesTintTimesMaterialAndTextureComesFromTheMaterial) {
    auto& go = KeloTest::UiTest::Box("Tinted", *canvasObject, {0, 0}, {100, 50});
    auto& img = go.AddComponent<Image>();
    img.SetColor({1, 0.5f, 1, 1});
    img.SetTint({0.5f, 1, 1, 1});
    Material mat("m", "UI/Default");
    mat.SetColor("_Color", {1, 1, 0.5f, 0.5f});
    std::vector<uint8_t> px(4 * 4, 255);
    Texture2D tex("t", 2, 2, px);
    mat.SetTexture("_MainTex", &tex);
    img.SetMaterial(&mat);
    DrawList list;
    UISystem::BuildDrawList(list);
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.vertices[0].color, glm::vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(list.commands[0].texture.rgba, tex.Pixels().data());
    // Screen pixels with the origin at the top-left: the bottom-left corner of a centred 100x50 box.
    EXPECT_EQ(list.vertices[0].position, glm::vec2(150, 125));
    EXPECT_EQ(list.commands[0].clip, (ClipRect{0, 0, 400, 200}));
}

}  // namespace
