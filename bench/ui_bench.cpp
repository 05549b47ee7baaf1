// The widgets' mesh rebuild per frame: 1,000 progress bars (a quarter each horizontal, radial
// 90, 180 and 360) given a new fill amount every frame, against the limit of writing the same
// number of vertices and triangle indices into a preallocated buffer, in the same run. The last
// line holds the ratio (goal: within 3x of the limit).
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

// One frame: every bar gets a new fill amount and rebuilds. Returns the vertices built.
size_t OneFrame(Bars& b, float t, size_t* indices = nullptr) {
    size_t vertices = 0, idx = 0;
    for (size_t i = 0; i < b.bars.size(); ++i) {
        b.bars[i]->SetFillAmount(t + float(i % 7) * 1e-4f);
        vertices += b.bars[i]->meshData().vertices.size();
        idx += b.bars[i]->meshData().triangles.size();
    }
    if (indices) *indices = idx;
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
        vertices += OneFrame(b, NextFill(t), &idx);
        indices += idx;
        ++frames;
    } while (t > 0.02f);
    g_vertices = vertices / frames;
    g_indices = indices / frames;
}

void BM_ProgressBarRebuild(benchmark::State& state) {
    Bars& b = Build();
    float t = 0.013f;
    for (auto _ : state) benchmark::DoNotOptimize(OneFrame(b, NextFill(t)));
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

BENCHMARK(BM_ProgressBarRebuild);
BENCHMARK(BM_PreallocatedWrite);

}  // namespace

int main(int argc, char** argv) {
    MeasureCounts();
    return KeloBench::Run(argc, argv, {{"BM_ProgressBarRebuild", "BM_PreallocatedWrite", 3.0}});
}
