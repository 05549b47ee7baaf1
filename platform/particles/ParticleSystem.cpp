/*
 * Simulates the particles of one system on the CPU. Update passes the frame's time to Simulate,
 * which ages and moves the living particles and then feeds slices of the emission cycle to
 * EmitOverTime; that turns the rate and the bursts into Spawn calls. Play seeds the random
 * generator and resets the clock, so it has to come before the first spawn, and Emit calls it
 * itself on a stopped system. The system counts as playing after emission ends, until its last
 * particle is gone.
 */
#include "platform/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/particles/ParticleSystemRenderer.h"

namespace Engine {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr int kMaxTiles = 64;
constexpr float kMinDuration = 0.01f;
constexpr int kMaxEmitPerStep = ParticleSystem::kMaxParticlesPerStep;
}  // namespace

// Without keys the result is 1, neutral for the factors it is used as. Outside the keys the
// nearest end value holds, and the negated test also sends NaN to the first key. With keys (0, 1)
// and (1, 0), t = 0.25 gives 1 + (0 - 1) * 0.25 = 0.75.
float Curve::Evaluate(float t) const {
    if (keys.empty()) return 1;
    if (!(t > keys.front().first)) return keys.front().second;
    if (t >= keys.back().first) return keys.back().second;
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].first) {
            auto [t0, v0] = keys[i - 1];
            auto [t1, v1] = keys[i];
            // The comparison keeps the division away from keys that share a time or run backwards.
            return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
        }
    return keys.back().second;
}

// Works as Curve::Evaluate does, on four channels at once; no keys means opaque white.
glm::vec4 Gradient::Evaluate(float t) const {
    if (keys.empty()) return glm::vec4(1);
    if (!(t > keys.front().first)) return keys.front().second;
    if (t >= keys.back().first) return keys.back().second;
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].first) {
            auto [t0, c0] = keys[i - 1];
            auto [t1, c1] = keys[i];
            return t1 > t0 ? c0 + (c1 - c0) * ((t - t0) / (t1 - t0)) : c1;
        }
    return keys.back().second;
}

// Lowering the limit drops particles from the end of the list at once. Reserving the whole limit
// here spares Spawn from reallocating in the middle of a frame.
void ParticleSystem::SetMaxParticles(int n) {
    _maxParticles = std::clamp(n, 0, kMaxParticlesLimit);
    if (int(_particles.size()) > _maxParticles) _particles.resize(size_t(_maxParticles));
    _particles.reserve(size_t(_maxParticles));
}

int ParticleSystem::FrameOf(const Particle& p) const {
    int tx = std::clamp(textureSheet.tilesX, 1, kMaxTiles), ty = std::clamp(textureSheet.tilesY, 1, kMaxTiles);
    int frames = tx * ty;
    // A curve value of 0.75 with 2 cycles gives 1.5, which wraps to 0.5 and picks frame 8 of a 4
    // by 4 sheet. An exact whole number wraps to frame 0.
    float f = textureSheet.frameOverTime.Evaluate(p.NormalizedAge()) * std::max(textureSheet.cycles, 0.0f);
    if (!std::isfinite(f)) return 0;
    f -= std::floor(f);  // wrapped: each cycle runs through every frame
    return std::clamp(int(std::floor(f * float(frames))), 0, frames - 1);
}

glm::vec4 ParticleSystem::FrameRect(int frame) const {
    if (!textureSheet.enabled) return {0, 0, 1, 1};
    int tx = std::clamp(textureSheet.tilesX, 1, kMaxTiles), ty = std::clamp(textureSheet.tilesY, 1, kMaxTiles);
    frame = std::clamp(frame, 0, tx * ty - 1);
    float w = 1.0f / float(tx), h = 1.0f / float(ty);
    // Frames count along a row first: on a 4 by 2 sheet, frame 5 is column 1, row 1, giving {0.25,
    // 0.5, 0.25, 0.5}.
    return {float(frame % tx) * w, float(frame / tx) * h, w, h};  // row 0 at the top of the sheet
}

float ParticleSystem::Random01() {
    // xorshift32: the same numbers on every platform and standard library
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    // The upper 24 bits divided by 2^24 fit a float exactly, so the result reaches 0 but never 1.
    return float(_rng >> 8) * (1.0f / 16777216.0f);
}

