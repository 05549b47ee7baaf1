/*
 * Enabling the component runs Show, which asks the scripts for a render texture, puts it unblurred
 * on the raw image and starts BlurRoutine. The routine waits for the end of the frame, loads the
 * shader if none is held, blurs the screenshot into a second texture and swaps that into the
 * image. `_sourceRt` and `_renderBuffer` hold the two textures between those steps, and
 * ReleaseTextures empties both for a new show or on destruction. A script call or a wait can
 * change or destroy things here, so the code checks its references again afterwards.
 */
#include "ui/ShowScreenShot.h"

#include <cmath>
#include <string>

#include "core/Contracts.h"
#include "core/RuntimeRef.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Kelo {

using Engine::Ref;
using Engine::RenderTexture;

namespace {
constexpr const char* kBackdropName = "ScreenShotAutoBg";
// Bounds on what authors and scripts can ask for: more passes than this blur nothing further.
constexpr int kMaxIterations = 64;
}  // namespace

// An image assigned earlier wins. With none on this object either, Show still takes the screenshot
// but displays nothing.
void ShowScreenShot::Awake() {
    if (!rawImg) rawImg = gameObject().GetComponent<Engine::RawImage>();
}

void ShowScreenShot::OnEnable() { Show(); }

// A null `keep` matches neither texture, so both are released.
void ShowScreenShot::OnDestroy() { ReleaseTextures(nullptr); }

// `keep` is exempt because the scripts may hand back the texture already held; Show then stores it
// again instead of showing a released one.
void ShowScreenShot::ReleaseTextures(const Ref<RenderTexture>& keep) {
    // The blur result may be the screenshot itself (nothing blurred yet); each goes once.
    Ref<RenderTexture> buffer = _renderBuffer, source = _sourceRt;
    // The locals carry the references from here on, so the members are already empty when the
    // textures are released.
    _renderBuffer.Reset();
    _sourceRt.Reset();
    // If both refer to one texture, this line leaves it to the next.
    if (buffer && buffer != keep && buffer != source) RenderTexture::Release(buffer);
    if (source && source != keep) RenderTexture::Release(source);
}

// The backdrop is searched by name under the parent before one is made, so components under the
// same parent share it.
void ShowScreenShot::PrepareBackdrop() {
    Engine::Transform* parent = transform().parent();
    if (!_bgImg && parent) {
        if (Engine::GameObject* found = parent->gameObject().FindChild(kBackdropName))
            _bgImg = found->GetComponent<Engine::RawImage>();
        if (!_bgImg) {
            auto& go = Engine::GameObject::Create(kBackdropName, &parent->gameObject());
            go.AddComponent<Engine::RectTransform>();
            go.transform().SetAsFirstSibling();
            _bgImg = &go.AddComponent<Engine::RawImage>();
        }
    }
    // Stays off until Show has a picture to put in front of it.
    if (Engine::RawImage* bg = _bgImg.Get()) bg->SetEnabled(false);
}

void ShowScreenShot::Show() {
    StopAllRoutines();  // a blur still waiting from the last show would blur the old picture
    // Hidden before the old texture is released, and it stays hidden if the scripts return no
    // texture.
    if (Engine::RawImage* img = rawImg.Get()) img->SetEnabled(false);
    if (isAutoBg) PrepareBackdrop();

    Ref<RenderTexture> received;
    if (ILuaManager* lua = RuntimeRef::LuaManager()) {
        // Becomes empty if the script destroys this component; it is tested before a member is
        // touched again.
        Ref<ShowScreenShot> self(this);
        Engine::KeepAlive hold;
        LuaValues results = lua->SimpleDoString("return ViewMgr.GetScreenShot()", "ShowScreenShot");
        // With no result, or a first one that is no engine object, `received` stays empty: the old
        // textures are then released and nothing is shown.
        if (!results.empty())
            if (auto obj = LuaValueTo<Ref<Engine::Object>>(results.front())) received = Engine::RefCast<RenderTexture>(*obj);
        if (!self) {
            // Destroyed by the script: the screenshot was handed to an owner that is gone.
            RenderTexture::Release(received);
            return;
        }
    }
    // Done after the script ran, since only now is it known which texture must survive.
    ReleaseTextures(received);
    _sourceRt = received;

    RenderTexture* picture = _sourceRt.Get();
    if (!picture) return;
    if (Engine::RawImage* img = rawImg.Get()) {
        img->SetTexture(picture->texture());
        img->SetColor(defCol);
        img->SetEnabled(true);
    }
    if (isAutoBg)
        if (Engine::RawImage* bg = _bgImg.Get()) {
            bg->SetColor({0, 0, 0, 1});
            bg->SetEnabled(true);
        }
    // Started whether or not `isBlur` is set; the routine reads the flag after its wait, so a
    // change made later in this frame still counts.
    StartRoutine(BlurRoutine());
}

