#pragma once
// Shows the screenshot the scripts hand over (ViewMgr.GetScreenShot) in a raw image behind a
// popup, optionally blurred: down-sampled, then blurred along x and y a number of times, each
// step into a fresh render texture. It owns the screenshot from when it receives it, and the blur
// result; a later Show or its destruction releases both, each exactly once.
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"
#include "platform/render/RenderTexture.h"
#include "platform/ui/RawImage.h"

namespace Kelo {

class ShowScreenShot final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.ShowScreenShot"; }

    // Set before the object wakes; otherwise the object's own raw image.
    Engine::Ref<Engine::RawImage> rawImg;
    glm::vec4 defCol{1, 1, 1, 1};
    bool isBlur = false;
    bool isAutoBg = false;
    int DownSampleNum = 1;
    float BlurSpreadSize = 2;
    int BlurIterations = 2;

    Engine::Ref<Engine::RenderTexture> sourceRt() const { return _sourceRt; }
    Engine::Ref<Engine::RenderTexture> renderBuffer() const { return _renderBuffer; }
    Engine::Ref<Engine::RawImage> bgImg() const { return _bgImg; }
    Engine::Ref<Engine::Shader> shader() const { return _shader; }
    const Engine::Material* material() const { return _material.get(); }

    // Takes the scripts' screenshot and shows it; the blur follows at the end of the frame.
    void Show();

    // The blur itself: a new render texture holding `source` down-sampled `downSample` times and
    // blurred `iterations` times (the temporaries in between are released). `material`, when
    // given, receives the spread each pass ran with as "_DownSampleValue".
    static Engine::Ref<Engine::RenderTexture> Blur(const Engine::RenderTexture& source, int downSample, float spread,
                                                   int iterations, Engine::Material* material = nullptr);

    void CopyAuthoredFields(const Engine::Component& source) override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

private:
    Engine::Routine BlurRoutine();
    void ReleaseTextures(const Engine::Ref<Engine::RenderTexture>& keep);
    void PrepareBackdrop();

    Engine::Ref<Engine::RenderTexture> _sourceRt;
    Engine::Ref<Engine::RenderTexture> _renderBuffer;
    Engine::Ref<Engine::RawImage> _bgImg;
    Engine::Ref<Engine::Shader> _shader;
    std::unique_ptr<Engine::Material> _material;
};

}  // namespace Kelo
