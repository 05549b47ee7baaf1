// Destruction, activation and routine starts requested from inside the engine's own callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <functional>
#include <utility>

#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Scene.h"
#include "tests/engine/Recorder.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

namespace {
// A behaviour whose callbacks run what the test gives it, after noting the call.
struct Hook : Behaviour {
    using Fn = std::function<void(Hook&)>;
    std::string id = "h";
    Fn awake, onEnable, onDisable, onDestroy, update;
    void Note(const std::string& what) { Recorder::Log().push_back(id + ":" + what); }
    void Run(const Fn& fn) {
        if (fn) fn(*this);
    }
    void Awake() override { Note("Awake"); Run(awake); }
    void OnEnable() override { Note("OnEnable"); Run(onEnable); }
    void OnDisable() override { Note("OnDisable"); Run(onDisable); }
    void OnDestroy() override { Note("OnDestroy"); Run(onDestroy); }
    void Update() override { Note("Update"); Run(update); }
};

Hook& AddHook(GameObject& go, std::string id) {
    auto& h = go.AddComponent<Hook>();
    h.id = std::move(id);
    return h;
}

Routine Ticker(int* ticks) {
    for (;;) {
        ++*ticks;
        co_await NextFrame{};
    }
}
}  // namespace

class Teardown : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Recorder::Log().clear();
    }
    static Strings& Log() { return Recorder::Log(); }
};

