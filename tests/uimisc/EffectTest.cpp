// The material listeners' writes into their private copies and the reward flight's timing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/engine/GameObject.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Image.h"
#include "scene/EffectListeners.h"
#include "tests/support/EngineFixture.h"

namespace {

using Engine::GameObject;

// Each test gets its image from Graphic, whose material the fixture owns in shared and the image
// only refers to. A listener added to that image is expected to give it a material of its own, so
// the tests read results from mat() and use shared as the untouched original. Listeners are driven
// by setting their public fields and then calling Step, which lets them compare and write.
class EffectTest : public KeloTest::EngineTest {
protected:
    // The start values are written before the image gets the material, so a listener's copy begins
    // with them. A second call in one test would replace shared and free the material that the
    // first image refers to.
    Engine::Image& Graphic() {
        shared = std::make_unique<Engine::Material>("dissolve", "UI/Dissolve");
        shared->SetColor("_Param", {1, 1, 1, 1});
        shared->SetFloat("_Progress", 0.25f);
        auto& go = GameObject::Create("Fx");
        go.AddComponent<Engine::RectTransform>();
        auto& img = go.AddComponent<Engine::Image>();
        img.SetMaterial(Engine::Ref<Engine::Material>(shared.get()));
        return img;
    }
    std::unique_ptr<Engine::Material> shared;
};

// The listener is added after the image has its material, because it finds the material to copy on
// its own object.
TEST_F(EffectTest, DissolveWritesWhatChangedIntoItsOwnCopy) {
    auto& img = Graphic();
    auto& l = img.gameObject().AddComponent<Kelo::BlinkDissolveListener>();
    ASSERT_TRUE(l.mat());
    EXPECT_EQ(img.material().Get(), l.mat());
    EXPECT_NE(l.mat(), shared.get());
    EXPECT_EQ(l.mat()->GetFloat("_Progress"), 0.25f);  // copied
    // In the rows below scale is what arrives in _Progress and distortion what arrives in
    // _Distortion2. Only param has a rule of its own about when it is written.
    struct Case { glm::vec4 param; float scale, distortion; glm::vec4 wantParam; float wantProgress; };
    // The rows run in order on one listener, so each starts from the state the row before left in
    // the copy. In the last row z goes from 1 to 3, and that write also carries the w of 0.1 which
    // the row before had left waiting.
    const Case cases[] = {
        {{1, 1, 1, 1}, 0.25f, 0, {1, 1, 1, 1}, 0.25f},
        {{1, 1, 1, 0.5f}, 0.25f, 0, {1, 1, 1, 1}, 0.25f},       // w alone is not written
        {{0.5f, 1, 1, 0.5f}, 0.75f, 2, {0.5f, 1, 1, 0.5f}, 0.75f},  // x changed: all four
        {{0.5f, 1, 1, 0.1f}, 0.75f, 2, {0.5f, 1, 1, 0.5f}, 0.75f},
        {{0.5f, 1, 3, 0.1f}, 0.0f, 2, {0.5f, 1, 3, 0.1f}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.param.x << "," << c.param.z << "," << c.param.w);
        l.param = c.param;
        l.scale = c.scale;
        l.Distortion2 = c.distortion;
        Step();
        EXPECT_EQ(l.mat()->GetColor("_Param"), c.wantParam);
        EXPECT_EQ(l.mat()->GetFloat("_Progress"), c.wantProgress);
        EXPECT_EQ(l.mat()->GetFloat("_Distortion2"), c.distortion);
    }
    EXPECT_EQ(shared->GetColor("_Param"), glm::vec4(1, 1, 1, 1));  // the shared one is untouched
    EXPECT_EQ(shared->GetFloat("_Progress"), 0.25f);
}

TEST_F(EffectTest, BlurWritesOnChangeAndWithoutAMaterialDoesNothing) {
    auto& img = Graphic();
    auto& b = img.gameObject().AddComponent<Kelo::BlinkDissolveListenerBlur>();
    // The field differs from what was last written, so the next frame copies it to _Blur and
    // remembers it in crentparam, the value later frames compare against.
    b.param = 0.5f;
    Step();
    EXPECT_EQ(b.mat()->GetFloat("_Blur"), 0.5f);
    EXPECT_EQ(b.crentparam, 0.5f);
    // The 9 goes into the copy behind the listener's back. A listener that wrote every frame would
    // put 0.5 back, so a surviving 9 shows that it compares first.
    b.mat()->SetFloat("_Blur", 9);  // unchanged field: nothing written
    Step();
    EXPECT_EQ(b.mat()->GetFloat("_Blur"), 9.0f);
    EXPECT_FALSE(shared->HasProperty("_Blur"));

    // This object has no Image and so no material to copy. The changed param must still pass
    // through a frame without mat() being used.
    auto& bare = GameObject::Create("Bare");
    auto& none = bare.AddComponent<Kelo::BlinkDissolveListenerBlur>();
    none.param = 2;
    Step();
    EXPECT_EQ(none.mat(), nullptr);
}

// Flight builds the whole scene for a reward: a root with the component, curve points as its
// children, and an icon and an end point that stand apart. Tests set mOnComplete, call Move01 and
// step the clock.
class FlightTest : public KeloTest::EngineTest {
protected:
    Kelo::ResourcesAnimation& Flight() {
        auto& root = GameObject::Create("Reward");
        auto& anim = root.AddComponent<Kelo::ResourcesAnimation>();
        // The icon is not a child of the root, so it outlives the component's object and can still
        // be inspected or destroyed separately.
        icon = &GameObject::Create("Icon");
        anim.Icon = Engine::Ref<GameObject>(icon);
        // The last curve point, at x 100, is well away from the end point at x 300, which lets a
        // test tell the end of the curve from the end of the flight.
        const Engine::Vector3 pts[] = {{0, 0, 0}, {50, 80, 0}, {100, 0, 0}};
        for (const auto& p : pts) {
            auto& go = GameObject::Create("P", &root);
            go.transform().SetPosition(p);
            anim.TransformListTrans.emplace_back(&go.transform());
        }
        auto& end = GameObject::Create("End");
        end.transform().SetPosition({300, 400, 0});
        anim.EndPos = Engine::Ref<Engine::Transform>(&end.transform());
        return anim;
    }
    GameObject* icon = nullptr;
};

TEST_F(FlightTest, FliesTheCurveThenToTheEndAndCallsBackOnceAfterPointEightSeconds) {
    auto& anim = Flight();
    std::vector<double> calls;
    double t = 0;
    // t is raised only after Step returns, so a callback records the time before its own step. One
    // that fires in the step from 0.75 to 0.8 records 0.75, which is why the check on calls[0]
    // allows slightly more than one step of 0.05.
    anim.mOnComplete = [&] { calls.push_back(t); };
    anim.Move01();
    // The half scale is set by Move01 itself, before time has passed. By the end of the flight the
    // icon is back at full size.
    EXPECT_EQ(icon->transform().localScale(), Engine::Vector3(0.5f, 0.5f, 0.5f));
    bool passedMiddle = false;
    // Thirty steps make 1.5 s, far past the landing, so a second callback would be counted too.
    for (int i = 0; i < 30; ++i) {
        Step(0.05);
        t += 0.05;
        if (i == 5) {  // 0.3 s: the curve is done, at its last point
            EXPECT_NEAR(icon->transform().position().x, 100.0f, 1e-3);
            passedMiddle = true;
        }
    }
    EXPECT_TRUE(passedMiddle);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 0.8, 0.051);
    EXPECT_EQ(icon->transform().position(), Engine::Vector3(300, 400, 0));
    EXPECT_EQ(icon->transform().localScale(), Engine::Vector3(1, 1, 1));
    EXPECT_EQ(anim.runningFlights(), 0u);
}

