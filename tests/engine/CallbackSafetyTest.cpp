// Callbacks of every kind that destroy their own object, throw, or keep queuing work: the engine
// call that ran them must neither free what the callback still uses nor let a failure escape.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/FrameHooks.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Scene.h"
#include "tests/engine/Recorder.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

namespace {
enum class Kind {
    None, Awake, OnEnable, Start, FixedUpdate, Update, LateUpdate, Render, OnDisable, OnDestroy, Focus, Pause,
    Quit, LowMemory, Routine, Hook, Queued
};

// Ids of probes whose memory is gone: read without touching the (maybe freed) probe.
std::set<std::string>& Freed() {
    static std::set<std::string> freed;
    return freed;
}

// Runs `act` from the armed callback, then goes on using itself as any callback may.
struct Probe : Behaviour {
    std::string id;
    Kind armed;
    std::function<void()> act;
    Probe(std::string name, Kind k = Kind::None, std::function<void()> a = {})
        : id(std::move(name)), armed(k), act(std::move(a)) {}
    ~Probe() override { Freed().insert(id); }

    void Fire() {
        std::string me = id;
        armed = Kind::None;
        auto run = std::move(act);
        if (run) run();
        if (Freed().count(me)) {
            ADD_FAILURE() << me << " was freed inside its own callback";
            return;
        }
        Recorder::Log().push_back(id + ":after");  // reads this: a use-after-free under ASan if freed
    }
    void When(Kind k) {
        if (armed == k) Fire();
    }
    void Awake() override { When(Kind::Awake); }
    void OnEnable() override { When(Kind::OnEnable); }
    void Start() override { When(Kind::Start); }
    void FixedUpdate() override { When(Kind::FixedUpdate); }
    void Update() override { When(Kind::Update); }
    void LateUpdate() override { When(Kind::LateUpdate); }
    void OnWillRenderObject() override { When(Kind::Render); }
    void OnDisable() override { When(Kind::OnDisable); }
    void OnDestroy() override { When(Kind::OnDestroy); }
    void OnApplicationFocus(bool) override { When(Kind::Focus); }
    void OnApplicationPause(bool) override { When(Kind::Pause); }
    void OnApplicationQuit() override { When(Kind::Quit); }
    void OnLowMemory() { When(Kind::LowMemory); }
};

Routine FiresAfterOneFrame(Probe* p) {
    co_await NextFrame{};
    p->When(Kind::Routine);
}
Routine FiresAtOnce(Probe* p) {
    p->When(Kind::Routine);
    co_await NextFrame{};
}

// parent P holds "self" (the probe "p" and a sibling probe "q") and a sibling object (probe "b").
struct World {
    Ref<GameObject> parent, self, sibling;
    Ref<Probe> probe, siblingComponent;
    GameObject& Self() { return *self; }
    Probe& P() { return *probe; }
};

enum class Target { OwnObject, Parent, SiblingObject, SiblingComponent };
struct TargetCase {
    const char* name;
    Target target;
    const char* freedId;  // a probe that must be gone once the outermost call returned
};
constexpr TargetCase kTargets[] = {
    {"its own object", Target::OwnObject, "p"},
    {"its parent", Target::Parent, "p"},
    {"a sibling object", Target::SiblingObject, "b"},
    {"a sibling component", Target::SiblingComponent, "q"},
};
}  // namespace

class CallbackSafety : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Recorder::Log().clear();
        Freed().clear();
    }
    static Strings& Log() { return Recorder::Log(); }
};

