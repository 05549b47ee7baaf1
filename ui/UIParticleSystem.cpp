/*
 * Initialize binds the particle system, material and texture and remembers them. Refresh, run in
 * both Update and LateUpdate, compares against that record, binds again on a difference and marks
 * the vertices dirty. When the canvas asks for a mesh, the live particles are copied into
 * `_buffer`, turned into quads in `_mesh` and converted to the canvas format.
 */
#include "ui/UIParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/ui/Canvas.h"

namespace Kelo {

void UIParticleSystem::Awake() {
    // Without a particle system there is nothing to draw, so the component turns itself off.
    if (!Initialize()) SetEnabled(false);
}

bool UIParticleSystem::Initialize() {
    _system = Engine::Ref<Engine::ParticleSystem>(gameObject().GetComponent<Engine::ParticleSystem>());
    _renderer = Engine::Ref<Engine::ParticleSystemRenderer>(gameObject().GetComponent<Engine::ParticleSystemRenderer>());
    Engine::ParticleSystem* ps = _system.Get();
    if (!ps) return false;
    if (auto* r = _renderer.Get()) {
        // Runs on each rebinding, so a different material set directly on the graphic gives way to
        // the renderer's, if it has one.
        if (r->material()) SetMaterial(r->material());
        r->SetEnabled(false);  // drawn through the canvas only
    }
    _currentMaterial = material();
    Engine::Material* m = _currentMaterial.Get();
    _currentTexture = m ? m->GetTexture("_MainTex") : Engine::Ref<Engine::Texture2D>();
    _currentShader = m ? m->ShaderName() : std::string();
    ps->useUnscaledTime = true;
    // A negative maximum must become 0 before the cast, or it would wrap to a huge size.
    _buffer.resize(size_t(std::max(ps->maxParticles(), 0)));
    imageUV = {0, 0, 1, 1};
    // At least one tile each way avoids dividing by zero; a 4 by 2 sheet gives 8 frames of 0.25 by
    // 0.5.
    const int tx = std::max(ps->textureSheet.tilesX, 1), ty = std::max(ps->textureSheet.tilesY, 1);
    _frames = tx * ty;
    _frameSize = {1.0f / float(tx), 1.0f / float(ty)};
    SetVerticesDirty();
    return true;
}

bool UIParticleSystem::Changed() const {
    Engine::Material* m = material().Get();
    if (m != _currentMaterial.Get()) return true;
    if (!m) return false;
    // The same material object can be given another texture or shader, so comparing the pointer is
    // not enough.
    return m->GetTexture("_MainTex").Get() != _currentTexture.Get() || m->ShaderName() != _currentShader;
}

void UIParticleSystem::Refresh() {
    Engine::ParticleSystem* ps = _system.Get();
    if (!ps || Changed()) {
        if (!Initialize()) return;
        ps = _system.Get();
    }
    if (size_t(std::max(ps->maxParticles(), 0)) > _buffer.size()) _buffer.resize(size_t(ps->maxParticles()));
    SetVerticesDirty();  // the particles move every frame
}

// Live particles keep the graphic dirty even when the base class sees no change.
bool UIParticleSystem::IsDirty() const { return Graphic::IsDirty() || (_system && _system->particleCount() > 0); }

Engine::Render::TextureView UIParticleSystem::mainTexture() const {
    Engine::Texture2D* t = _currentTexture.Get();
    if (!t) return {};
    return {t->Pixels().data(), t->Width(), t->Height()};
}

void UIParticleSystem::BuildParticleMesh(WidgetMesh& out) {
    out.Clear();
    if (!gameObject().activeInHierarchy()) return;
    Engine::ParticleSystem* ps = _system.Get();
    if (!ps) return;
    // Repeated from Refresh because RebuildMeshData can be called without it.
    if (size_t(std::max(ps->maxParticles(), 0)) > _buffer.size()) _buffer.resize(size_t(ps->maxParticles()));
    const size_t n = ps->GetParticles(_buffer);
    float scale = 1;
    if (Engine::Canvas* c = canvas()) scale = c->scaleFactor();
    // Positions are divided by the scale, so zero, negative, NaN and infinite values fall back to
    // 1.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    const bool world = ps->simulationSpace == Engine::SimulationSpace::World;
    out.vertices.reserve(n * 4);
    out.triangles.reserve(n * 6);
    for (size_t i = 0; i < n; ++i) {
        const Engine::Particle& p = _buffer[i];
        glm::vec3 pos = world ? transform().InverseTransformPoint(p.position) : p.position;
        pos /= scale;
        if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) continue;
        glm::vec4 uv = imageUV;
        if (ps->textureSheet.enabled) {
            const glm::vec4 cell = ps->FrameRect(ps->FrameOf(p));  // v from the top
            // Turns the cell to v from the bottom: a top-row cell with y 0 and height 0.5 starts
            // at v 0.5.
            uv = {cell.x, 1.0f - cell.y - cell.w, cell.z, cell.w};
        }
        const float half = p.size * 0.5f;
        // Degrees to radians, negated so that positive rotations turn clockwise: at 90 the top
        // left corner moves to the top right.
        const float a = p.rotation * float(-M_PI / 180.0);
        const float cs = std::cos(a), sn = std::sin(a);
        const Color32 col = ToColor32(p.color * color());
        // Bottom left, top left, top right, bottom right; the texture corners below must keep this
        // order.
        const glm::vec2 corner[4] = {{-half, -half}, {-half, half}, {half, half}, {half, -half}};
        const glm::vec2 cuv[4] = {{uv.x, uv.y}, {uv.x, uv.y + uv.w}, {uv.x + uv.z, uv.y + uv.w}, {uv.x + uv.z, uv.y}};
        // Taken from the vertex count, not from `i * 4`, because skipped particles add no
        // vertices.
        const auto base = int32_t(out.vertices.size());
        for (int k = 0; k < 4; ++k) {
            const glm::vec2 c = corner[k];
            const glm::vec2 r{c.x * cs - c.y * sn, c.x * sn + c.y * cs};
            out.vertices.push_back({{pos.x + r.x, pos.y + r.y, pos.z}, col, cuv[k]});
        }
        out.AddTriangle(base, base + 1, base + 2);
        out.AddTriangle(base + 2, base + 3, base);
    }
}

void UIParticleSystem::OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect&) {
    BuildParticleMesh(_mesh);
    ToCanvasMesh(_mesh, mesh);
}

void UIParticleSystem::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    // `imageUV` is not copied, since Initialize sets it.
    if (auto* s = dynamic_cast<const UIParticleSystem*>(&source)) {
        fixedTime = s->fixedTime;
        maxParticleCount = s->maxParticleCount;
    }
}

}  // namespace Kelo
