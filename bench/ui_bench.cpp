// The widgets' mesh rebuild per frame, each against the limit of writing the same number of
// vertices (same fields) and indices into a preallocated buffer, in the same run:
// - 1,000 progress bars (a quarter each horizontal, radial 90, 180 and 360) given a new fill
//   amount every frame;
// - 100 Bezier curves of 64 samples, their ribbon rebuilt at a new width every frame;
// - 2,000 live particles of one system turned into the draw list's quads every frame (the
//   particle renderer's own mesh path).
// The last line holds the ratios (goal: within 3x of each limit).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "platform/assets/Sprite.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/render/DrawList.h"
#include "scene/DrawBesselCurve.h"
#include "ui/ProgressBar.h"

namespace {

using Kelo::ProgressBar;

struct Bars {
    std::unique_ptr<Engine::Texture2D> texture;
    std::unique_ptr<Engine::Sprite> sprite;
    std::vector<ProgressBar*> bars;
};

Bars& Build() {
    static Bars b;
    if (!b.bars.empty()) return b;
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
    b.texture = std::make_unique<Engine::Texture2D>("bar", 64, 16, std::vector<uint8_t>(64 * 16 * 4, 255));
    b.sprite = std::make_unique<Engine::Sprite>("bar", Engine::Ref<Engine::Texture2D>(b.texture.get()), glm::vec4(0, 0, 64, 16));
    const int methods[] = {0, 2, 3, 4};
    for (int i = 0; i < 1000; ++i) {
        auto& go = Engine::GameObject::Create("Bar" + std::to_string(i));
        go.AddComponent<Engine::RectTransform>();
        auto& bar = go.AddComponent<ProgressBar>();
        bar.SetSprite(Engine::Ref<Engine::Sprite>(b.sprite.get()));
        bar.SetFillMethod(methods[i % 4]);
        bar.SetFillOrigin(i % 4);
        b.bars.push_back(&bar);
    }
    Engine::Frame();  // Start: every bar has its mesh from here on
    return b;
}

// The fill amount of frame `t` for bar `i`; the frames cycle through 0.013..0.999.
float NextFill(float& t) {
    t += 0.0137f;
    if (t >= 0.999f) t = 0.013f;
    return t;
}

// One frame: every bar gets a new fill amount and rebuilds.
void OneFrame(Bars& b, float t) {
    for (size_t i = 0; i < b.bars.size(); ++i) b.bars[i]->SetFillAmount(t + float(i % 7) * 1e-4f);
}

// What the bars hold after a frame (read outside the timed loop: the limit reads nothing).
size_t CountVertices(const Bars& b, size_t* indices) {
    size_t vertices = 0, idx = 0;
    for (const auto* bar : b.bars) {
        vertices += bar->meshData().vertices.size();
        idx += bar->meshData().triangles.size();
    }
    *indices = idx;
    return vertices;
}

// The mean counts per frame over one whole cycle of fill amounts: what the limit writes.
size_t g_vertices = 0, g_indices = 0;
void MeasureCounts() {
    Bars& b = Build();
    size_t frames = 0, vertices = 0, indices = 0;
    float t = 0.013f;
    do {
        size_t idx = 0;
        OneFrame(b, NextFill(t));
        vertices += CountVertices(b, &idx);
        indices += idx;
        ++frames;
    } while (t > 0.02f);
    g_vertices = vertices / frames;
    g_indices = indices / frames;
}

void BM_ProgressBarRebuild(benchmark::State& state) {
    Bars& b = Build();
    float t = 0.013f;
    for (auto _ : state) {
        OneFrame(b, NextFill(t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // one item = one frame of 1,000 bars
    state.counters["mean_vertices_per_frame"] = double(g_vertices);
}

// The limit: the same vertex and index counts written into storage allocated once.
void BM_PreallocatedWrite(benchmark::State& state) {
    std::vector<Kelo::WidgetVertex> vertices(g_vertices);
    std::vector<int32_t> indices(g_indices);
    float t = 0.013f;
    for (auto _ : state) {
        t += 0.0137f;
        for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = {{t * float(i & 3), t, 0}, {255, 255, 255, 255}, {t, t * 0.5f}};
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = int32_t(i & 0xFFFF);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["mean_vertices_per_frame"] = double(vertices.size());
}

// ---- Bezier curves ----
constexpr int kCurves = 100, kCurveSamples = 64;

std::vector<Bessel::DrawBesselCurve*>& Curves() {
    static std::vector<Bessel::DrawBesselCurve*> curves;
    if (!curves.empty()) return curves;
    for (int i = 0; i < kCurves; ++i) {
        auto& go = Engine::GameObject::Create("Curve" + std::to_string(i));
        auto& c = go.AddComponent<Bessel::DrawBesselCurve>();
        const float y = float(i);
        c.pointTransList = {{0, y, 0}, {3, y + 4, 0}, {7, y - 2, 0}, {10, y + 1, 0}};
        c.pointCount = kCurveSamples;
        c.InitCurve();
        curves.push_back(&c);
    }
    return curves;
}

void BM_BezierRebuild(benchmark::State& state) {
    auto& curves = Curves();
    Bessel::DrawBesselCurve::LineMesh mesh;
    float width = 0.1f;
    size_t vertices = 0;
    for (auto _ : state) {
        width = width > 1 ? 0.1f : width + 0.01f;
        vertices = 0;
        for (auto* c : curves) {
            c->BuildLineMesh(width, mesh);
            vertices += mesh.vertices.size();
            benchmark::DoNotOptimize(mesh.vertices.data());
        }
    }
    state.SetItemsProcessed(state.iterations());  // one item = one frame of 100 curves
    state.counters["vertices_per_frame"] = double(vertices);
}

size_t g_curveVertices = 0, g_curveIndices = 0;
void MeasureCurveCounts() {
    for (auto* c : Curves()) {
        auto m = c->BuildLineMesh(0.5f);
        g_curveVertices += m.vertices.size();
        g_curveIndices += m.indices.size();
    }
}

void BM_BezierPreallocatedWrite(benchmark::State& state) {
    std::vector<glm::vec3> vertices(g_curveVertices);
    std::vector<uint32_t> indices(g_curveIndices);
    float t = 0.1f;
    for (auto _ : state) {
        t += 0.01f;
        for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = {t * float(i & 7), t, 0};
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i & 0xFFFF);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices_per_frame"] = double(vertices.size());
}

// ---- particles ----
constexpr int kParticles = 2000;

Engine::ParticleSystemRenderer& Particles() {
    static Engine::ParticleSystemRenderer* renderer = nullptr;
    if (renderer) return *renderer;
    auto& go = Engine::GameObject::Create("Particles");
    auto& ps = go.AddComponent<Engine::ParticleSystem>();
    ps.playOnAwake = false;
    ps.rateOverTime = 0;
    ps.SetMaxParticles(kParticles);
    ps.startLifetime = {1000};
    ps.startRotation = {0, 360};
    ps.useAutoRandomSeed = false;
    ps.randomSeed = 7;
    ps.Play();
    ps.Emit(kParticles);
    ps.Simulate(0.1f);  // spread out: every particle somewhere else
    renderer = &go.AddComponent<Engine::ParticleSystemRenderer>();
    return *renderer;
}

const glm::mat4 kWorldToTarget{40, 0, 0, 0, 0, -40, 0, 0, 0, 0, 1, 0, 640, 360, 0, 1};
const Engine::Render::ClipRect kClip{0, 0, 1280, 720};

void BM_ParticleMesh(benchmark::State& state) {
    auto& r = Particles();
    Engine::Render::DrawList list;
    for (auto _ : state) {
        list.Clear();
        r.Draw(list, kWorldToTarget, kClip);
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.SetItemsProcessed(state.iterations());  // one item = one frame of every particle
    state.counters["vertices_per_frame"] = double(list.vertices.size());
}

void BM_ParticlePreallocatedWrite(benchmark::State& state) {
    std::vector<Engine::Render::Vertex> vertices(size_t(Particles().system()->particleCount()) * 4);
    std::vector<uint32_t> indices(vertices.size() / 4 * 6);
    float t = 0.1f;
    for (auto _ : state) {
        t += 0.01f;
        for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = {{t * float(i & 3), t}, {t, t * 0.5f}, {1, t, 1, 1}};
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i & 0xFFFF);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices_per_frame"] = double(vertices.size());
}

BENCHMARK(BM_ProgressBarRebuild);
BENCHMARK(BM_PreallocatedWrite);
BENCHMARK(BM_BezierRebuild);
BENCHMARK(BM_BezierPreallocatedWrite);
BENCHMARK(BM_ParticleMesh);
BENCHMARK(BM_ParticlePreallocatedWrite);

}  // namespace

int main(int argc, char** argv) {
    MeasureCounts();
    MeasureCurveCounts();
    return KeloBench::Run(argc, argv,
                          {{"BM_ProgressBarRebuild", "BM_PreallocatedWrite", 3.0},
                           {"BM_BezierRebuild", "BM_BezierPreallocatedWrite", 3.0},
                           {"BM_ParticleMesh", "BM_ParticlePreallocatedWrite", 3.0}});
}
