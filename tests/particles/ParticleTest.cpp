// Particle systems over ManualClock time: emission by rate and bursts, lifetimes and what changes
// over them, the maximum, local and world space, scaled and unscaled time, play/stop/pause/clear,
// texture-sheet frames, seeded reproducibility, and the renderer's quads in draw order.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/render/RgbaImage.h"
#include "platform/render/SoftwareRenderer.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

// Builds particle systems whose behaviour can be worked out by hand, moves the clock in chosen
// steps and compares counts, positions and drawn vertices with exact figures. System hands out a
// stopped, empty emitter with a fixed seed and no emission of its own; a test changes the fields
// it is about, then starts it with Play or makes particles directly with Emit. Stepping does the
// ageing, moving and emitting, so results are read after a step. The largest time step is shared
// engine state, so it is saved before the tests raise it and put back afterwards.
class Particles : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        _maxDelta = Time::maximumDeltaTime();
        Time::SetMaximumDeltaTime(1.0);  // steps of up to a second are taken whole
    }
    void TearDown() override {
        // Put back so that later tests do not inherit the one-second limit.
        Time::SetMaximumDeltaTime(_maxDelta);
        EngineTest::TearDown();
    }
    // A still, seeded emitter straight up: no spread, no radius, no gravity.
    ParticleSystem& System(const char* name = "Fx", bool play = false) {
        auto& go = GameObject::Create(name);
        auto& ps = go.AddComponent<ParticleSystem>();
        // Stopped and cleared before the fields change, so no particle made under the default
        // settings is left over.
        ps.Stop(true);
        ps.playOnAwake = false;
        // With the automatic seed off, the fixed seed below decides the random numbers.
        ps.useAutoRandomSeed = false;
        ps.randomSeed = 42;
        ps.shapeAngle = 0;
        ps.startSpeed = 2;
        ps.startLifetime = 10;
        ps.rateOverTime = 0;
        // Play comes last, so the system starts with the settings above in place.
        if (play) ps.Play();
        return ps;
    }

private:
    double _maxDelta = 0;
};

TEST_F(Particles, RateAccumulatesAndBurstsFireOncePerCycle) {
    auto& ps = System();
    ps.rateOverTime = 10;
    ps.duration = 1;
    // A burst is time, count, cycles, interval: the second gives 2 particles at 0.5 s and repeats
    // 0.1 s apart, three times in all.
    ps.bursts = {{0, 5, 1, 0}, {0.5f, 2, 3, 0.1f}};
    ps.Play();
    // quarter seconds: the rate owes 2.5 a step (carried), bursts at 0 (5) and 0.5, 0.6, 0.7 (2 each)
    const int expected[] = {5 + 2, 7 + 3 + 2, 12 + 2 + 4, 18 + 3, 21 + 5 + 2};  // the last: the next cycle
    // The half particle left by one step is paid in the next: 2.5 gives 2, then 0.5 + 2.5 gives 3.
    // The fourth step ends exactly at 1 s without the burst at 0 of the next cycle, which falls to
    // the fifth. With lives of 10 s nothing dies during the 1.25 s, so the counts only add up.
    for (int i = 0; i < 5; ++i) {
        Step(0.25);
        EXPECT_EQ(ps.particleCount(), expected[i]) << "step " << i;
    }
}

TEST_F(Particles, LifetimesColourAndSizeOverLife) {
    auto& ps = System();
    ps.startLifetime = 1;
    ps.startColor = {1, 1, 1, 1};
    ps.colorOverLifetime.keys = {{0.0f, {1, 1, 1, 1}}, {1.0f, {1, 0, 0, 0}}};
    ps.sizeOverLifetime.keys = {{0.0f, 1.0f}, {1.0f, 3.0f}};
    ps.startSize = 2;
    ps.Emit(1);
    Step(0.5);
    ASSERT_EQ(ps.particleCount(), 1);
    // The values are read through this reference before the next step, which removes the particle.
    const Particle& p = ps.particles()[0];
    EXPECT_NEAR(p.NormalizedAge(), 0.5f, 1e-5f);
    EXPECT_NEAR(p.color.g, 0.5f, 1e-5f);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-5f);
    // The curve multiplies the start size: halfway from 1 to 3 is 2, times a start size of 2.
    EXPECT_NEAR(p.size, 4, 1e-5f);
    EXPECT_NEAR(p.position.y, 1, 1e-5f);  // 2 units a second, straight up
    // Brings the age to exactly the 1 s lifetime, which already counts as dead.
    Step(0.5);
    EXPECT_EQ(ps.particleCount(), 0);
    EXPECT_FALSE(ps.isPlaying());  // emitted by hand, never emitting: done once the last one dies

    auto& none = System("Zero", true);
    // Changed after Play, so this also relies on a running system taking up new field values. The
    // rate alone would owe 50 particles over the five steps.
    none.startLifetime = 0;
    none.rateOverTime = 100;
    Frames(5, 0.1);
    EXPECT_EQ(none.particleCount(), 0);  // a particle without a life is never made
}