// Each kind of callback destroys, at once, its own object, its parent or a sibling. Refs read null
// at once; the memory stays until the outermost engine call returns, then it is freed.
TEST_F(CallbackSafety, CallbackDestroyingItsObjectKeepsItsMemoryUntilTheEngineCallReturns) {
    struct Case {
        const char* name;
        // builds the probe "p" on self (armed with `kind` when `armAtAdd`) and runs the engine call
        std::function<void(World&, Kind, const std::function<void()>&)> run;
        Kind kind;
        bool heldOverFrame = false;  // AddComponent keeps its returned reference readable until a frame ends
    };
    auto addArmed = [](World& w, Kind k, const std::function<void()>& act) {
        w.probe = &w.Self().AddComponent<Probe>("p", k, act);
    };
    auto addThen = [](std::function<void(World&)> arrange, std::function<void(World&)> call) {
        return [arrange = std::move(arrange), call = std::move(call)](World& w, Kind k, const std::function<void()>& act) {
            w.probe = &w.Self().AddComponent<Probe>("p");
            if (arrange) arrange(w);
            w.P().armed = k;
            w.P().act = act;
            call(w);
        };
    };
    auto step = [this](World&) { Step(); };
    const Case cases[] = {
        {"Awake in AddComponent", addArmed, Kind::Awake, true},
        {"OnEnable in AddComponent", addArmed, Kind::OnEnable, true},
        {"Awake in SetActive(true)",
         [](World& w, Kind k, const std::function<void()>& act) {
             w.parent->SetActive(false);
             w.probe = &w.Self().AddComponent<Probe>("p", k, act);
             w.parent->SetActive(true);
         },
         Kind::Awake},
        {"OnEnable in SetActive(true)", addThen([](World& w) { w.parent->SetActive(false); },
                                                [](World& w) { w.parent->SetActive(true); }),
         Kind::OnEnable},
        {"OnDisable in SetActive(false)", addThen(nullptr, [](World& w) { w.parent->SetActive(false); }), Kind::OnDisable},
        {"OnEnable in enabled = true", addThen([](World& w) { w.P().SetEnabled(false); },
                                               [](World& w) { w.P().SetEnabled(true); }),
         Kind::OnEnable},
        {"OnDisable in enabled = false", addThen(nullptr, [](World& w) { w.P().SetEnabled(false); }), Kind::OnDisable},
        {"OnDestroy in DestroyImmediate of the component", addThen(nullptr, [](World& w) { DestroyImmediate(w.probe); }),
         Kind::OnDestroy},
        {"OnDestroy in a deferred Destroy", addThen(nullptr, [this](World& w) { Destroy(w.probe); Step(); }),
         Kind::OnDestroy},
        {"Start", addThen(nullptr, step), Kind::Start},
        {"FixedUpdate", addThen(nullptr, [this](World&) { Step(0.05); }), Kind::FixedUpdate},
        {"Update", addThen(step, step), Kind::Update},
        {"LateUpdate", addThen(step, step), Kind::LateUpdate},
        {"OnWillRenderObject", addThen(step, step), Kind::Render},
        {"focus notice", addThen(step, [](World&) { Application::NotifyFocus(false); }), Kind::Focus},
        {"pause notice", addThen(step, [](World&) { Application::NotifyPause(true); }), Kind::Pause},
        {"quit notice", addThen(step, [](World&) { Engine::Shutdown(); }), Kind::Quit},
        {"low-memory event", addThen([](World& w) { Application::lowMemory().Add(Delegate<void()>::Bind(&w.P(), &Probe::OnLowMemory)); },
                                     [](World&) { Application::NotifyLowMemory(); }),
         Kind::LowMemory},
        {"routine, first step in StartRoutine", addThen(nullptr, [](World& w) { w.P().StartRoutine(FiresAtOnce(&w.P())); }),
         Kind::Routine},
        {"routine, a later step", addThen([](World& w) { w.P().StartRoutine(FiresAfterOneFrame(&w.P())); }, step),
         Kind::Routine},
        {"frame hook", addThen(nullptr,
                               [this](World& w) {
                                   auto id = FrameHooks::Add(FrameStage::EarlyUpdate, [p = w.probe] {
                                       if (p) p->When(Kind::Hook);
                                   });
                                   Step();
                                   FrameHooks::Remove(id);
                               }),
         Kind::Hook},
        {"main-thread queue work", addThen(nullptr,
                                           [this](World& w) {
                                               MainThreadQueue::Post([p = w.probe] {
                                                   if (p) p->When(Kind::Queued);
                                               });
                                               Step();
                                           }),
         Kind::Queued},
    };
    for (const auto& c : cases) {
        for (const auto& t : kTargets) {
            SCOPED_TRACE(std::string(c.name) + ", destroying " + t.name);
            KeloTest::ResetEngine();
            Log().clear();
            Freed().clear();
            KeloTest::LogCapture capture;
            World w;
            w.parent = &GameObject::Create("P");
            w.self = &GameObject::Create("self", w.parent.Get());
            w.sibling = &GameObject::Create("sibling", w.parent.Get());
            w.sibling->AddComponent<Probe>("b");
            Ref<Object> target;
            std::function<void()> act = [&w, &t, &target] {
                switch (t.target) {
                    case Target::OwnObject: target = w.self; break;
                    case Target::Parent: target = w.parent; break;
                    case Target::SiblingObject: target = w.sibling; break;
                    case Target::SiblingComponent: target = w.siblingComponent; break;
                }
                ASSERT_TRUE(target);
                DestroyImmediate(target);
                EXPECT_FALSE(target) << "a Ref to what was destroyed at once";
            };
            w.siblingComponent = &w.Self().AddComponent<Probe>("q");
            c.run(w, c.kind, act);
            EXPECT_TRUE(std::count(Log().begin(), Log().end(), "p:after")) << "the armed callback did not run";
            EXPECT_FALSE(target);
            if (c.heldOverFrame) {
                EXPECT_FALSE(Freed().count(t.freedId)) << "the reference AddComponent returned is still readable";
                Step();
            }
            EXPECT_TRUE(Freed().count(t.freedId)) << "destroyed memory is freed once the engine call returned";
            EXPECT_EQ(capture.Errors(), Strings{});
            Frames(2);  // nothing the engine keeps refers to what was freed
        }
    }
}

