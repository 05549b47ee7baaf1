// The waypoint flight: its turns' times, positions and rotations over manual-clock time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "platform/engine/GameObject.h"
#include "platform/tween/Tweens.h"
#include "scene/PathMovers.h"
#include "tests/support/EngineFixture.h"

namespace {

using Engine::GameObject;
using Kelo::CommonPathMono;

// Flyer builds a component with its waypoints, and the first Step of a test starts it. Turning,
// scaling and travelling then run on the same clock, but only travelling waits for the delay.
class PathMoverTest : public KeloTest::EngineTest {
protected:
    // Waypoint k is turned by k times 90 degrees about z, so a rotation read later tells which
    // waypoint it belongs to. The fields can be filled after AddComponent because the flight is
    // set up only at the first Step.
    CommonPathMono& Flyer(const std::vector<Engine::Vector3>& points, float delay) {
        auto& go = GameObject::Create("Flyer");
        auto& m = go.AddComponent<CommonPathMono>();
        m.time = 2;
        m.Delaytime = delay;
        float angle = 0;
        for (const auto& p : points) {
            auto& w = GameObject::Create("W");
            w.transform().SetPosition(p);
            w.transform().SetRotation(glm::angleAxis(glm::radians(angle), Engine::Vector3(0, 0, 1)));
            angle += 90;
            m.ListTrans.emplace_back(&w.transform());
        }
        return m;
    }
    // glm::angle gives the size of the whole rotation without its axis. It equals the turn about z
    // here because the waypoints are turned about no other axis.
    static float AngleZ(const GameObject& go) {
        return glm::degrees(glm::angle(go.transform().rotation()));
    }
};

TEST_F(PathMoverTest, TurnsRunWhileTheirSegmentsAreTravelled) {
    struct Case {
        std::vector<Engine::Vector3> points;
        std::vector<CommonPathMono::Turn> turns;
    };
    // The 2 s are shared out by segment length. Lengths 30 and 10 give 2 x 30/40 = 1.5 s and 0.5
    // s; lengths 10, 10 and 30 give 0.4, 0.4 and 1.2 s. Each turn starts where the one before
    // ends, and n points make n - 1 turns. With a total length of zero there is nothing to divide
    // by, so the time is split evenly.
    const Case cases[] = {
        {{{0, 0, 0}, {30, 0, 0}, {30, 10, 0}}, {{0, 1.5f}, {1.5f, 0.5f}}},
        {{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {50, 0, 0}}, {{0, 0.4f}, {0.4f, 0.4f}, {0.8f, 1.2f}}},
        {{{5, 5, 5}, {5, 5, 5}}, {{0, 2}}},                             // no length: an even spread
        {{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, {{0, 1}, {1, 1}}},
        {{{1, 1, 1}}, {}},                                                // one point: no flight
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points.size());
        auto& m = Flyer(c.points, 0);
        Step();  // started
        ASSERT_EQ(m.turns().size(), c.turns.size());
        for (size_t k = 0; k < c.turns.size(); ++k) {
            EXPECT_NEAR(m.turns()[k].start, c.turns[k].start, 1e-5) << k;
            EXPECT_NEAR(m.turns()[k].duration, c.turns[k].duration, 1e-5) << k;
        }
        EXPECT_EQ(m.flying(), !c.turns.empty());
        // The flyer is removed and a frame is run, so that its tweens do not carry on into the
        // next case.
        Engine::Destroy(&m.gameObject());
        Step();
    }
}

TEST_F(PathMoverTest, FliesAfterItsDelayWhileTurningAndScalingFromTheStart) {
    auto& m = Flyer({{0, 0, 0}, {30, 0, 0}, {30, 10, 0}}, 0.5f);
    GameObject& go = m.gameObject();
    // The flyer starts 10 units away from the first waypoint, which makes waiting in place
    // distinguishable from having begun the path.
    go.transform().SetPosition({-10, 0, 0});
    Step(0.0);  // Start: the start scale, nothing moved yet
    EXPECT_EQ(go.transform().localScale(), Engine::Vector3(0.35f, 0.35f, 0.35f));
    Frames(4, 0.1);  // 0.4 s: inside the delay, but the first turn has begun
    EXPECT_NEAR(go.transform().position().x, -10.0f, 1e-4);
    const float early = AngleZ(go);
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(early, 90.0f);
    EXPECT_LT(go.transform().localScale().x, 0.35f);
    // With the four steps before, this makes 15 steps or 1.5 s, the share of the 30-unit segment.
    Frames(11, 0.1);  // 1.5 s: the first turn is done
    EXPECT_NEAR(AngleZ(go), 90.0f, 1e-2);
    // The path runs from 0.5 s to 2.5 s, so at 2.0 s flying() has to be true although the turns
    // and the scaling have ended.
    Frames(5, 0.1);  // 2.0 s: turns and scaling done, the path still has its delay to run
    EXPECT_NEAR(AngleZ(go), 180.0f, 1e-2);
    EXPECT_NEAR(go.transform().localScale().x, 0.2f, 1e-5);
    EXPECT_TRUE(m.flying());
    // One step more than the 2.5 s needed keeps rounding in the summed steps from deciding the
    // result.
    Frames(6, 0.1);  // 2.6 s: at the last waypoint
    EXPECT_NEAR(go.transform().position().x, 30.0f, 1e-3);
    EXPECT_NEAR(go.transform().position().y, 10.0f, 1e-3);
    EXPECT_FALSE(m.flying());
}

TEST_F(PathMoverTest, DestroyedMidFlightKillsItsTweens) {
    auto& m = Flyer({{0, 0, 0}, {30, 0, 0}, {30, 10, 0}}, 0);
    auto& other = GameObject::Create("Other");
    Step();
    Frames(3, 0.1);
    ASSERT_GT(Engine::Tweening::Tweens::TotalActiveTweens(), 0u);
    Engine::DestroyImmediate(&m);  // the component only: the object stays
    EXPECT_EQ(Engine::Tweening::Tweens::TotalActiveTweens(), 0u);
    // Three more seconds would let any tween left behind act on the destroyed component.
    Frames(30, 0.1);
    EXPECT_FALSE(other.IsDestroyed());
}

}  // namespace
