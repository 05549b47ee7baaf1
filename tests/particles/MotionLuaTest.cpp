// Scripts drive particle systems, animators, the character graphic and polygon colliders through
// the bound API; bad values raise Lua errors naming them.
#include <gtest/gtest.h>

#include <memory>

#include "lua/bindings/HostBindings.h"
#include "platform/anim/Animator.h"
#include "platform/anim/SkeletonGraphic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"
#include "platform/particles/ParticleSystem.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

// Gives a test one Lua interpreter with the engine's bindings and feeds it chunks of script, while
// the C++ side prepares objects beforehand or reads their state afterwards. The two sides meet at
// the game objects, which one creates and the other finds by name. Globals outlive a chunk because
// one interpreter serves the whole test, so a later chunk can go on with what an earlier one made.
// Playback is started first, and its effects are checked after a Step has moved the clock.
class MotionLua : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RegisterHostBindings();
        env = std::make_unique<Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
    }
    void TearDown() override {
        EngineTest::TearDown();
        // Released after the base teardown, so the Lua state is still alive while that runs.
        env.reset();
    }
    void Run(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            // FAIL returns from Run alone: the failure is recorded, but the calling test goes on
            // with its next line.
            FAIL() << e.Message();
        }
    }
    std::string ErrorOf(const std::string& chunk) {
        try {
            env->DoString(chunk, "test");
        } catch (const Lua::LuaException& e) {
            return e.Message();
        }
        // Empty means that the chunk raised nothing; callers search the result for a message, so a
        // missing error fails their check.
        return {};
    }
    std::unique_ptr<Lua::LuaEnv> env;
};

TEST_F(MotionLua, ParticleSystemsFromScripts) {
    // ps is a global so that the later chunks can use it; go is local and ends with this chunk.
    Run(R"lua(
local go = Engine.GameObject("Fx")
ps = go:AddComponent("Engine.ParticleSystem")
ps:Stop(true)
ps.useAutoRandomSeed, ps.randomSeed = false, 9
ps:SetStartLifetime(2)
ps:SetStartSpeed(1, 3)
ps.rateOverTime = 0
ps:AddBurst(0, 4)
ps.startColor = "FF000080"
ps.maxParticles = 3
ps:Play()
assert(ps.isPlaying and ps.isEmitting)
go:AddComponent("Engine.ParticleSystemRenderer").sortingOrder = 5
assert(go:GetComponent("Engine.ParticleSystemRenderer").sortingOrder == 5)
)lua");
    Step(0.1);
    auto* ps = GameObject::Find("Fx")->GetComponent<ParticleSystem>();
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->particleCount(), 3);  // a burst of 4 under a maximum of 3
    // The colour text has two hex digits a channel with alpha last: 80 is 128, hence 128 / 255.
    EXPECT_EQ(ps->particles()[0].color, glm::vec4(1, 0, 0, 128 / 255.0f));
    Run("assert(ps.particleCount == 3) ps:Stop(true) assert(ps.particleCount == 0 and not ps.isPlaying)");
    EXPECT_NE(ErrorOf("ps.simulationSpace = 4").find("simulationSpace 4 is not 0 or 1"), std::string::npos);
    EXPECT_NE(ErrorOf("ps.startColor = 'pink'").find("'pink' is not a colour"), std::string::npos);
}

TEST_F(MotionLua, AnimatorsCharacterGraphicsAndColliders) {
    auto& hero = GameObject::Create("Hero");
    hero.AddComponent<RectTransform>();
    auto& animator = hero.AddComponent<Animator>();
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "wave";
    clip->length = 1;
    animator.AddClip(clip);
    auto& g = hero.AddComponent<SkeletonGraphic>();
    auto data = std::make_shared<SkeletonData>();
    ASSERT_TRUE(data->Add({"2", {{0, 0, 1, 1}, {0, 0, 1, 1}}, 10}));
    g.SetSkeletonData(data);
    // A refused Play leaves the current clip alone, and a track with no animation reads as nil.
    // The outline is an L, so (0.5, 3) is in its upright arm and (3, 3) in the notch.
    Run(R"lua(
local hero = Engine.GameObject.Find("Hero")
local a = hero:GetComponent("Engine.Animator")
assert(a:Play("wave") and not a:Play("nope") and a.currentClip == "wave")
local role = hero:GetComponent("Engine.SkeletonGraphic")
assert(role:SetAnimation(0, "2", true) and role:GetCurrentAnimation(0) == "2" and role:GetCurrentAnimation(1) == nil)
role.flipX = true
assert(role.flipX)
local col = hero:AddComponent("Engine.PolygonCollider2D")
col:SetPoints({Engine.Vector2(0, 0), Engine.Vector2(4, 0), Engine.Vector2(4, 1), Engine.Vector2(1, 1), Engine.Vector2(1, 4), Engine.Vector2(0, 4)})
assert(col.pointCount == 6)
assert(col:OverlapPoint(Engine.Vector2(0.5, 3)) and not col:OverlapPoint(Engine.Vector2(3, 3)))
)lua");
    Step(0.15);
    EXPECT_NEAR(animator.time(), 0.15f, 1e-5f);
    // 0.15 s at 10 frames a second is 1.5 frames, which shows frame 1 of the two.
    EXPECT_EQ(g.currentFrame(), 1);
    EXPECT_TRUE(g.flipX());
}

}  // namespace
