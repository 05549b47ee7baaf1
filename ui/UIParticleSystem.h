#pragma once
// Draws the particle system on its object as a UI graphic, so that it sorts and clips with the
// rest of the interface: one quad per live particle (its size, rotation and colour, the cell of
// its texture-sheet frame), positions in the graphic's local space divided by the canvas scale.
// It takes the renderer's material and turns the renderer off. The system runs by unscaled time,
// so an effect keeps playing while game time is paused.
#include <vector>

#include "platform/particles/ParticleSystem.h"
#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/ui/Graphic.h"
#include "ui/WidgetMesh.h"

namespace Kelo {

class UIParticleSystem final : public Engine::Graphic {
public:
    std::string_view TypeName() const override { return "Kelo.UIParticleSystem"; }

    bool fixedTime = true;
    int maxParticleCount = 15;
    glm::vec4 imageUV{0, 0, 0, 0};  // the texture rectangle (u, v from the bottom, width, height)
    int textureSheetFrames() const { return _frames; }
    glm::vec2 textureSheetFrameSize() const { return _frameSize; }
    size_t bufferSize() const { return _buffer.size(); }

    // Takes the system, the renderer's material and the texture; false without a system.
    bool Initialize();
    // Fills `out` from the live particles (what the canvas draws).
    void BuildParticleMesh(WidgetMesh& out);
    const WidgetMesh& meshData() const { return _mesh; }
    // The mesh of the particles alive now.
    const WidgetMesh& RebuildMeshData() {
        BuildParticleMesh(_mesh);
        return _mesh;
    }
    Engine::ParticleSystem* particleSystem() const { return _system.Get(); }

    Engine::Render::TextureView mainTexture() const override;
    bool IsDirty() const override;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void Awake() override;
    void Update() override { Refresh(); }
    void LateUpdate() override { Refresh(); }
    void OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect& rect) override;

private:
    void Refresh();
    bool Changed() const;

    Engine::Ref<Engine::ParticleSystem> _system;
    Engine::Ref<Engine::ParticleSystemRenderer> _renderer;
    Engine::Ref<Engine::Material> _currentMaterial;
    Engine::Ref<Engine::Texture2D> _currentTexture;
    std::string _currentShader;
    std::vector<Engine::Particle> _buffer;
    int _frames = 1;
    glm::vec2 _frameSize{1, 1};
    WidgetMesh _mesh;
};

}  // namespace Kelo