TEST_F(FlightTest, DestroyedMidFlightOrInItsCallbackReachesNothingFreed) {
    {
        auto& anim = Flight();
        int calls = 0;
        anim.mOnComplete = [&] { ++calls; };
        anim.Move01();
        // Eight steps reach 0.4 s, after the curve's 0.3 s and before the landing at 0.8 s.
        Frames(8, 0.05);  // into the second half
        // Only the component goes. Its tweens must vanish in the same call, since the icon is
        // still there for them to move and the callback captures a local by reference.
        Engine::DestroyImmediate(&anim);
        EXPECT_EQ(Engine::Tweening::Tweens::TotalActiveTweens(), 0u);
        Frames(20, 0.05);
        EXPECT_EQ(calls, 0);
    }
    {
        auto& anim = Flight();
        Engine::Ref<Kelo::ResourcesAnimation> ref(&anim);
        int calls = 0;
        // The callback destroys the component that holds the callback itself. The count is raised
        // first, because the captures may no longer exist after the destroy.
        anim.mOnComplete = [&] {
            ++calls;
            Engine::DestroyImmediate(&ref->gameObject());
        };
        anim.Move01();
        anim.Move01();  // a second flight on the same icon
        Frames(30, 0.05);
        EXPECT_EQ(calls, 1);  // the first callback destroyed the component and with it the other flight
        EXPECT_FALSE(ref);
    }
    {
        auto& anim = Flight();
        // The component's reference to the icon becomes empty here, and Move01 must notice that
        // before it starts a tween. The fixture's raw icon pointer is not reset, so it must not be
        // used after this line.
        Engine::DestroyImmediate(icon);
        anim.Move01();  // no icon: nothing
        EXPECT_EQ(anim.runningFlights(), 0u);
    }
}

}  // namespace