// A callback that destroys its own object at once, in each callback that an engine call runs
// synchronously. The engine must not touch the freed object when the callback returns.
TEST_F(Teardown, CallbackDestroysItsOwnObjectImmediately) {
    struct Case {
        const char* name;
        std::function<void(GameObject&)> trigger;  // arms the hook on "self" and runs the engine call
        Strings expected;
    };
    const std::function<void(Hook&)> killSelf = [](Hook& h) { DestroyImmediate(&h.gameObject()); };
    const Case cases[] = {
        {"Awake during SetActive(true)",
         [&](GameObject& go) {
             go.SetActive(false);
             auto& h = AddHook(go, "a");
             h.awake = killSelf;
             AddHook(go, "b");
             Log().clear();
             go.SetActive(true);
         },
         {"a:Awake", "a:OnDestroy"}},
        {"OnEnable during SetActive(true)",
         [&](GameObject& go) {
             AddHook(go, "a").onEnable = killSelf;
             AddHook(go, "b");
             AddHook(GameObject::Create("child", &go), "c");
             go.SetActive(false);
             Log().clear();
             go.SetActive(true);
         },
         {"a:OnEnable", "c:OnDestroy", "b:OnDestroy", "a:OnDisable", "a:OnDestroy"}},
        {"OnDisable during SetActive(false)",
         [&](GameObject& go) {
             AddHook(go, "a").onDisable = killSelf;
             AddHook(go, "b");
             AddHook(GameObject::Create("child", &go), "c");
             Log().clear();
             go.SetActive(false);
         },
         {"a:OnDisable", "c:OnDisable", "c:OnDestroy", "b:OnDisable", "b:OnDestroy", "a:OnDestroy"}},
        {"Awake during AddComponent",
         [&](GameObject& go) {
             struct Duplicate : Hook {
                 void Awake() override { Note("Awake"); DestroyImmediate(&gameObject()); }
             };
             AddHook(go, "b");
             Log().clear();
             go.AddComponent<Duplicate>();  // the returned reference is not used: the object is gone
         },
         {"h:Awake", "h:OnDestroy", "b:OnDisable", "b:OnDestroy"}},
        {"OnEnable during SetEnabled(true)",
         [&](GameObject& go) {
             auto& h = AddHook(go, "a");
             h.SetEnabled(false);
             h.onEnable = killSelf;
             Log().clear();
             h.SetEnabled(true);
         },
         {"a:OnEnable", "a:OnDisable", "a:OnDestroy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        auto& go = GameObject::Create("self");
        Ref<GameObject> ref = &go;
        c.trigger(go);
        EXPECT_FALSE(ref);
        EXPECT_EQ(Log(), c.expected);
        Step();
    }
}

// A component that removes itself or a sibling while its object is deactivated or destroyed: every
// other component still gets its callbacks, each exactly once.
TEST_F(Teardown, ComponentsRemovedDuringAWalkDoNotHideTheirSiblings) {
    {
        SCOPED_TRACE("deactivation, a component destroys itself in OnDisable");
        auto& go = GameObject::Create("G");
        AddHook(go, "a").onDisable = [](Hook& h) { DestroyImmediate(&h); };
        auto& b = AddHook(go, "b");
        int ticks = 0;
        b.StartRoutine(Ticker(&ticks));
        Log().clear();
        go.SetActive(false);
        EXPECT_EQ(Log(), (Strings{"a:OnDisable", "a:OnDestroy", "b:OnDisable"}));
        Step();
        EXPECT_EQ(ticks, 1);  // b's routines stopped with the deactivation
        Log().clear();
        go.SetActive(true);
        EXPECT_EQ(Log(), (Strings{"b:OnEnable"}));
        DestroyImmediate(&go);
    }
    {
        SCOPED_TRACE("destruction, a component destroys an earlier sibling in OnDestroy");
        auto& go = GameObject::Create("G");
        auto& a = AddHook(go, "a");
        AddHook(go, "b");
        Ref<Hook> aRef = &a;
        AddHook(go, "c").onDestroy = [aRef](Hook&) { DestroyImmediate(aRef); };
        Log().clear();
        DestroyImmediate(&go);
        EXPECT_EQ(Log(), (Strings{"c:OnDisable", "c:OnDestroy", "a:OnDisable", "a:OnDestroy", "b:OnDisable",
                                  "b:OnDestroy"}));
    }
    {
        SCOPED_TRACE("deactivation, the first child destroys itself in OnDisable");
        auto& parent = GameObject::Create("P");
        AddHook(GameObject::Create("C0", &parent), "c0").onDisable = [](Hook& h) { DestroyImmediate(&h.gameObject()); };
        auto& c1 = GameObject::Create("C1", &parent);
        AddHook(c1, "c1");
        Log().clear();
        parent.SetActive(false);
        EXPECT_EQ(Log(), (Strings{"c0:OnDisable", "c0:OnDestroy", "c1:OnDisable"}));
        EXPECT_FALSE(c1.activeInHierarchy());
        Log().clear();
        Step();
        EXPECT_TRUE(Log().empty());
    }
}

// Flipping the active flag back from inside the callback of the flip ends in one consistent state.
TEST_F(Teardown, SetActiveFromInsideActivationCallbacks) {
    struct Case {
        const char* name;
        bool startActive;
        Strings expected;
    };
    const Case cases[] = {
        {"reactivated from OnDisable", true, {"a:OnDisable", "a:OnEnable"}},
        {"deactivated from OnEnable", false, {"a:OnEnable", "a:OnDisable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& go = GameObject::Create("G");
        auto& a = AddHook(go, "a");
        AddHook(go, "b");
        auto& child = GameObject::Create("C", &go);
        AddHook(child, "c");
        go.SetActive(c.startActive);
        bool once = true;
        auto flipBack = [&once, &c](Hook& h) {
            if (std::exchange(once, false)) h.gameObject().SetActive(c.startActive);
        };
        (c.startActive ? a.onDisable : a.onEnable) = flipBack;
        Log().clear();
        go.SetActive(!c.startActive);
        EXPECT_EQ(Log(), c.expected);
        EXPECT_EQ(go.activeInHierarchy(), c.startActive);
        EXPECT_EQ(child.activeInHierarchy(), c.startActive);
        // every component is in the state of its object: one more flip delivers to all three
        a.onDisable = a.onEnable = nullptr;
        Log().clear();
        go.SetActive(!c.startActive);
        const char* what = c.startActive ? "OnDisable" : "OnEnable";
        EXPECT_EQ(Log(), (Strings{std::string("a:") + what, std::string("b:") + what, std::string("c:") + what}))
            << "after the flip back";
        DestroyImmediate(&go);
    }
}

// Objects and components made while an object is torn down must not outlive it half-registered.
TEST_F(Teardown, AdditionsToAnObjectBeingDestroyed) {
    KeloTest::LogCapture capture;
    auto& go = GameObject::Create("G");
    Ref<Hook> added;
    Ref<GameObject> spawnedChild;
    AddHook(go, "a").onDestroy = [&](Hook& h) {
        added = &AddHook(h.gameObject(), "late");
        auto& child = GameObject::Create("late child", &h.gameObject());
        spawnedChild = &child;
        AddHook(child, "late child");
    };
    Log().clear();
    DestroyImmediate(&go);
    EXPECT_EQ(Log(), (Strings{"a:OnDisable", "a:OnDestroy"}));
    EXPECT_FALSE(added);
    EXPECT_FALSE(spawnedChild);
    EXPECT_EQ(capture.Errors(),
              (Strings{"Can't add a component to 'G' while it is being destroyed",
                       "Can't add a component to 'late child' while it is being destroyed"}));
    Log().clear();
    Frames(2);  // the engine's behaviour list holds nothing freed
    EXPECT_TRUE(Log().empty());
}

// A routine started on a component that has already had its OnDestroy would outlive it.
TEST_F(Teardown, StartRoutineOnAComponentBeingDestroyedIsRefused) {
    KeloTest::LogCapture capture;
    int ticks = 0;
    auto& parent = GameObject::Create("P");
    auto& childHook = AddHook(GameObject::Create("C", &parent), "c");
    Ref<Hook> childRef = &childHook;
    // the child is torn down first; its parent then tries to start a routine on it
    AddHook(parent, "p").onDestroy = [childRef, &ticks](Hook&) {
        if (childRef) {
            EXPECT_FALSE(childRef->StartRoutine(Ticker(&ticks)));
        }
    };
    DestroyImmediate(&parent);
    // and a component removed on its own refuses a routine from its own OnDestroy
    auto& solo = AddHook(GameObject::Create("S"), "s");
    solo.onDestroy = [&ticks](Hook& h) { EXPECT_FALSE(h.StartRoutine(Ticker(&ticks))); };
    DestroyImmediate(&solo);
    Frames(2);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(RunningRoutineCount(), 0u);
    EXPECT_EQ(capture.Errors(),
              (Strings{"Routine couldn't be started because the game object 'C' is inactive or destroyed",
                       "Routine couldn't be started because the game object 'S' is inactive or destroyed"}));
}

// A deferred destroy of a child whose parent was destroyed at once must not stay pending: the
// pending set is keyed by instance id, so the child's request ends with it and a later object is
// judged on its own id alone, wherever its memory lies.
TEST_F(Teardown, PendingDestroyOfAFreedChildDoesNotSwallowALaterDestroy) {
    auto& parent = GameObject::Create("P");
    auto& child = GameObject::Create("C", &parent);
    const uint64_t childId = child.GetInstanceID();
    Destroy(&child);
    EXPECT_TRUE(IsPendingDestroyById(childId));
    DestroyImmediate(&parent);
    EXPECT_FALSE(IsPendingDestroyById(childId)) << "the freed child's request outlived it";
    std::vector<Ref<GameObject>> made;
    for (int i = 0; i < 8; ++i) {
        auto& go = GameObject::Create("N" + std::to_string(i));
        made.emplace_back(&go);
        EXPECT_FALSE(IsPendingDestroy(&go));
        EXPECT_FALSE(IsPendingDestroyById(go.GetInstanceID()));
    }
    Destroy(made.back());
    EXPECT_TRUE(IsPendingDestroyById(made.back()->GetInstanceID()));
    Step();
    EXPECT_FALSE(made.back()) << "the later object survived its Destroy";
    for (size_t i = 0; i + 1 < made.size(); ++i) EXPECT_TRUE(made[i]) << "N" << i << " was destroyed without a request";
}

// Requests to switch scenes made while a scene is built or torn down.
TEST_F(Teardown, SceneLoadsRequestedDuringASwitch) {
    int builtA = 0, builtB = 0;
    SceneManager::RegisterScene(0, "A", [&builtA](Scene&) {
        ++builtA;
        SceneManager::LoadScene("B");  // a builder chaining to the next scene
    });
    SceneManager::RegisterScene(1, "B", [&builtB](Scene&) {
        ++builtB;
        AddHook(GameObject::Create("B root"), "b").onDestroy = [](Hook&) { SceneManager::LoadScene("A"); };
    });
    SceneManager::LoadScene("A");
    Step();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "A");
    Step();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "B");
    EXPECT_EQ((std::pair{builtA, builtB}), (std::pair{1, 1}));
    // leaving B requests A from an OnDestroy: that request replaces this one
    auto op = SceneManager::LoadSceneAsync(1);
    Step();
    EXPECT_FALSE(op->IsDone());
    Step();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "A");
    EXPECT_EQ(builtA, 2);
    // a request made by an object torn down by a reset does not outlive the reset
    Step();  // A chains to B again
    ASSERT_EQ(SceneManager::GetActiveScene().name(), "B");
    SceneManager::Reset(true);
    Step();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "");
    EXPECT_EQ(builtA, 2);
}

