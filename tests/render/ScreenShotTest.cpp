// The screenshot backdrop through the real interpreter: ViewMgr.GetScreenShot hands it a render
// texture, the blur shader comes through the resource manager, and every texture it owned is
// released exactly once however the show ends.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/Contracts.h"
#include "core/RuntimeRef.h"
#include "lua/LuaManager.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/render/RgbaImage.h"
#include "platform/ui/RawImage.h"
#include "tests/render/RenderFixture.h"
#include "platform/render/Camera.h"
#include "platform/ui/Image.h"
#include "ui/ShowScreenShot.h"

namespace {

using namespace Engine;

// Shaders by name; with `defer` set the answer waits until Answer() is called.
class ShaderResources final : public Kelo::IResourceManager {
public:
    void Init(GameObject&) override {}
    void Free() override {}
    Ref<Object> LoadObject(std::string_view asset) override {
        auto it = shaders.find(std::string(asset));
        return it == shaders.end() ? Ref<Object>() : Ref<Object>(it->second.get());
    }
    Routine Preload() override { return {}; }
    Routine LoadManifest() override { return {}; }
    Routine LoadPackingRules() override { return {}; }
    bool IsAssetBundleContains(std::string_view) override { return false; }
    void SetCachedFileNames(std::set<std::string>) override {}
    void LoadAsync(std::string_view asset, Kelo::AssetCallback onFinish, bool) override {
        ++loads;
        pendingName = std::string(asset);
        pending = std::move(onFinish);
        if (!defer) Answer();
    }
    void Answer() {
        auto cb = std::move(pending);
        pending = {};
        if (cb) cb(LoadObject(pendingName));
    }
    std::optional<std::vector<std::string>> GetAsssetBundleAllAssetNames(std::string_view) override { return std::nullopt; }
    bool IsAssetBundleContainScript(std::string_view) override { return false; }

    std::map<std::string, std::unique_ptr<Shader>> shaders;
    bool defer = false;
    int loads = 0;
    std::string pendingName;
    Kelo::AssetCallback pending;
};

class BlurShaderConfig final : public Kelo::IVeskConfig {
public:
    bool GetB(std::string_view) override { return false; }
    int32_t GetInt(std::string_view) override { return 0; }
    int64_t GetI(std::string_view) override { return 0; }
    std::string GetS(std::string_view key) override { return key == "BlurShader" ? shaderName : std::string(); }
    double GetF(std::string_view) override { return 0; }
    std::shared_ptr<Kelo::ILuaTable> GetT(std::string_view) override { return nullptr; }
    bool IsUseAssetBundle() override { return false; }
    std::string shaderName = "Shaders/ScreenBlur.shader";
};

// ViewMgr.GetScreenShot returns a new 8 x 8 checkerboard render texture each time (the scripts'
// screenshot); ViewMgr.onShot, when set, runs first.
constexpr const char* kViewMgr = R"lua(
ViewMgr = { shots = {} }
function ViewMgr.GetScreenShot()
  if ViewMgr.onShot then ViewMgr.onShot() end
  if ViewMgr.none then return nil end
  local rt = Engine.RenderTexture(8, 8)
  local t = rt.texture
  for y = 0, 7 do for x = 0, 7 do
    t:SetPixel(x, y, ((x + y) % 2 == 0) and "FFFFFFFF" or "000000FF")
  end end
  ViewMgr.shots[#ViewMgr.shots + 1] = rt
  return rt
end
)lua";

class ScreenShotTest : public KeloTest::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        Kelo::RuntimeRef::ResetAll();
        Kelo::RegisterHostBindings();
        resources.shaders["Shaders/ScreenBlur.shader"] = std::make_unique<Shader>("ScreenBlur");
        Kelo::RuntimeRef::SetResourceManager(&resources);
        Kelo::RuntimeRef::SetVeskConfig(&config);
        root = &GameObject::Create("AppRoot");
        auto& manager = Kelo::LuaManager::Instance();
        manager.Init(*root);
        Kelo::RuntimeRef::SetLuaManager(&manager);
        Kelo::RuntimeRef::SetLuaEnv(Kelo::LuaManager::SharedLuaEnv());
        Lua(kViewMgr);
    }
    void TearDown() override {
        CanvasTest::TearDown();
        Kelo::LuaManager::Release();
        Kelo::RuntimeRef::ResetAll();
        Engine::Lua::LuaEnv::ResetShared();
        RenderTexture::ReleaseAll();
    }
    Kelo::LuaValues Lua(std::string_view chunk) { return Kelo::LuaManager::Instance().Env()->DoString(chunk, "=test"); }
    int64_t LuaInt(std::string_view chunk) {
        auto r = Lua(chunk);
        return r.empty() ? -1 : r.front().ToInteger().value_or(-1);
    }
    // A popup with the backdrop on the canvas, inactive until `wake`.
    Kelo::ShowScreenShot& NewBackdrop(bool blur, bool autoBg = false) {
        auto& popup = Box("Popup", *canvasObject, {0, 0}, {400, 200});
        auto& go = Box("Shot", popup, {0, 0}, {400, 200});
        go.SetActive(false);
        go.AddComponent<RawImage>();
        auto& shot = go.AddComponent<Kelo::ShowScreenShot>();
        shot.isBlur = blur;
        shot.isAutoBg = autoBg;
        go.SetActive(true);  // enabling shows
        return shot;
    }

    ShaderResources resources;
    BlurShaderConfig config;
    GameObject* root = nullptr;
};

