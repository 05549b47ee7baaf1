// Drags through real pointer events, particle groups, animation events and the UI particle mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/anim/Animator.h"
#include "platform/assets/Material.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/ui/Image.h"
#include "tests/ui/UiFixture.h"
#include "ui/AniEvent.h"
#include "ui/Drag2D.h"
#include "ui/ParticleParent.h"
#include "ui/UIParticleSystem.h"

namespace {

using Engine::GameObject;
using Engine::PointerInput;
using Kelo::Drag2D;

// Checks dragging, particle groups, animation events and particles drawn as UI geometry, with a
// small fixture for each. The drag tests queue pointer events and step a frame after each, then
// compare where the target ended and whether a tap was counted. The particle and animation tests
// build objects by hand, advance the clock or emit a known number of particles, and read back
// state or mesh data. Several tests destroy an object while something still refers to it, so weak
// Ref handles, not plain references, are used to see whether it is gone.
class DragTest : public KeloTest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto& pad = Box("Pad", *canvasObject, {0, 0}, {100, 100});  // screen 150..250 x 50..150
        pad.AddComponent<Engine::Image>();
        drag = &pad.AddComponent<Drag2D>();
        auto& target = GameObject::Create("Target");
        // Three different non-zero coordinates show that a drag adds to the old position, and that
        // z is left alone.
        target.transform().SetPosition({5, 6, 7});
        drag->moveTarget = Engine::Ref<Engine::Transform>(&target.transform());
        drag->upAction = [this] { ++taps; };
        targetObject = &target;
    }
    void TearDown() override {
        // The conversion is static and shared by all Drag2D objects, so a test that sets it would
        // change the drags of the next one.
        Drag2D::screenToWorld = nullptr;
        UiTest::TearDown();
    }
    // Press in the pad's middle, move by `by` over two frames, release there.
    void DragBy(glm::vec2 by) {
        // A drag by (60, 0) takes the pointer from x 200 over 230 to 260, past the pad's edge at
        // 250, so the release has to reach the pad even from outside it.
        const glm::vec2 start{200, 100};
        PointerInput::Down(start);
        Step();
        PointerInput::Move(start + by * 0.5f);
        Step();
        PointerInput::Move(start + by);
        Step();
        PointerInput::Up(start + by);
        Step();
    }
    Drag2D* drag = nullptr;
    GameObject* targetObject = nullptr;
    int taps = 0;
};