namespace {
// Starts routines on another object when its frame is destroyed (a fade-out on scope exit).
struct StartsOnExit {
    Behaviour* host;
    int* ticks;
    ~StartsOnExit() {
        for (int i = 0; i < 40; ++i) host->StartRoutine(Ticker(ticks));
    }
};
Routine HoldsGuard(Behaviour* host, int* ticks) {
    StartsOnExit guard{host, ticks};
    for (;;) co_await NextFrame{};
}

enum class OwnerAct { DestroyObjectNow, DestroyComponentNow, DestroyObjectLater, StopAll, Deactivate };
Routine ActsOnOwner(Hook* self, OwnerAct act) {
    co_await NextFrame{};
    switch (act) {
        case OwnerAct::DestroyObjectNow: DestroyImmediate(&self->gameObject()); break;
        case OwnerAct::DestroyComponentNow: DestroyImmediate(self); break;
        case OwnerAct::DestroyObjectLater: Destroy(&self->gameObject()); break;
        case OwnerAct::StopAll: self->StopAllRoutines(); break;
        case OwnerAct::Deactivate: self->gameObject().SetActive(false); break;
    }
    Recorder::Log().push_back("after");  // the routine runs on to its next wait, then ends
    co_await NextFrame{};
    Recorder::Log().push_back("resumed");
}
}  // namespace

