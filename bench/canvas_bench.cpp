// The canvas's per-frame cost at 1280x720 with 1,000 widgets (400 images, 300 filled bars, 300
// text labels on buttons): a relayout that moves every rectangle and rebuilds every mesh, the
// draw list alone, and the software render of a full frame. "fps" is frames per second.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"

namespace {

using namespace Engine;

struct Scene {
    GameObject* canvas = nullptr;
    std::vector<Image*> bars;
};

RectTransform& Rt(GameObject& go) {
    if (auto* rt = dynamic_cast<RectTransform*>(&go.transform())) return *rt;
    return go.AddComponent<RectTransform>();
}

// A 40x25 grid of 32x28-pixel cells, each one widget, under a full-screen background.
Scene& Build() {
    static Scene scene;
    if (scene.canvas) return scene;
    Screen::SetSize(1280, 720);
    scene.canvas = &GameObject::Create("BenchCanvas");
    Rt(*scene.canvas);
    scene.canvas->AddComponent<Canvas>();
    auto& bg = GameObject::Create("Background", scene.canvas);
    auto& bgRt = Rt(bg);
    bgRt.SetAnchorMin({0, 0});
    bgRt.SetAnchorMax({1, 1});
    bgRt.SetSizeDelta({0, 0});
    bg.AddComponent<Image>().SetColor({0.1f, 0.1f, 0.15f, 1});
    for (int i = 0; i < 1000; ++i) {
        int col = i % 40, row = i / 40;
        auto& go = GameObject::Create("W" + std::to_string(i), scene.canvas);
        auto& rt = Rt(go);
        rt.SetAnchorMin({col / 40.0f, row / 25.0f});
        rt.SetAnchorMax({(col + 1) / 40.0f, (row + 1) / 25.0f});
        rt.SetSizeDelta({-2, -2});
        auto& img = go.AddComponent<Image>();
        img.SetColor({0.2f + 0.6f * float(col) / 40, 0.3f, 0.2f + 0.6f * float(row) / 25, 1});
        if (i % 10 < 3) {
            img.SetType(Image::Type::Filled);
            img.SetFillAmount(0.5f);
            scene.bars.push_back(&img);
        } else if (i % 10 < 6) {
            go.AddComponent<Button>();
            auto& label = GameObject::Create("Label", &go);
            auto& lrt = Rt(label);
            lrt.SetAnchorMin({0, 0});
            lrt.SetAnchorMax({1, 1});
            lrt.SetSizeDelta({0, 0});
            auto& t = label.AddComponent<Text>();
            t.SetText(std::to_string(i));
            t.SetFontSize(12);
            t.SetAlignment(TextAnchor::MiddleCenter);
        }
    }
    UISystem::Update();
    return scene;
}

// Every rectangle changes (the screen alternates by one pixel), so every mesh is rebuilt.
void BM_LayoutAndMeshRebuild1000(benchmark::State& state) {
    Build();
    int flip = 0;
    for (auto _ : state) {
        Screen::SetSize(1280 + (flip ^= 1), 720);
        UISystem::Update();
    }
    Screen::SetSize(1280, 720);
    UISystem::Update();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["widgets"] = 1000;
}
BENCHMARK(BM_LayoutAndMeshRebuild1000)->Unit(benchmark::kMillisecond);

// An ordinary frame: three hundred bars move, nothing else changes.
void BM_FrameWithMovingBars(benchmark::State& state) {
    Scene& s = Build();
    float t = 0;
    for (auto _ : state) {
        t += 0.01f;
        for (Image* bar : s.bars) bar->SetFillAmount(t - float(int(t)));
        Render::DrawList list;
        UISystem::BuildDrawList(list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameWithMovingBars)->Unit(benchmark::kMillisecond);

void BM_FullScreenRender1280x720(benchmark::State& state) {
    Build();
    Render::DrawList list;
    UISystem::BuildDrawList(list);
    Render::RgbaImage target;
    target.Reset(1280, 720, {0, 0, 0, 1});
    Render::SoftwareRenderer renderer;
    for (auto _ : state) {
        target.Fill({0, 0, 0, 1});
        renderer.Render(list, target);
        benchmark::DoNotOptimize(target.Pixels().data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = double(list.indices.size() / 3);
}
BENCHMARK(BM_FullScreenRender1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
