#pragma once
// A particle system: an emitter (rate over time, bursts, start lifetime, size, speed, rotation and
// colour, a cone of directions), a simulation in local or world space by scaled or unscaled time
// (stepped in Update, or by hand with Simulate), colour and size over each particle's life, and
// texture-sheet animation. The live particles sit in one array of fixed capacity
// (maxParticles); readers take them as a span. A seeded system is reproducible: the same seed and
// steps give the same particles. Main thread only.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/engine/Component.h"

namespace Engine {

// A value picked per particle between two bounds (equal bounds: a constant).
struct MinMax {
    float min = 0, max = 0;
    MinMax() = default;
    MinMax(float v) : min(v), max(v) {}  // NOLINT: a constant reads as a plain number
    MinMax(float lo, float hi) : min(lo), max(hi) {}
};

// Piecewise-linear keys over 0..1, clamped at both ends; no keys: the constant 1.
struct Curve {
    std::vector<std::pair<float, float>> keys;  // (time, value), times ascending
    float Evaluate(float t) const;
};
struct Gradient {
    std::vector<std::pair<float, glm::vec4>> keys;  // (time, colour); no keys: white
    glm::vec4 Evaluate(float t) const;
};

struct Burst {
    float time = 0;     // seconds into each cycle of the system
    int count = 0;
    int cycles = 1;     // repeats
    float interval = 0.01f;
};

struct Particle {
    glm::vec3 position{0, 0, 0};  // in the simulation space
    glm::vec3 velocity{0, 0, 0};
    float startLifetime = 1;
    float remainingLifetime = 1;
    float startSize = 1;
    float size = 1;               // current: start size times size over lifetime
    float rotation = 0;           // degrees
    glm::vec4 startColor{1, 1, 1, 1};
    glm::vec4 color{1, 1, 1, 1};  // current: start colour times colour over lifetime
    uint32_t randomSeed = 0;
    // 0 at birth, 1 at death.
    float NormalizedAge() const { return startLifetime > 0 ? 1 - remainingLifetime / startLifetime : 1; }
};

enum class SimulationSpace { Local = 0, World = 1 };

class ParticleSystem final : public Behaviour {
public:
    static constexpr int kMaxParticlesLimit = 100000;
    // Most particles one call of Emit, one burst or one step's rate makes.
    static constexpr int kMaxParticlesPerStep = 10000;
    std::string_view TypeName() const override { return "Engine.ParticleSystem"; }

    // ---- main ----
    float duration = 5;
    bool looping = true;
    bool playOnAwake = true;
    MinMax startLifetime{5};
    MinMax startSpeed{5};
    MinMax startSize{1};
    MinMax startRotation{0};
    glm::vec4 startColor{1, 1, 1, 1};
    float gravityModifier = 0;  // times (0, -9.81, 0)
    SimulationSpace simulationSpace = SimulationSpace::Local;
    bool useUnscaledTime = false;
    int maxParticles() const { return _maxParticles; }
    // Clamped to 0..kMaxParticlesLimit; particles past a smaller maximum are dropped.
    void SetMaxParticles(int n);

    // ---- emission and shape ----
    float rateOverTime = 10;
    std::vector<Burst> bursts;
    float shapeAngle = 25;   // degrees around +y (local) that directions spread
    float shapeRadius = 0;   // particles start on a disc of this radius in the local x/z plane

    // ---- over lifetime ----
    Gradient colorOverLifetime;  // multiplies the start colour
    Curve sizeOverLifetime;      // multiplies the start size

    // ---- texture sheet ----
    struct TextureSheet {
        bool enabled = false;
        int tilesX = 1, tilesY = 1;
        Curve frameOverTime{{{0.0f, 0.0f}, {1.0f, 1.0f}}};  // fraction of the frames, over each life
        float cycles = 1;
        int FrameCount() const { return tilesX * tilesY; }
    } textureSheet;
    // The frame a particle shows, and its cell (u, v from the top, width, height).
    int FrameOf(const Particle& p) const;
    glm::vec4 FrameRect(int frame) const;

    // ---- random numbers ----
    // Play() from a stopped system restarts the sequence from `randomSeed` unless
    // useAutoRandomSeed, which draws a new seed each time.
    bool useAutoRandomSeed = true;
    uint32_t randomSeed = 0;

    // ---- control ----
    void Play();
    // Stops emitting; live particles run out their lives unless `clear`.
    void Stop(bool clear = false);
    void Pause();
    void Clear();
    // Emits `count` particles now (bounded by the maximum).
    void Emit(int count);
    // Advances by `dt` seconds as a frame would (a paused or stopped system still ages its particles
    // when stopped, not when paused).
    void Simulate(float dt);
    bool isPlaying() const { return _playing; }
    bool isPaused() const { return _paused; }
    bool isEmitting() const { return _playing && _emitting; }
    float time() const { return _time; }
    int particleCount() const { return static_cast<int>(_particles.size()); }
    std::span<const Particle> particles() const { return _particles; }
    // Copies up to out.size() live particles; returns how many.
    size_t GetParticles(std::span<Particle> out) const;

    void CopyAuthoredFields(const Component& source) override;

protected:
    void Awake() override;
    void Update() override;

private:
    float Random01();
    float Pick(const MinMax& m);
    void Spawn(int count);
    void EmitOverTime(float from, float to);

    int _maxParticles = 1000;
    std::vector<Particle> _particles;  // capacity reserved to the maximum
    bool _playing = false;
    bool _paused = false;
    bool _emitting = false;
    float _time = 0;           // within the current cycle
    float _emitCarry = 0;      // fractional particles owed by the rate
    bool _fresh = true;        // a cycle just began: a burst at its time 0 is due
    uint32_t _rng = 1;
    uint32_t _autoSeed = 0x9E3779B9u;
};

// Registers "Engine.ParticleSystem" (with its authored fields: the names of the members above;
// start values a number or [min, max], colours [r, g, b, a], curves [[time, value], ...], bursts
// [{"time", "count", "cycles", "interval"}], textureSheet {"tilesX", "tilesY", "cycles"}) and
// "Engine.ParticleSystemRenderer" with the component registry. Once per process.
void RegisterParticleComponents();

}  // namespace Engine
