// The activation walk visits what its object held when it started, whatever its callbacks switch on,
// destroy or move meanwhile; components that hear nothing are passed over, those that do are not;
// re-parenting moves a subtree into its new parent's scene.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "tests/engine/Recorder.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

namespace {
// Records its OnEnable and then runs what it was given, once.
struct Actor : Behaviour {
    std::string id;
    std::function<void()> act;
    void OnEnable() override {
        Recorder::Log().push_back(id + ":OnEnable");
        if (auto run = std::move(act)) run();
    }
};

// A component that is not a behaviour: it hears Awake and OnDestroy only.
struct Plain : Component {
    std::string id;
    void Awake() override { Recorder::Log().push_back(id + ":Awake"); }
    void OnDestroy() override { Recorder::Log().push_back(id + ":OnDestroy"); }
};

Actor& AddActor(GameObject& go, std::string id) {
    auto& a = go.AddComponent<Actor>();
    a.id = std::move(id);
    return a;
}
}  // namespace

class ActivationWalk : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Recorder::Log().clear();
    }
    static Strings& Log() { return Recorder::Log(); }
};

// Root R (switched off) holds C0..C3 with an actor each, C1 a second one (C1b). C1's first actor
// acts as R is switched on, before C1b hears anything.
TEST_F(ActivationWalk, CallbacksThatChangeTheTreeLeaveTheRestOfTheWalkRight) {
    using Act = std::function<void(GameObject& root, std::vector<GameObject*>& children, Actor& c1b)>;
    struct Case {
        const char* name;
        Act act;
        Strings expected;
    };
    Strings wide{"C0:OnEnable", "C1:OnEnable"};
    for (int i = 0; i < 64; ++i) wide.push_back("W" + std::to_string(i) + ":OnEnable");
    for (const char* rest : {"C1b:OnEnable", "C2:OnEnable", "C3:OnEnable"}) wide.push_back(rest);
    const std::vector<Case> cases = {
        {"switches on a wide tree of its own (the snapshots' stack grows under the walk)",
         [](GameObject&, std::vector<GameObject*>&, Actor&) {
             auto& tree = GameObject::Create("Wide");
             tree.SetActive(false);
             for (int i = 0; i < 64; ++i) AddActor(GameObject::Create("W" + std::to_string(i), &tree), "W" + std::to_string(i));
             tree.SetActive(true);
         },
         wide},
        {"destroys a later sibling", [](GameObject&, std::vector<GameObject*>& ch, Actor&) { DestroyImmediate(ch[2]); },
         {"C0:OnEnable", "C1:OnEnable", "C1b:OnEnable", "C3:OnEnable"}},
        {"destroys a later component of its own object",
         [](GameObject&, std::vector<GameObject*>&, Actor& c1b) { DestroyImmediate(&c1b); },
         {"C0:OnEnable", "C1:OnEnable", "C2:OnEnable", "C3:OnEnable"}},
        {"moves a later sibling out to a switched-off object",
         [](GameObject&, std::vector<GameObject*>& ch, Actor&) {
             auto& away = GameObject::Create("Away");
             away.SetActive(false);
             ch[3]->SetParent(&away, false);
         },
         {"C0:OnEnable", "C1:OnEnable", "C1b:OnEnable", "C2:OnEnable"}},
        {"switches the root off again", [](GameObject& root, std::vector<GameObject*>&, Actor&) { root.SetActive(false); },
         {"C0:OnEnable", "C1:OnEnable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        auto& root = GameObject::Create("R");
        root.SetActive(false);
        std::vector<GameObject*> children;
        for (int i = 0; i < 4; ++i) {
            children.push_back(&GameObject::Create("C" + std::to_string(i), &root));
            AddActor(*children.back(), "C" + std::to_string(i));
        }
        Actor& first = *children[1]->GetComponent<Actor>();
        Actor& c1b = AddActor(*children[1], "C1b");
        first.act = [&] { c.act(root, children, c1b); };
        root.SetActive(true);
        EXPECT_EQ(Log(), c.expected);
        for (auto* r : SceneManager::GetActiveScene().GetRootGameObjects()) DestroyImmediate(r);
    }
}

// Plain components are passed over by the walk once awake; one that has not woken yet still wakes
// with its object, however deep, and only once.
TEST_F(ActivationWalk, PlainComponentsWakeOnceWithTheirObject) {
    auto& root = GameObject::Create("Root");
    root.SetActive(false);
    auto& mid = GameObject::Create("Mid", &root);
    auto& leaf = GameObject::Create("Leaf", &mid);
    mid.AddComponent<Plain>().id = "mid";
    leaf.AddComponent<Plain>().id = "leaf";
    EXPECT_TRUE(Log().empty()) << "nothing wakes under a switched-off root";
    root.SetActive(true);
    EXPECT_EQ(Log(), (Strings{"mid:Awake", "leaf:Awake"}));
    root.SetActive(false);
    root.SetActive(true);
    leaf.SetActive(false);
    leaf.SetActive(true);
    EXPECT_EQ(Log(), (Strings{"mid:Awake", "leaf:Awake"})) << "switching on again wakes nobody";
    auto& late = GameObject::Create("Late", &leaf);
    late.SetActive(false);
    late.AddComponent<Plain>().id = "late";
    late.SetActive(true);
    DestroyImmediate(&root);
    EXPECT_EQ(Log(), (Strings{"mid:Awake", "leaf:Awake", "late:Awake", "late:OnDestroy", "leaf:OnDestroy", "mid:OnDestroy"}));
}

// Re-parenting keeps the local values or the world pose as asked, and takes the whole subtree into
// the scene of its new parent (to the root of the scene it is in without one).
TEST_F(ActivationWalk, ReparentingTakesTheSubtreeIntoTheNewParentsScene) {
    Scene& main = SceneManager::GetActiveScene();
    Scene& kept = SceneManager::DontDestroyOnLoadScene();
    auto& keep = GameObject::Create("Keep");
    keep.transform().SetLocalPosition({10, 0, 0});
    DontDestroyOnLoad(keep);
    auto& stage = GameObject::Create("Stage");
    stage.transform().SetLocalPosition({0, 5, 0});
    auto& mover = GameObject::Create("Mover");
    auto& child = GameObject::Create("Child", &mover);
    auto& grandchild = GameObject::Create("Grandchild", &child);
    auto& other = GameObject::Create("Other");
    other.transform().SetLocalPosition({0, 0, 7});
    mover.transform().SetLocalPosition({1, 2, 3});

    struct Step {
        const char* name;
        GameObject* parent;
        bool keepWorld;
        Scene* scene;
        Vector3 local;
    };
    const Step steps[] = {
        {"into the kept scene, local values kept", &keep, false, &kept, {1, 2, 3}},
        {"to the kept scene's root, world pose kept", nullptr, true, &kept, {11, 2, 3}},
        {"back under a main scene object, world pose kept", &stage, true, &main, {11, -3, 3}},
        {"to another main scene object, local values kept", &other, false, &main, {11, -3, 3}},
        {"to the main scene's root, local values kept", nullptr, false, &main, {11, -3, 3}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        mover.SetParent(s.parent, s.keepWorld);
        EXPECT_EQ(mover.parent(), s.parent);
        for (GameObject* g : {&mover, &child, &grandchild}) EXPECT_EQ(g->scene(), s.scene) << g->Name();
        const Vector3 local = mover.transform().localPosition();
        EXPECT_NEAR(local.x, s.local.x, 1e-4);
        EXPECT_NEAR(local.y, s.local.y, 1e-4);
        EXPECT_NEAR(local.z, s.local.z, 1e-4);
    }
    DestroyImmediate(&keep);
}