TEST_F(Particles, TheMaximumBoundsTheLiveCountAndCanGrow) {
    auto& ps = System();
    ps.SetMaxParticles(20);
    // A step of 0.1 s asks for 100 particles, far more than either maximum below, so the maximum
    // decides the count.
    ps.rateOverTime = 1000;
    ps.Play();
    Frames(3, 0.1);
    EXPECT_EQ(ps.particleCount(), 20);
    ps.SetMaxParticles(50);
    // Raising the maximum makes nothing by itself; the next step fills the 30 free places.
    Step(0.1);
    EXPECT_EQ(ps.particleCount(), 50);
    // Lowering it cuts the live particles at once, with no step in between.
    ps.SetMaxParticles(5);
    EXPECT_EQ(ps.particleCount(), 5);
    // Values out of range are clamped instead of refused: a negative one to 0, a huge one to the
    // limit.
    ps.SetMaxParticles(-3);
    EXPECT_EQ(ps.maxParticles(), 0);
    ps.SetMaxParticles(1 << 30);
    EXPECT_EQ(ps.maxParticles(), ParticleSystem::kMaxParticlesLimit);
}

TEST_F(Particles, LocalParticlesFollowTheObjectWorldParticlesStayBehind) {
    auto& local = System("Local");
    auto& world = System("World");
    world.simulationSpace = SimulationSpace::World;
    for (auto* ps : {&local, &world}) {
        // The object is moved before emitting, so the world-space particle starts at x = 10.
        ps->transform().SetPosition({10, 0, 0});
        ps->Emit(1);
    }
    Step(0.5);
    // Moved again with no step after it, so a difference in the results comes from the space alone
    // and not from ageing.
    for (auto* ps : {&local, &world}) ps->transform().SetPosition({20, 0, 0});
    EXPECT_EQ(local.particles()[0].position, glm::vec3(0, 1, 0));   // local space
    EXPECT_EQ(world.particles()[0].position, glm::vec3(10, 1, 0));  // where it was emitted
    const glm::mat4 identity(1);
    auto& lr = local.gameObject().AddComponent<ParticleSystemRenderer>();
    auto& wr = world.gameObject().AddComponent<ParticleSystemRenderer>();
    // The local particle still stores x = 0; the object's transform is applied while the quads are
    // built, which gives 20. The world one is used as stored.
    EXPECT_EQ(lr.BuildQuads(identity)[0].center, glm::vec2(20, 1));
    EXPECT_EQ(wr.BuildQuads(identity)[0].center, glm::vec2(10, 1));
}

TEST_F(Particles, ScaledAndUnscaledTime) {
    auto& scaled = System("Scaled");
    auto& unscaled = System("Unscaled");
    unscaled.useUnscaledTime = true;
    scaled.Emit(1);
    unscaled.Emit(1);
    // Set after both particles exist. At scale 0 the scaled system gets no time, while the other
    // moves 2 * 0.25 = 0.5.
    Time::SetTimeScale(0);
    Step(0.25);
    EXPECT_EQ(scaled.particles()[0].position.y, 0);
    EXPECT_NEAR(unscaled.particles()[0].position.y, 0.5f, 1e-5f);
    // The scale is engine-wide, so it is put back; the checks above are EXPECTs, which do not
    // leave the test early and skip this.
    Time::SetTimeScale(1);
}