TEST_F(Teardown, RoutineActingOnItsOwnOwnerEndsAtItsNextWait) {
    struct Case {
        const char* name;
        OwnerAct act;
        bool objectSurvives;
        Strings expected;
    };
    const Case cases[] = {
        {"DestroyImmediate of the object", OwnerAct::DestroyObjectNow, false, {"o:OnDisable", "o:OnDestroy", "after"}},
        {"DestroyImmediate of the component", OwnerAct::DestroyComponentNow, true, {"o:OnDisable", "o:OnDestroy", "after"}},
        {"Destroy of the object", OwnerAct::DestroyObjectLater, false, {"after", "o:OnDisable", "o:OnDestroy"}},
        {"StopAllRoutines", OwnerAct::StopAll, true, {"after"}},
        {"SetActive(false)", OwnerAct::Deactivate, true, {"o:OnDisable", "after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& go = GameObject::Create("owner");
        Ref<GameObject> goRef = &go;
        auto& h = AddHook(go, "o");
        Step();
        Log().clear();
        h.StartRoutine(ActsOnOwner(&h, c.act));
        Frames(3);
        Strings got;
        for (auto& s : Log()) {
            if (s != "o:Update") got.push_back(s);
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(RunningRoutineCount(), 0u);
        EXPECT_EQ(static_cast<bool>(goRef), c.objectSurvives);
        if (goRef) DestroyImmediate(goRef);
        Log().clear();
    }
}

// Stopping a routine destroys its frame; what the frame's locals do on the way out must not upset
// the walk that stopped it.
TEST_F(Teardown, StoppedRoutineFrameMayStartRoutinesElsewhere) {
    auto& survivor = AddHook(GameObject::Create("survivor"), "s");
    auto& victim = AddHook(GameObject::Create("victim"), "v");
    int ticks = 0, survivorTicks = 0;
    victim.StartRoutine(HoldsGuard(&survivor, &ticks));
    survivor.StartRoutine(Ticker(&survivorTicks));  // a record after the victim's in the list
    DestroyImmediate(&victim.gameObject());
    EXPECT_EQ(ticks, 40);
    Step();
    EXPECT_EQ(ticks, 80);
    EXPECT_EQ(survivorTicks, 2);
    EXPECT_EQ(RunningRoutineCount(), 41u);
}