// A lifecycle callback that throws is logged like any failing callback; the object stays
// destroyable and its other components keep their whole lifecycle.
TEST_F(CallbackSafety, ThrowingLifecycleCallbackLeavesADestroyableObject) {
    struct Thrower : Behaviour {
        Kind throwsIn;
        explicit Thrower(Kind k) : throwsIn(k) {}
        void Check(Kind k, const char* what) {
            if (k == throwsIn) throw std::runtime_error(std::string("thrown in ") + what);
        }
        void Awake() override { Check(Kind::Awake, "Awake"); }
        void OnEnable() override { Check(Kind::OnEnable, "OnEnable"); }
        void OnDisable() override { Check(Kind::OnDisable, "OnDisable"); }
        void OnDestroy() override { Check(Kind::OnDestroy, "OnDestroy"); }
    };
    struct Case {
        const char* name;
        Kind kind;
        size_t times;  // how often the callback runs in the sequence below
    };
    const Case cases[] = {
        {"thrown in Awake", Kind::Awake, 1},
        {"thrown in OnEnable", Kind::OnEnable, 2},
        {"thrown in OnDisable", Kind::OnDisable, 2},
        {"thrown in OnDestroy", Kind::OnDestroy, 1},
    };
    for (const auto& c : cases) {
        for (bool deferred : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (deferred ? ", deferred Destroy" : ", DestroyImmediate"));
            KeloTest::LogCapture capture;
            Recorder::Log().clear();
            auto& go = GameObject::Create("G");
            Ref<GameObject> ref = &go;
            Ref<Thrower> thrower;
            EXPECT_NO_THROW(thrower = &go.AddComponent<Thrower>(c.kind));
            EXPECT_NO_THROW(go.AddComponent<Recorder>());
            EXPECT_NO_THROW(go.SetActive(false));
            EXPECT_NO_THROW(go.SetActive(true));
            if (deferred) {
                Destroy(&go);
                EXPECT_NO_THROW(Step());
            } else {
                EXPECT_NO_THROW(DestroyImmediate(&go));
            }
            EXPECT_FALSE(ref) << "the object can never be destroyed";
            EXPECT_FALSE(thrower);
            Strings expected = {"r:Awake", "r:OnEnable", "r:OnDisable", "r:OnEnable"};
            if (deferred) {
                for (auto* s : {"r:Start", "r:Update", "r:LateUpdate", "r:Render"}) expected.push_back(s);
            }
            expected.push_back("r:OnDisable");
            expected.push_back("r:OnDestroy");
            EXPECT_EQ(Recorder::Log(), expected);
            EXPECT_EQ(capture.Texts(LogType::Exception), Strings(c.times, c.name));
            EXPECT_NO_THROW(Step());
        }
    }
}