TEST_F(Particles, PlayStopPauseAndClear) {
    auto& ps = System();
    ps.rateOverTime = 10;
    ps.startLifetime = 1;
    ps.Play();
    Step(0.3);
    EXPECT_EQ(ps.particleCount(), 3);
    ps.Pause();
    Step(0.3);
    EXPECT_EQ(ps.particleCount(), 3);
    // Particles made in a step do not move until the next one, so y is still 0 after the first 0.3
    // s, and the paused step adds nothing.
    EXPECT_NEAR(ps.particles()[0].position.y, 0, 1e-5f);  // frozen
    ps.Play();
    ps.Stop();  // stops emitting; the live ones age out
    EXPECT_TRUE(ps.isPlaying());
    EXPECT_FALSE(ps.isEmitting());
    Step(0.3);
    EXPECT_EQ(ps.particleCount(), 3);
    // Their age is now 0.3 + 0.8 = 1.1 s, past the 1 s life; with emission stopped and nothing
    // alive, the system stops playing by itself.
    Step(0.8);
    EXPECT_EQ(ps.particleCount(), 0);
    EXPECT_FALSE(ps.isPlaying());
    ps.Play();
    Step(0.5);
    EXPECT_EQ(ps.particleCount(), 5);
    // With true the particles go at once, and the system stops playing without waiting for a step.
    ps.Stop(true);
    EXPECT_EQ(ps.particleCount(), 0);
    EXPECT_FALSE(ps.isPlaying());
    ps.duration = 0.5f;
    ps.looping = false;
    ps.Play();
    // A rate of 10 over steps of 0.1 s makes one particle a step, born at the end of it: 0.1, 0.2,
    // up to 0.5 s.
    Frames(5, 0.1);
    EXPECT_EQ(ps.particleCount(), 5);
    EXPECT_FALSE(ps.isEmitting());  // its one half-second cycle is over
    Frames(6, 0.1);
    EXPECT_EQ(ps.particleCount(), 4);  // the first, born at 0.1 s, died at 1.1 s
    EXPECT_TRUE(ps.isPlaying());
    Frames(4, 0.1);
    EXPECT_EQ(ps.particleCount(), 0);  // the last, born at 0.5 s, died at 1.5 s
    EXPECT_FALSE(ps.isPlaying());
}

TEST_F(Particles, TextureSheetFramesAndCells) {
    auto& ps = System();
    ps.textureSheet.enabled = true;
    ps.textureSheet.tilesX = 2;
    ps.textureSheet.tilesY = 2;
    struct Case {
        float age, cycles;
        int frame;
        glm::vec4 rect;
    };
    // The frame is the fraction of age times cycles, times the 4 cells, rounded down: 0.55 gives
    // 2.2 and so 2, while 0.6 over 2 cycles is 1.2, wraps to 0.2 and gives 0. Cells run along x
    // first, then to the next row. A rect is x, y, width, height as fractions of the texture.
    const Case cases[] = {
        {0.0f, 1, 0, {0, 0, 0.5f, 0.5f}},   {0.3f, 1, 1, {0.5f, 0, 0.5f, 0.5f}},
        {0.55f, 1, 2, {0, 0.5f, 0.5f, 0.5f}}, {0.8f, 1, 3, {0.5f, 0.5f, 0.5f, 0.5f}},
        {0.3f, 2, 2, {0, 0.5f, 0.5f, 0.5f}},  {0.6f, 2, 0, {0, 0, 0.5f, 0.5f}},  // 1.2 cycles: wrapped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.age << " x" << c.cycles);
        ps.textureSheet.cycles = c.cycles;
        Particle p;
        p.startLifetime = 10;
        // The particle is built by hand, as its age follows from the two lifetimes: 3 of 10 s
        // remaining is an age of 0.7.
        p.remainingLifetime = 10 * (1 - c.age);
        EXPECT_EQ(ps.FrameOf(p), c.frame);
        EXPECT_EQ(ps.FrameRect(ps.FrameOf(p)), c.rect);
    }
}