// Each early exit leaves the sharp picture on screen. A loaded shader and its material are kept
// for later shows.
Engine::Routine ShowScreenShot::BlurRoutine() {
    co_await Engine::EndOfFrame{};
    if (!_sourceRt || !rawImg || !isBlur) co_return;
    if (!_shader) {
        std::string name;
        if (IVeskConfig* config = RuntimeRef::VeskConfig()) name = config->GetS("BlurShader");
        IResourceManager* resources = RuntimeRef::ResourceManager();
        if (name.empty() || !resources) co_return;
        // The answer may come after this component is gone: it lands in a cell the routine shares.
        struct Answer {
            bool done = false;
            Ref<Engine::Shader> shader;
        };
        auto answer = std::make_shared<Answer>();
        resources->LoadAsync<Engine::Shader>(name, Engine::Delegate<void(Ref<Engine::Shader>)>([answer](Ref<Engine::Shader> s) {
            answer->done = true;
            answer->shader = s;
        }));
        // A loader that answers inside LoadAsync skips the wait, and the blur follows in the same
        // frame.
        if (!answer->done) {
            // Named: gcc 12 mishandles a temporary awaiter holding a lambda with captures.
            Engine::Until answered{[answer] { return answer->done; }};
            co_await answered;
        }
        // The load ran other code: this object, its picture or its image may be gone by now.
        Ref<ShowScreenShot> self(this);
        if (!self || !_sourceRt || !rawImg) co_return;
        _shader = answer->shader;
        // `_shader` is still empty here, so the next show asks for it again.
        if (!_shader) {
            Engine::Debug::LogWarning("[UI] The blur shader '" + name + "' did not load; the screenshot stays sharp");
            co_return;
        }
        _material = std::make_unique<Engine::Material>("ScreenShotBlur", _shader->Name());
        _material->SetShader(_shader);
    }
    if (!_material) {
        _material = std::make_unique<Engine::Material>("ScreenShotBlur", _shader->Name());
        _material->SetShader(_shader);
    }
    Ref<RenderTexture> result = Blur(*_sourceRt, DownSampleNum, BlurSpreadSize, BlurIterations, _material.get());
    // The screenshot is exempt because `_sourceRt` still owns it.
    if (_renderBuffer && _renderBuffer != _sourceRt) RenderTexture::Release(_renderBuffer);
    _renderBuffer = result;
    if (RenderTexture* shown = _renderBuffer.Get())
        if (Engine::RawImage* img = rawImg.Get()) img->SetTexture(shown->texture());
}

// Each pass reads `current`, writes a new temporary and then releases the one it read, so a single
// texture is left and passes to the caller. Two iterations make five passes: one down-sampling,
// then two along each axis.
Ref<RenderTexture> ShowScreenShot::Blur(const RenderTexture& source, int downSample, float spread, int iterations,
                                        Engine::Material* material) {
    // The bounds keep the shift below defined: a negative count, or one as wide as the type, would
    // not be.
    downSample = std::clamp(downSample, 0, 30);
    iterations = std::clamp(iterations, 0, kMaxIterations);
    if (!std::isfinite(spread)) spread = 0;
    const float s = 1.0f / float(1u << unsigned(downSample));
    const int w = Engine::Render::DownSampledSize(source.width(), downSample);
    const int h = Engine::Render::DownSampledSize(source.height(), downSample);
    if (material) material->SetFloat("_DownSampleValue", spread * s);
    Ref<RenderTexture> current = RenderTexture::GetTemporary(w, h);
    Engine::Render::RunBlurPass(Engine::Render::BlurPass::DownSample, source.View(), current->Target(), spread * s);
    for (int i = 0; i < iterations; ++i) {
        // Both axes share one value, which grows by 1 each round. With `downSample` 1 and `spread`
        // 2, `s` is 0.5: the down-sampling runs at 1, then the rounds at 1 and 2.
        const float value = spread * s + float(i);
        if (material) material->SetFloat("_DownSampleValue", value);
        for (auto pass : {Engine::Render::BlurPass::Horizontal, Engine::Render::BlurPass::Vertical}) {
            Ref<RenderTexture> next = RenderTexture::GetTemporary(w, h);
            Engine::Render::RunBlurPass(pass, current->View(), next->Target(), value);
            RenderTexture::ReleaseTemporary(current);
            current = next;
        }
    }
    return current;
}

// Only settings are copied. The textures stay with their one owner, and the copy finds its own raw
// image in Awake.
void ShowScreenShot::CopyAuthoredFields(const Engine::Component& source) {
    if (auto* o = dynamic_cast<const ShowScreenShot*>(&source)) {
        defCol = o->defCol;
        isBlur = o->isBlur;
        isAutoBg = o->isAutoBg;
        DownSampleNum = o->DownSampleNum;
        BlurSpreadSize = o->BlurSpreadSize;
        BlurIterations = o->BlurIterations;
    }
}

}  // namespace Kelo