TEST_F(ScreenShotTest, ShowsTheScriptsScreenshotAndBlursItAtTheEndOfTheFrame) {
    auto& shot = NewBackdrop(true, true);
    Ref<RenderTexture> source = shot.sourceRt();
    ASSERT_TRUE(source);
    RawImage* img = shot.rawImg.Get();
    ASSERT_TRUE(img && img->enabled());
    EXPECT_EQ(img->texture(), source->texture());
    ASSERT_TRUE(shot.bgImg());
    EXPECT_EQ(shot.bgImg()->gameObject().Name(), "ScreenShotAutoBg");
    EXPECT_EQ(&shot.transform().parent()->gameObject().Child(0), &shot.bgImg()->gameObject());
    EXPECT_EQ(shot.bgImg()->color(), glm::vec4(0, 0, 0, 1));

    Step();
    Ref<RenderTexture> blurred = shot.renderBuffer();
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->width(), 4);  // DownSampleNum 1
    EXPECT_EQ(img->texture(), blurred->texture());
    EXPECT_EQ(resources.loads, 1);
    ASSERT_TRUE(shot.material());
    // Last pass of the second iteration: spread 2 x 1/2 + 1.
    EXPECT_FLOAT_EQ(shot.material()->GetFloat("_DownSampleValue"), 2.0f);
    // The screenshot plus the blur result; the temporaries in between are gone.
    EXPECT_EQ(RenderTexture::LiveCount(), 2u);
}

TEST_F(ScreenShotTest, ASecondShowReleasesTheFirstTexturesOnce) {
    auto& shot = NewBackdrop(true);
    Step();
    Ref<RenderTexture> firstSource = shot.sourceRt(), firstBlur = shot.renderBuffer();
    ASSERT_TRUE(firstSource && firstBlur);
    shot.Show();
    EXPECT_FALSE(firstSource);
    EXPECT_FALSE(firstBlur);
    EXPECT_TRUE(shot.sourceRt());
    Step();
    EXPECT_TRUE(shot.renderBuffer());
    EXPECT_EQ(resources.loads, 1);  // the shader is loaded once
    EXPECT_EQ(RenderTexture::LiveCount(), 2u);
    // The script's own handle to the first shot now reads as released.
    EXPECT_EQ(LuaInt("return pcall(function() return ViewMgr.shots[1].width end) and 0 or 1"), 1);

    // A show whose script returns nothing shows nothing and leaves nothing behind.
    Lua("ViewMgr.none = true");
    shot.Show();
    EXPECT_FALSE(shot.sourceRt());
    EXPECT_FALSE(shot.rawImg->enabled());
    Step();
    EXPECT_FALSE(shot.renderBuffer());
    EXPECT_EQ(RenderTexture::LiveCount(), 0u);

    // Destroyed: nothing is released twice (the pool would not hold them anyway).
    Lua("ViewMgr.none = false");
    shot.Show();
    Step();
    Engine::DestroyImmediate(&shot.gameObject());
    EXPECT_EQ(RenderTexture::LiveCount(), 0u);
}

TEST_F(ScreenShotTest, DestroyedByTheScriptDuringTheShow) {
    Lua("ViewMgr.onShot = function() Engine.GameObject.Destroy(Engine.GameObject.Find('Canvas/Popup/Shot')) end");
    auto& popup = Box("Popup", *canvasObject, {0, 0}, {400, 200});
    auto& go = Box("Shot", popup, {0, 0}, {400, 200});
    go.SetActive(false);
    go.AddComponent<RawImage>();
    Ref<Kelo::ShowScreenShot> shot(&go.AddComponent<Kelo::ShowScreenShot>());
    shot->isBlur = true;
    go.SetActive(true);
    Step();
    Step();
    EXPECT_FALSE(shot);
    // The screenshot handed to a backdrop that is gone was released, not leaked or kept.
    EXPECT_EQ(RenderTexture::LiveCount(), 0u);
}

TEST_F(ScreenShotTest, DestroyedWhileTheShaderLoads) {
    resources.defer = true;
    auto& shot = NewBackdrop(true);
    Ref<Kelo::ShowScreenShot> ref(&shot);
    Step();
    ASSERT_TRUE(resources.pending);
    Engine::DestroyImmediate(&shot.gameObject());
    EXPECT_FALSE(ref);
    EXPECT_EQ(RenderTexture::LiveCount(), 0u);
    resources.Answer();  // the late answer reaches no freed object
    Step();
    EXPECT_EQ(RenderTexture::LiveCount(), 0u);
}