TEST_F(Particles, TheSameSeedGivesTheSameParticles) {
    // The return type is written out because plain deduction would drop the reference and return a
    // copy.
    auto make = [&](const char* name, uint32_t seed) -> ParticleSystem& {
        auto& ps = System(name);
        ps.randomSeed = seed;
        ps.shapeAngle = 40;
        ps.shapeRadius = 2;
        ps.startSpeed = {1, 5};
        ps.startSize = {0.5f, 2};
        ps.startLifetime = {1, 3};
        ps.rateOverTime = 50;
        // Half gravity takes at most 9.81 * 0.5 * 1.5, about 7.36, off the upward speed in the 1.5
        // s run. The last loop adds that back: within 40 degrees of straight up, no particle
        // started downwards.
        ps.gravityModifier = 0.5f;
        ps.Play();
        return ps;
    };
    auto& a = make("A", 7);
    auto& b = make("B", 7);
    auto& c = make("C", 8);
    Frames(30, 0.05);
    ASSERT_EQ(a.particleCount(), b.particleCount());
    // 50 a second for 1.5 s makes 75. Lives last at least 1 s, so just the 25 from the first 0.5 s
    // can have died, which leaves 50 or more. The floor keeps the comparison below from passing on
    // empty lists.
    ASSERT_GT(a.particleCount(), 40);
    bool differs = a.particleCount() != c.particleCount();
    for (int i = 0; i < a.particleCount(); ++i) {
        EXPECT_EQ(a.particles()[i].position, b.particles()[i].position) << i;
        EXPECT_EQ(a.particles()[i].size, b.particles()[i].size) << i;
        // The other seed may give fewer particles, so the index is checked against its count
        // first.
        if (i < c.particleCount() && a.particles()[i].position != c.particles()[i].position) differs = true;
    }
    EXPECT_TRUE(differs);
    // the spread keeps to its cone and its disc
    for (const auto& p : c.particles()) EXPECT_GE(p.velocity.y + 9.81f * 0.5f * 1.5f, 0) << p.velocity.y;
}

TEST_F(Particles, TheRendererDrawsQuadsInDrawOrderWithTheirCells) {
    auto& back = System("Back");
    auto& front = System("Front");
    front.startColor = {1, 0, 0, 1};
    back.startColor = {0, 0, 1, 1};
    for (auto* ps : {&back, &front}) {
        ps->startSize = 4;
        ps->startSpeed = 0;
        ps->Emit(1);
        ps->transform().SetPosition({8, 8, 0});
    }
    // Rotation is fixed when a particle is made: the first front particle stays upright and the
    // one emitted next is turned, so front's quads hold vertices 4 to 7 and 8 to 11.
    front.startRotation = 90;
    front.Emit(1);
    auto& fr = front.gameObject().AddComponent<ParticleSystemRenderer>();
    auto& br = back.gameObject().AddComponent<ParticleSystemRenderer>();
    fr.SetSortingOrder(2);
    br.SetSortingOrder(1);
    Render::DrawList list;
    // Front is listed first on purpose: back can come out first only if the sorting orders 1 and 2
    // decide. The entries are Refs, so a renderer destroyed later can be told from a live one.
    const Ref<ParticleSystemRenderer> order[] = {&fr, &br};
    const glm::mat4 scale2 = glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 2, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
    ParticleSystemRenderer::DrawInOrder(order, list, scale2, {0, 0, 32, 32});
    ASSERT_EQ(list.vertices.size(), 12u);   // back's one quad, then front's two
    EXPECT_EQ(list.vertices[0].color, glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(list.vertices[4].color, glm::vec4(1, 0, 0, 1));
    // Three quads of two triangles each, six indices a quad.
    EXPECT_EQ(list.indices.size(), 18u);
    ASSERT_EQ(list.commands.size(), 1u);  // same texture and clip: one command
    // a 4-unit quad at (8, 8) through a x2 map: 8 pixels wide around (16, 16)
    EXPECT_EQ(list.vertices[0].position, glm::vec2(12, 12));
    EXPECT_EQ(list.vertices[2].position, glm::vec2(20, 20));
    EXPECT_EQ(list.vertices[2].uv, glm::vec2(1, 1));
    // the turned one: its top-left corner swings to the bottom-left
    EXPECT_NEAR(glm::distance(list.vertices[8].position, glm::vec2(12, 20)), 0, 1e-4f);

    Render::RgbaImage image(32, 32);
    Render::SoftwareRenderer().Render(list, image);
    // Row 16, column 16 of a 32-pixel-wide image with four bytes a pixel, the centre of the quads;
    // px[0] is red and px[2] is blue.
    const uint8_t* px = &image.Pixels()[(16 * 32 + 16) * 4];
    EXPECT_EQ(px[0], 255);  // the front system covers the back one
    EXPECT_EQ(px[2], 0);

    // From here on fr and front refer to destroyed objects and must not be used; order still lists
    // the renderer.
    DestroyImmediate(&front.gameObject());
    Render::DrawList after;
    ParticleSystemRenderer::DrawInOrder(order, after, scale2, {0, 0, 32, 32});
    EXPECT_EQ(after.vertices.size(), 4u);  // a destroyed renderer is skipped
}

}  // namespace

#include <rapidjson/document.h>