// Equal ends draw no number, so turning a constant into a range shifts every later draw of a fixed
// seed.
float ParticleSystem::Pick(const MinMax& m) { return m.min == m.max ? m.min : m.min + (m.max - m.min) * Random01(); }

void ParticleSystem::Play() {
    // Only a start from the stopped state reseeds and rewinds. On a playing or paused system, Play
    // resumes where it was and turns emission back on.
    if (!_playing) {
        uint32_t seed = useAutoRandomSeed ? (_autoSeed = _autoSeed * 1664525u + 1013904223u) : randomSeed;
        // Zero is replaced because xorshift can never leave it: every draw would be 0.
        _rng = seed ? seed : 0x6D2B79F5u;
        _time = 0;
        _emitCarry = 0;
        _fresh = true;
    }
    _playing = true;
    _paused = false;
    _emitting = true;
}

// Without clear, living particles play out and Simulate ends the system after the last one. The
// pause is lifted because a paused system would never age them.
void ParticleSystem::Stop(bool clear) {
    _emitting = false;
    _paused = false;
    if (clear) Clear();
    if (_particles.empty()) _playing = false;
}

void ParticleSystem::Pause() {
    if (_playing) _paused = true;
}

void ParticleSystem::Clear() { _particles.clear(); }

void ParticleSystem::Emit(int count) {
    if (count <= 0) return;
    if (!_playing) {
        Play();
        // Play was needed for the seed and so that Simulate runs; switching emission off again
        // leaves just the particles asked for.
        _emitting = false;
    }
    Spawn(std::min(count, kMaxEmitPerStep));
}