TEST_F(ScreenShotTest, AShaderThatFailsToLoadLeavesThePictureSharp) {
    config.shaderName = "Shaders/Missing.shader";
    auto& shot = NewBackdrop(true);
    Step();
    Step();
    EXPECT_FALSE(shot.renderBuffer());
    ASSERT_TRUE(shot.sourceRt());
    EXPECT_EQ(shot.rawImg->texture(), shot.sourceRt()->texture());
}

TEST_F(ScreenShotTest, AScriptDrivesTheBackdropAndACamera) {
    auto& popup = Box("Popup", *canvasObject, {0, 0}, {400, 200});
    auto& go = Box("Shot", popup, {0, 0}, {400, 200});
    go.AddComponent<RawImage>();
    const auto result = Lua(R"lua(
      local go = Engine.GameObject.Find('Canvas/Popup/Shot')
      local shot = go:AddComponent('Kelo.ShowScreenShot')  -- shows at once, sharp
      shot.isBlur = true
      shot.DownSampleNum = 2
      shot.BlurIterations = 1
      shot:Show()
      local camObject = Engine.GameObject('ShotCam')
      local cam = camObject:AddComponent('Engine.Camera')
      cam.targetTexture = Engine.RenderTexture(40, 20)
      cam.backgroundColor = '102030FF'
      local drawn = cam:Render()
      local p = cam:ScreenToWorldPoint(Engine.Vector3(20, 10, 0))  -- the target's centre
      return shot.sourceRt.width, drawn, p.x, cam.targetTexture.texture:GetPixel(0, 0)
    )lua");
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].ToInteger().value_or(-1), 8);
    EXPECT_TRUE(result[1].ToBool());
    EXPECT_NEAR(result[2].ToNumber().value_or(-1), 0, 1e-5);
    // The backdrop covers the screen: its corner shows the screenshot's white corner texel.
    ASSERT_TRUE(result[3].ToString());
    EXPECT_EQ(*result[3].ToString(), "FFFFFFFF");
    Step();
    EXPECT_EQ(LuaInt("return (Types.Camera[1] == 'Engine.Camera' and Types.RenderTexture[1] == 'Engine.RenderTexture') and 1 or 0"), 1);
    EXPECT_EQ(LuaInt("return Engine.GameObject.Find('Canvas/Popup/Shot'):GetComponent('Kelo.ShowScreenShot').renderBuffer.width"), 2);
    auto refused = Lua("local ok, e = pcall(Engine.RenderTexture, 0, 4) return tostring(ok) .. ' ' .. tostring(e)");
    ASSERT_FALSE(refused.empty());
    const std::string text = refused.front().ToString() ? *refused.front().ToString() : "";
    EXPECT_NE(text.find("false"), std::string::npos) << text;
    EXPECT_NE(text.find("0x4"), std::string::npos) << text;
}

// Writes a blurred screenshot of a drawn scene where KELO_BLUR_PNG points, to look at.
TEST_F(ScreenShotTest, BlurredScreenshotPicture) {
    Screen::SetSize(320, 180);
    auto& camObject = GameObject::Create("Cam");
    auto& cam = camObject.AddComponent<Camera>();
    cam.targetTexture = RenderTexture::Create(320, 180);
    cam.backgroundColor = {0.1f, 0.1f, 0.2f, 1};
    for (int i = 0; i < 4; ++i) {
        auto& b = Box("B" + std::to_string(i), *canvasObject, {-120.0f + 80 * i, 0}, {50, 120});
        b.AddComponent<Image>().SetColor({i % 2 ? 1.0f : 0.2f, 0.8f, i % 2 ? 0.2f : 1.0f, 1});
    }
    ASSERT_TRUE(cam.Render());
    auto blurred = Kelo::ShowScreenShot::Blur(*cam.targetTexture, 1, 2, 2);
    ASSERT_EQ(blurred->width(), 160);
    // Blurred edges: the centre of a bar stays close to its colour, the gap between bars mixes.
    Render::RgbaImage out(blurred->width(), blurred->height());
    std::copy(blurred->View().rgba, blurred->View().rgba + out.Pixels().size(), out.Pixels().begin());
    const uint8_t* inBar = out.At(20, 45);     // bar 0, x 20..45 on the screen at half size
    const uint8_t* edge = out.At(32, 45);      // its right edge
    EXPECT_GT(inBar[2], 200);
    EXPECT_GT(edge[2], 60);
    EXPECT_LT(edge[2], inBar[2]);
    if (const char* path = std::getenv("KELO_BLUR_PNG")) {
        std::string error;
        ASSERT_TRUE(Render::WritePng(out, path, error)) << error;
    }
}

}  // namespace