// Notices and other callbacks of the frame that throw: logged, and delivery and the frame go on.
TEST_F(CallbackSafety, ThrowingNoticeIsLoggedAndDeliveryGoesOn) {
    struct Throws : Behaviour {
        void OnApplicationFocus(bool) override { throw std::runtime_error("focus failed"); }
        void OnApplicationPause(bool) override { throw std::runtime_error("pause failed"); }
        void OnApplicationQuit() override { throw std::runtime_error("quit failed"); }
        void Start() override { throw std::runtime_error("start failed"); }
    };
    struct Case {
        const char* name;
        std::function<void()> deliver;
        Strings errors;
        Strings heardBy;  // what the well-behaved behaviour after the thrower got
        int handlersHeard;  // well-behaved handlers after a throwing one that ran
    };
    int heard = 0;
    const Case cases[] = {
        {"focus", [] { Application::NotifyFocus(false); }, Strings{"focus failed"}, {"r:Blur"}, 0},
        {"pause", [] { Application::NotifyPause(true); }, Strings{"pause failed"}, {"r:Pause"}, 0},
        {"quit", [] { Engine::Shutdown(); }, Strings{"quit failed"}, {"r:Quit", "r:OnDisable", "r:OnDestroy"}, 0},
        {"low memory",
         [&heard] {
             Application::lowMemory().Add([] { throw std::runtime_error("low memory failed"); });
             Application::lowMemory().Add([&heard] { ++heard; });
             Application::NotifyLowMemory();
         },
         Strings{"low memory failed"}, {}, 1},
        {"quitting event",
         [&heard] {
             Application::quitting().Add([] { throw std::runtime_error("quitting failed"); });
             Application::quitting().Add([&heard] { ++heard; });
             Engine::Shutdown();
         },
         Strings{"quit failed", "quitting failed"}, {"r:Quit", "r:OnDisable", "r:OnDestroy"}, 1},
        {"frame hook",
         [this, &heard] {
             auto bad = FrameHooks::Add(FrameStage::Input, [] { throw std::runtime_error("hook failed"); });
             auto good = FrameHooks::Add(FrameStage::Input, [&heard] { ++heard; });
             Step();
             FrameHooks::Remove(bad);
             FrameHooks::Remove(good);
         },
         Strings{"hook failed"}, {"r:Update", "r:LateUpdate", "r:Render"}, 1},
        {"scene loaded event",
         [this, &heard] {
             SceneManager::RegisterScene(0, "S", [](Scene&) {});
             SceneManager::SceneLoaded().Add([](Scene&) { throw std::runtime_error("loaded failed"); });
             SceneManager::SceneLoaded().Add([&heard](Scene&) { ++heard; });
             SceneManager::LoadScene(0);
             Step();
         },
         Strings{"loaded failed"}, {"r:Update", "r:LateUpdate", "r:Render", "r:OnDisable", "r:OnDestroy"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeloTest::ResetEngine();
        heard = 0;
        KeloTest::LogCapture capture;
        auto& go = GameObject::Create("G");
        go.AddComponent<Throws>();
        go.AddComponent<Recorder>();
        Step();  // Start of the thrower fails and is logged; the frame goes on
        EXPECT_EQ(capture.Texts(LogType::Exception), Strings{"start failed"});
        capture.Clear();
        Recorder::Log().clear();
        EXPECT_NO_THROW(c.deliver());
        EXPECT_EQ(Recorder::Log(), c.heardBy);
        EXPECT_EQ(heard, c.handlersHeard);
        EXPECT_EQ(capture.Texts(LogType::Exception), c.errors);
    }
}

namespace {
// every destroyed link destroys a new one later in the same frame: a chain with no end
struct Link : Behaviour {
    static inline bool grow = true;
    static inline int made = 0;
    void OnDestroy() override {
        if (!grow) return;
        auto& next = GameObject::Create("link");
        next.AddComponent<Link>();
        ++made;
        Destroy(&next);
    }
};
// every destroyed root makes a new root at once: the scene can never be emptied by callbacks
struct Respawn : Behaviour {
    static inline bool grow = true;
    void OnDestroy() override {
        if (grow) GameObject::Create("respawn").AddComponent<Respawn>();
    }
};
// every freed heir destroys a new heir from its destructor: freeing never runs dry
struct Heir : Component {
    static inline bool grow = true;
    static inline int freed = 0;
    ~Heir() override {
        ++freed;
        if (!grow) return;
        auto& next = GameObject::Create("heir");
        next.AddComponent<Heir>();
        DestroyImmediate(&next);
    }
};
}  // namespace

// Loops that repeat while callbacks keep adding work stop at a bound and say so, keeping what is
// left for later instead of dropping it.
TEST_F(CallbackSafety, BoundedLoopsThatGiveUpSayWhatIsLeft) {
    {
        SCOPED_TRACE("deferred destruction");
        KeloTest::LogCapture capture;
        Link::grow = true;
        Link::made = 0;
        auto& first = GameObject::Create("link");
        first.AddComponent<Link>();
        Destroy(&first);
        Step();
        EXPECT_EQ(Link::made, 64);
        EXPECT_EQ(capture.Errors(),
                  Strings{"Destroy requests kept coming for 64 rounds at the end of the frame; 1 left for the next frame"});
        Link::grow = false;
        Step();  // the one left is destroyed a frame late, not dropped
        EXPECT_EQ(GameObject::Find("link"), nullptr);
        EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0u);
    }
    {
        SCOPED_TRACE("scene tear-down");
        KeloTest::LogCapture capture;
        Respawn::grow = true;
        GameObject::Create("respawn").AddComponent<Respawn>();
        Recorder::Log().clear();
        SceneManager::Reset(true);
        EXPECT_EQ(capture.Errors(),
                  Strings{"Scene '' kept making root objects for 1000 rounds while it was torn down; 1 left removed "
                          "without callbacks"});
        EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0u);
        Respawn::grow = false;
        Frames(2);  // nothing freed is left in the engine's lists
    }
    {
        SCOPED_TRACE("freeing destroyed objects");
        KeloTest::LogCapture capture;
        Heir::grow = true;
        Heir::freed = 0;
        auto& first = GameObject::Create("heir");
        first.AddComponent<Heir>();
        DestroyImmediate(&first);
        EXPECT_EQ(Heir::freed, 16);
        EXPECT_EQ(capture.Errors(), Strings{"Destructors kept destroying objects for 16 rounds; 1 left to free at the next release"});
        Heir::grow = false;
        Step();  // the one left is freed by the next release
        EXPECT_EQ(Heir::freed, 17);
    }
}

namespace {
Routine WaitsOnAFailingCondition(int* checks, bool* resumed) {
    co_await Until{[checks] {
        if (++*checks > 1) throw std::runtime_error("condition failed");
        return false;
    }};
    *resumed = true;
}
}  // namespace

// A wait condition that throws can never hold: logged once, its routine stopped, the frame goes on.
TEST_F(CallbackSafety, ThrowingWaitConditionStopsItsRoutine) {
    KeloTest::LogCapture capture;
    auto& r = GameObject::Create("G").AddComponent<Recorder>();
    int checks = 0;
    bool resumed = false;
    r.StartRoutine(WaitsOnAFailingCondition(&checks, &resumed));
    EXPECT_EQ(RunningRoutineCount(), 1u);
    EXPECT_NO_THROW(Frames(3));
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(RunningRoutineCount(), 0u);
    EXPECT_EQ(capture.Texts(LogType::Exception), Strings{"condition failed"});
    EXPECT_EQ(std::count(Recorder::Log().begin(), Recorder::Log().end(), "r:Update"), 3);
}