void ParticleSystem::Spawn(int count) {
    const bool world = simulationSpace == SimulationSpace::World;
    // At the limit new particles are dropped; living ones are not replaced.
    for (int i = 0; i < count && int(_particles.size()) < _maxParticles; ++i) {
        Particle p;
        p.startLifetime = Pick(startLifetime);
        // The angle from the +Y axis is spread evenly from 0 to shapeAngle, and 180 covers every
        // direction.
        float theta = Random01() * std::clamp(shapeAngle, 0.0f, 180.0f) * kPi / 180.0f;
        float phi = Random01() * 2 * kPi;
        // The square root spreads positions evenly over the disc's area: a quarter of them fall
        // within half the radius, where a plain factor would put half of them.
        float r = std::max(shapeRadius, 0.0f) * std::sqrt(Random01());
        float phi2 = Random01() * 2 * kPi;
        float speed = Pick(startSpeed);
        p.startSize = Pick(startSize);
        p.rotation = Pick(startRotation);
        p.randomSeed = uint32_t(Random01() * 16777216.0f);
        // Tested after all the draws, so a rejected particle uses up its numbers like any other.
        // The order of the draws above is part of what a fixed seed reproduces.
        if (!(p.startLifetime > 0) || !std::isfinite(p.startLifetime)) continue;  // would never live
        glm::vec3 dir(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        glm::vec3 pos(r * std::cos(phi2), 0, r * std::sin(phi2));
        // World particles take the transform once, at birth, and do not follow it later; local
        // ones stay in the system's own space.
        if (world) {
            p.position = transform().TransformPoint(pos);
            p.velocity = transform().rotation() * dir * speed;
        } else {
            p.position = pos;
            p.velocity = dir * speed;
        }
        p.remainingLifetime = p.startLifetime;
        p.size = p.startSize * sizeOverLifetime.Evaluate(0);
        p.startColor = startColor;
        p.color = startColor * colorOverLifetime.Evaluate(0);
        _particles.push_back(p);
    }
}

void ParticleSystem::EmitOverTime(float from, float to) {
    // Fractions carry over between steps: at 10 a second, a step of 0.25 s gives 2.5, so 2 spawn
    // and 0.5 waits; the next step reaches 3.
    _emitCarry += std::max(rateOverTime, 0.0f) * (to - from);
    // a particle due within rounding error is due now: ten steps of 0.1 s at 10 a second make 10
    int n = int(std::floor(_emitCarry + 1e-4f));
    if (n > 0) {
        // The tolerance can round up, as from 0.99995 to 1, so the remainder is held at 0 or
        // above.
        _emitCarry = std::max(_emitCarry - float(n), 0.0f);
        Spawn(std::min(n, kMaxEmitPerStep));
    }
    for (const auto& b : bursts) {
        int cycles = std::clamp(b.cycles, 1, 1000);
        for (int c = 0; c < cycles; ++c) {
            float at = b.time + float(c) * std::max(b.interval, 0.0f);
            // The window leaves out its start and includes its end, so a burst at 0.5 fires in the
            // step ending there and not again in the next. _fresh lets the first step of a cycle
            // include its start, or bursts at time 0 would be lost.
            if ((at > from || (_fresh && at >= from)) && at <= to) Spawn(std::clamp(b.count, 0, kMaxEmitPerStep));
        }
    }
}

void ParticleSystem::Simulate(float dt) {
    if (!_playing || _paused || !(dt > 0) || !std::isfinite(dt)) return;
    const glm::vec3 gravity(0, -9.81f * gravityModifier, 0);
    // Runs backwards so that the last particle, moved into a freed slot, has already been stepped.
    // Removal therefore changes the order of the list.
    for (size_t i = _particles.size(); i-- > 0;) {
        Particle& p = _particles[i];
        p.remainingLifetime -= dt;
        if (p.remainingLifetime <= 0) {
            _particles[i] = _particles.back();
            _particles.pop_back();
            continue;
        }
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        float age = p.NormalizedAge();
        // Worked out from the start values each time, so the factors do not pile up from step to
        // step.
        p.color = p.startColor * colorOverLifetime.Evaluate(age);
        p.size = p.startSize * sizeOverLifetime.Evaluate(age);
    }
    const float cycle = std::max(duration, kMinDuration);
    float left = dt;
    // Splits the time at the ends of cycles: with a duration of 1, _time at 0.9 and dt at 0.3, it
    // emits for 0.1 and then for 0.2 of the next cycle. The guard bounds the work of a huge dt on
    // a very short duration. Particles spawned here are first aged by the next call.
    for (int guard = 0; _emitting && left > 0 && guard < 1000; ++guard) {
        float step = std::min(left, cycle - _time);
        EmitOverTime(_time, _time + step);
        _fresh = false;
        _time += step;
        left -= step;
        if (_time >= cycle) {
            if (looping) {
                _time = 0;
                _fresh = true;
            } else {
                _emitting = false;
            }
        }
    }
    if (!_emitting && _particles.empty()) _playing = false;
}

// Copies as many as fit and returns that number; entries of out beyond it are left untouched.
size_t ParticleSystem::GetParticles(std::span<Particle> out) const {
    size_t n = std::min(out.size(), _particles.size());
    std::copy_n(_particles.begin(), n, out.begin());
    return n;
}

void ParticleSystem::Awake() {
    _particles.reserve(size_t(_maxParticles));
    if (playOnAwake) Play();
}

void ParticleSystem::Update() {
    Simulate(float(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime()));
}

// Copies settings only: particles, clock and random state stay with this object. A source of
// another type is ignored. A new authored field must be added here too, or copies will lack it.
void ParticleSystem::CopyAuthoredFields(const Component& source) {
    auto* s = dynamic_cast<const ParticleSystem*>(&source);
    if (!s) return;
    duration = s->duration;
    looping = s->looping;
    playOnAwake = s->playOnAwake;
    startLifetime = s->startLifetime;
    startSpeed = s->startSpeed;
    startSize = s->startSize;
    startRotation = s->startRotation;
    startColor = s->startColor;
    gravityModifier = s->gravityModifier;
    simulationSpace = s->simulationSpace;
    useUnscaledTime = s->useUnscaledTime;
    SetMaxParticles(s->_maxParticles);
    rateOverTime = s->rateOverTime;
    bursts = s->bursts;
    shapeAngle = s->shapeAngle;
    shapeRadius = s->shapeRadius;
    colorOverLifetime = s->colorOverLifetime;
    sizeOverLifetime = s->sizeOverLifetime;
    textureSheet = s->textureSheet;
    useAutoRandomSeed = s->useAutoRandomSeed;
    randomSeed = s->randomSeed;
}

namespace detail {
// Declared here because the definition is in ParticleFields.cpp; the two signatures must stay the
// same.
bool ReadParticleFields(Component& c, const JsonValue& fields, std::string& error);
}  // namespace detail

// May be called repeatedly and from several threads; the registration runs once.
void RegisterParticleComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Register<ParticleSystem>("Engine.ParticleSystem", detail::ReadParticleFields);
        ComponentRegistry::Register<ParticleSystemRenderer>("Engine.ParticleSystemRenderer");
    });
}

}  // namespace Engine