// No conversion is set, so one pixel of pointer travel moves the target by one world unit.
TEST_F(DragTest, TheTargetFollowsThePointerAndOnlyAnXMoveIsNotATap) {
    struct Case {
        const char* name;
        glm::vec2 by;
        bool enableX, enableY, reverse;
        glm::vec3 end;
        int taps;
    };
    // What makes a tap is the pointer's travel in x, not the target's: "x locked" leaves the
    // target's x at 5 and still counts no tap, while "vertical is a tap" moves the target by 40
    // and counts one. Reversing negates both axes, so (30, -20) gives 5 - 30 = -25 and 6 + 20 =
    // 26.
    const Case cases[] = {
        {"horizontal", {60, 0}, true, true, false, {65, 6, 7}, 0},
        {"vertical is a tap", {0, 40}, true, true, false, {5, 46, 7}, 1},
        {"diagonal", {30, -20}, true, true, false, {35, -14, 7}, 0},
        {"reversed", {30, -20}, true, true, true, {-25, 26, 7}, 0},
        {"x locked", {30, 25}, false, true, false, {5, 31, 7}, 0},
        {"y locked", {30, 25}, true, false, false, {35, 6, 7}, 0},
        {"under the drag threshold", {3, 2}, true, true, false, {5, 6, 7}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one target and one counter, so both go back to their start before each
        // drag.
        targetObject->transform().SetPosition({5, 6, 7});
        taps = 0;
        drag->enableX = c.enableX;
        drag->enableY = c.enableY;
        drag->reverseDragDirec = c.reverse;
        DragBy(c.by);
        const glm::vec3 p = targetObject->transform().position();
        EXPECT_NEAR(p.x, c.end.x, 1e-4);
        EXPECT_NEAR(p.y, c.end.y, 1e-4);
        EXPECT_NEAR(p.z, c.end.z, 1e-4);
        EXPECT_EQ(taps, c.taps);
        EXPECT_FALSE(drag->isDrag());
    }
}

TEST_F(DragTest, TravelGoesThroughTheScreenToWorldConversion) {
    // Travel is the difference of two converted points: 60 / 100 = 0.6 and 40 / 50 = 0.8 are added
    // to 5 and 6. The constant z of 3 cancels out, so the target keeps its 7.
    Drag2D::screenToWorld = [](const Engine::Vector2& s) { return Engine::Vector3(s.x / 100, s.y / 50, 3); };
    DragBy({60, 40});
    const glm::vec3 p = targetObject->transform().position();
    EXPECT_NEAR(p.x, 5.6f, 1e-4);
    EXPECT_NEAR(p.y, 6.8f, 1e-4);
    EXPECT_NEAR(p.z, 7.0f, 1e-4);
}

TEST_F(DragTest, ATapThatDestroysThePadOrATargetDestroyedMidDrag) {
    // The vertical drag below counts as a tap, so this runs during the release and destroys the
    // component that is calling it. From then on drag dangles, and the rest of the test uses a
    // second pad.
    drag->upAction = [this] { Engine::DestroyImmediate(&drag->gameObject()); };
    Engine::Ref<GameObject> pad(&drag->gameObject());
    DragBy({0, 30});
    EXPECT_FALSE(pad);
    // a fresh pad whose target dies while dragged: it drags itself from then on
    auto& pad2 = Box("Pad2", *canvasObject, {0, 0}, {100, 100});
    pad2.AddComponent<Engine::Image>();
    auto& d2 = pad2.AddComponent<Drag2D>();
    auto& t2 = GameObject::Create("Target2");
    d2.moveTarget = Engine::Ref<Engine::Transform>(&t2.transform());
    PointerInput::Down({200, 100});
    Step();
    PointerInput::Move({230, 100});
    Step();
    EXPECT_NEAR(t2.transform().position().x, 30.0f, 1e-4);
    // Destroyed with the pointer still down, after the drag has moved it by 30, so the next move
    // finds moveTarget empty.
    Engine::DestroyImmediate(&t2);
    const float padX = pad2.transform().position().x;
    PointerInput::Move({240, 100});
    Step();
    PointerInput::Up({240, 100});
    Step();
    // The check asks just that the pad moved, not how far.
    EXPECT_NE(pad2.transform().position().x, padX);
}

class ParticleGroupTest : public KeloTest::EngineTest {
protected:
    Engine::ParticleSystem& System(GameObject& go) {
        auto& ps = go.AddComponent<Engine::ParticleSystem>();
        go.AddComponent<Engine::ParticleSystemRenderer>();
        // Stopped at once, so that isPlaying() later reflects what the group did and not a system
        // that started by itself.
        ps.Stop(true);
        return ps;
    }
};

// The tree is Root (a) with children B (b), which holds E (e), and Nested (c), which holds D (d)
// and has a group of its own.
TEST_F(ParticleGroupTest, PlaysItsSubtreeDepthFirstAndLeavesNestedGroupsAlone) {
    auto& root = GameObject::Create("Root");
    auto& a = System(root);
    auto& b = System(GameObject::Create("B", &root));
    auto& nested = GameObject::Create("Nested", &root);
    auto& inner = nested.AddComponent<Kelo::ParticleParent>();
    auto& c = System(nested);
    auto& d = System(GameObject::Create("D", &nested));
    auto& e = System(GameObject::Create("E", &b.gameObject()));
    auto& outer = root.AddComponent<Kelo::ParticleParent>();

    // E was created last but is listed right after its parent B: the order follows the hierarchy,
    // not creation.
    EXPECT_EQ(outer.systems(), (std::vector<Engine::ParticleSystem*>{&a, &b, &e}));
    // inner was added before c and d existed and still lists them, so the list is not fixed when
    // the component is added.
    EXPECT_EQ(inner.systems(), (std::vector<Engine::ParticleSystem*>{&c, &d}));
    outer.Play();
    EXPECT_TRUE(a.isPlaying() && b.isPlaying() && e.isPlaying());
    EXPECT_FALSE(c.isPlaying() || d.isPlaying());
    outer.SetRenderersLayer(12);
    // The layer is written to the renderers as their sorting order; the nested group's renderer
    // keeps its 0.
    EXPECT_EQ(e.gameObject().GetComponent<Engine::ParticleSystemRenderer>()->sortingOrder(), 12);
    EXPECT_EQ(c.gameObject().GetComponent<Engine::ParticleSystemRenderer>()->sortingOrder(), 0);
    outer.Stop();
    EXPECT_FALSE(a.isPlaying() || b.isPlaying() || e.isPlaying());

    // destroyed systems are skipped
    Engine::DestroyImmediate(&b.gameObject());
    // E was a child of B and went with it, so one of three systems remains. Replay has to start it
    // again after the Stop above.
    outer.Replay();
    outer.SetRenderersLayer(3);
    EXPECT_EQ(outer.systems(), (std::vector<Engine::ParticleSystem*>{&a}));
    EXPECT_TRUE(a.isPlaying());
}

class AniEventTest : public KeloTest::EngineTest {};

// The clip loops over one second and ten steps of 0.1 s play it about once. Events named "Event"
// pass their string to mEvent; the one named "Other" does not arrive.
TEST_F(AniEventTest, EventsReachTheCallbackAndTheCallbackMayDestroyTheObject) {
    auto clip = std::make_shared<Engine::AnimationClip>();
    clip->name = "Wave";
    clip->length = 1;
    clip->loop = true;
    ASSERT_TRUE(clip->AddEvent({0.25f, "Event", "first"}));
    ASSERT_TRUE(clip->AddEvent({0.5f, "Other", "not ours"}));
    ASSERT_TRUE(clip->AddEvent({0.75f, "Event", "second"}));
    auto& go = GameObject::Create("Actor");
    auto& animator = go.AddComponent<Engine::Animator>();
    auto& ev = go.AddComponent<Kelo::AniEvent>();
    animator.AddClip(clip);
    std::vector<std::string> got;
    ev.mEvent = [&](std::string v) { got.push_back(v); };
    ASSERT_TRUE(animator.Play("Wave"));
    for (int i = 0; i < 10; ++i) Step(0.1);
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));

    // The Ref turns empty when the object is destroyed, so the check below need not touch go,
    // which dangles by then.
    Engine::Ref<GameObject> ref(&go);
    ev.mEvent = [&](std::string v) {
        got.push_back(v);
        Engine::DestroyImmediate(ref.Get());
    };
    for (int i = 0; i < 10; ++i) Step(0.1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(got.back(), "first");
    // Two calls from the first round and one from the second: the object is gone after "first", so
    // the event at 0.75 s does not follow.
    EXPECT_EQ(got.size(), 3u);
}