#include "platform/engine/BoundedJson.h"
#include "platform/engine/ComponentRegistry.h"

namespace {

// The unnamed namespace reopened above is the same one within this file, so the Particles fixture
// is still visible. One JSON object fills a component through the registry; then malformed ones
// must each be refused with the exact field named.
TEST_F(Particles, AuthoredFieldsAsATemplateHoldsThem) {
    RegisterParticleComponents();
    auto& go = GameObject::Create("Fx");
    go.SetActive(false);
    auto* c = ComponentRegistry::Create("Engine.ParticleSystem", go);
    ASSERT_TRUE(c);
    // The cast relies on the registry having built the type that the name above asks for.
    auto& ps = static_cast<ParticleSystem&>(*c);
    rapidjson::Document doc;
    ASSERT_TRUE(Json::Parse(doc, R"({"duration": 2, "looping": false, "startLifetime": [1, 3], "startSize": 0.5,
        "startColor": [1, 0.5, 0, 1], "maxParticles": 30, "rateOverTime": 4, "simulationSpace": 1,
        "bursts": [{"time": 0, "count": 5}, {"time": 1, "count": 2, "cycles": 3, "interval": 0.2}],
        "colorOverLifetime": [[0, [1, 1, 1, 1]], [1, [1, 1, 1, 0]]], "sizeOverLifetime": [[0, 1], [1, 0]],
        "textureSheet": {"tilesX": 4, "tilesY": 2}, "randomSeed": 7, "useAutoRandomSeed": false})"));
    std::string error;
    ASSERT_TRUE(ComponentRegistry::ReadFields("Engine.ParticleSystem", ps, doc, error)) << error;
    EXPECT_EQ(ps.duration, 2);
    EXPECT_FALSE(ps.looping);
    EXPECT_EQ(ps.startLifetime.min, 1);
    EXPECT_EQ(ps.startLifetime.max, 3);
    EXPECT_EQ(ps.startColor, glm::vec4(1, 0.5f, 0, 1));
    EXPECT_EQ(ps.maxParticles(), 30);
    EXPECT_EQ(ps.simulationSpace, SimulationSpace::World);
    ASSERT_EQ(ps.bursts.size(), 2u);
    EXPECT_EQ(ps.bursts[1].cycles, 3);
    EXPECT_EQ(ps.colorOverLifetime.Evaluate(0.5f).a, 0.5f);
    // A quarter of the way from 1 down to 0.
    EXPECT_EQ(ps.sizeOverLifetime.Evaluate(0.25f), 0.75f);
    // The JSON says nothing about enabled; giving a textureSheet object switches it on.
    EXPECT_TRUE(ps.textureSheet.enabled);
    EXPECT_EQ(ps.textureSheet.FrameCount(), 8);
    EXPECT_EQ(ps.randomSeed, 7u);

    struct Bad {
        const char* json;
        const char* error;
    };
    // Errors carry the path to the bad value: the field, the index in a list such as bursts[0],
    // then the inner field.
    const Bad bad[] = {
        {R"({"duration": "long"})", "duration is not a number"},
        {R"({"startSize": [1]})", "startSize is not a number or [min, max]"},
        {R"({"simulationSpace": 3})", "simulationSpace is not 0 (local) or 1 (world)"},
        {R"({"startColor": [1, 0]})", "startColor is not [r, g, b, a]"},
        {R"({"bursts": [{"count": "x"}]})", "bursts[0]: count is not a number"},
        {R"({"sizeOverLifetime": [[0, "big"]]})", "sizeOverLifetime[0] is not a [time, value] key"},
        {R"({"textureSheet": 4})", "textureSheet is not an object"},
        {R"({"textureSheet": {"tilesX": true}})", "textureSheet: tilesX is not a number"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.json);
        ASSERT_TRUE(Json::Parse(doc, b.json));
        // Emptied so that a message left by the previous case cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(ComponentRegistry::ReadFields("Engine.ParticleSystem", ps, doc, error));
        EXPECT_EQ(error, b.error);
    }
    std::string many = R"({"bursts": [)";
    // 65 entries, one over the limit, with a comma before each but the first.
    for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + R"({"count": 1})";
    ASSERT_TRUE(Json::Parse(doc, many + "]}"));
    EXPECT_FALSE(ComponentRegistry::ReadFields("Engine.ParticleSystem", ps, doc, error));
    EXPECT_EQ(error, "bursts is not a list of at most 64 bursts");
}

}  // namespace