class UIParticleTest : public KeloTest::UiTest {
protected:
    // With no emission rate, no speed and a lifetime of 100 s, the live particles are exactly
    // those a test emits, up to the maximum. A size of 10 puts the corners of a quad 5 units from
    // its centre.
    Kelo::UIParticleSystem& Effect(int maxParticles) {
        auto& go = Box("Effect", *canvasObject, {0, 0}, {100, 100});
        auto& ps = go.AddComponent<Engine::ParticleSystem>();
        ps.Stop(true);
        ps.rateOverTime = 0;
        ps.startSpeed = 0;
        ps.startSize = 10;
        ps.startLifetime = 100;
        ps.useAutoRandomSeed = false;
        ps.SetMaxParticles(maxParticles);
        auto& r = go.AddComponent<Engine::ParticleSystemRenderer>();
        material = std::make_unique<Engine::Material>("fx", "UI/Default");
        r.SetMaterial(Engine::Ref<Engine::Material>(material.get()));
        // Added last because it picks up the system, the renderer and the material from the object
        // as it is added; the first test checks them without a frame in between.
        return go.AddComponent<Kelo::UIParticleSystem>();
    }
    // Owns the material, while the renderer gets just a Ref to it, so it has to stay alive as long
    // as the effect is in use.
    std::unique_ptr<Engine::Material> material;
};

TEST_F(UIParticleTest, TakesTheRendererAndDrawsOneQuadPerLiveParticle) {
    auto& ui = Effect(15);
    auto* ps = ui.particleSystem();
    ASSERT_TRUE(ps);
    auto* renderer = ui.gameObject().GetComponent<Engine::ParticleSystemRenderer>();
    EXPECT_FALSE(renderer->enabled());
    EXPECT_EQ(ui.material().Get(), material.get());
    EXPECT_EQ(ui.imageUV, glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(ui.bufferSize(), 15u);
    struct Case { int emit; int maxParticles; size_t quads; };
    // The number of quads is the smaller of emit and maxParticles: 20 into 15 gives 15 quads,
    // hence 60 vertices and 90 triangle indices.
    const Case cases[] = {{0, 15, 0}, {1, 15, 1}, {20, 15, 15}, {45, 40, 40}, {5, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.emit << " into " << c.maxParticles);
        // Without this the particles of the previous case would still be alive and count towards
        // the next one.
        ps->Clear();
        ps->SetMaxParticles(c.maxParticles);
        ps->Emit(c.emit);
        Step();
        ui.Rebuild();
        const auto& m = ui.meshData();
        EXPECT_EQ(m.vertices.size(), 4 * c.quads);
        EXPECT_EQ(m.triangles.size(), 6 * c.quads);
        EXPECT_EQ(ui.mesh().vertices.size(), 4 * c.quads);  // what the canvas draws
        // At least, not equal: the buffer must grow from 15 to hold 40, but may stay larger when
        // the maximum falls to 3.
        EXPECT_GE(ui.bufferSize(), size_t(c.maxParticles));
    }
}

TEST_F(UIParticleTest, QuadsTakeSizeRotationColourScaleAndTheSheetCell) {
    auto& ui = Effect(4);
    auto* ps = ui.particleSystem();
    ps->startRotation = 90;
    ps->startColor = {1, 0, 0, 1};
    ps->Emit(1);
    // Positions are divided by the canvas scale, as the expected centre below is, while the
    // corners keep their full offset of 5.
    canvas->SetScaleFactor(2);
    Kelo::WidgetMesh m;
    ui.BuildParticleMesh(m);
    ASSERT_EQ(m.vertices.size(), 4u);
    const glm::vec3 centre = ps->particles()[0].position / 2.0f;
    // corner (-5, -5) turned by -90 degrees is (-5, 5)
    EXPECT_NEAR(m.vertices[0].position.x - centre.x, -5.0f, 1e-4);
    EXPECT_NEAR(m.vertices[0].position.y - centre.y, 5.0f, 1e-4);
    // Vertex 2 is the opposite corner: (5, 5) turned by -90 degrees is (5, -5).
    EXPECT_NEAR(m.vertices[2].position.x - centre.x, 5.0f, 1e-4);
    EXPECT_NEAR(m.vertices[2].position.y - centre.y, -5.0f, 1e-4);
    EXPECT_EQ(m.vertices[1].color, Kelo::Color32(255, 0, 0, 255));
    EXPECT_EQ(m.vertices[0].uv, glm::vec2(0, 0));
    EXPECT_EQ(m.vertices[2].uv, glm::vec2(1, 1));
    // a 0 scale factor is refused by the canvas and reads as 1 here
    canvas->SetScaleFactor(0);
    ui.BuildParticleMesh(m);
    EXPECT_TRUE(std::isfinite(m.vertices[0].position.x));

    // a 2 x 2 sheet: a fresh particle shows frame 0, the top-left cell (v from the bottom here)
    ps->textureSheet.enabled = true;
    ps->textureSheet.tilesX = 2;
    ps->textureSheet.tilesY = 2;
    // Initialize reads the changed sheet settings: 2 x 2 tiles make 4 frames, each covering half
    // the texture in u and in v.
    ASSERT_TRUE(ui.Initialize());
    EXPECT_EQ(ui.textureSheetFrames(), 4);
    EXPECT_EQ(ui.textureSheetFrameSize(), glm::vec2(0.5f, 0.5f));
    // m is reused from the builds above; building replaces its contents, so vertex 0 belongs to
    // the new mesh.
    ui.BuildParticleMesh(m);
    EXPECT_EQ(m.vertices[0].uv, glm::vec2(0, 0.5f));
    EXPECT_EQ(m.vertices[2].uv, glm::vec2(0.5f, 1));
}

TEST_F(UIParticleTest, RunsWhileGameTimeIsPausedAndWithoutASystemTurnsOff) {
    auto& ui = Effect(100);
    auto* ps = ui.particleSystem();
    ps->rateOverTime = 10;
    ps->Play();
    // The time scale is global, so it is set back below before the rest of the test runs.
    Engine::Time::SetTimeScale(0);
    Frames(30, 0.1);
    // 30 frames of 0.1 s at 10 particles a second make about 30, none of which has expired; 20
    // leaves room for rounding.
    EXPECT_GT(ps->particleCount(), 20);
    Engine::Time::SetTimeScale(1);

    auto& bare = Box("Bare", *canvasObject, {0, 0}, {10, 10});
    auto& none = bare.AddComponent<Kelo::UIParticleSystem>();
    // Bare has no ParticleSystem, so the component disables itself, and building its mesh by hand
    // gives no vertices.
    EXPECT_FALSE(none.enabled());
    Kelo::WidgetMesh m;
    none.BuildParticleMesh(m);
    EXPECT_TRUE(m.vertices.empty());

    // the system destroyed under the graphic: nothing drawn, no freed read
    Engine::DestroyImmediate(ps);
    // A whole frame runs with the system gone before the mesh is built directly, so both the
    // regular update and the explicit build meet the missing system.
    Step();
    ui.BuildParticleMesh(m);
    EXPECT_TRUE(m.vertices.empty());
}

}  // namespace
