// One pool: reuse order, releases, trimming by idle time, destruction reports, recycling errors,
// the container layout, and every callback kind destroying its own object.
#include "platform/engine/Transform.h"
#include "tests/pool/PoolTestSupport.h"

namespace PoolTest {
namespace {

using Engine::GameObject;
using Strings = std::vector<std::string>;

using PoolBehaviour = PoolTestBase;

// Drives single pools directly and compares their own lists with the totals the manager keeps.
// PoolFor gives the pool of a template, a Recorder writes down its callbacks in the order they
// arrive, and the fixture's clock is moved by hand to make a pool idle. Removal has two stages: an
// instance or pool leaves the lists at once, while its object may last until Step finishes the
// frame. Several tests run a table of cases on one template, so each case has to clear up for the
// next.
TEST_F(PoolBehaviour, AllocCreatesThenReusesTheMostRecentlyRecycled) {
    Kelo::Pool& pool = PoolFor(Template(kBullet));
    Recorder rec;
    rec.Watch(pool);
    GameObject* a = pool.Alloc();
    GameObject* b = pool.Alloc();
    GameObject* c = pool.Alloc();
    EXPECT_EQ(rec.lines, (Strings{"Created Bullet(Clone)#1", "Spawn Bullet(Clone)#1", "Created Bullet(Clone)#2",
                                  "Spawn Bullet(Clone)#2", "Created Bullet(Clone)#3", "Spawn Bullet(Clone)#3"}));
    rec.lines.clear();
    // The order a, c, b differs from the order of creation, so reuse by last recycling cannot be
    // confused with reuse by age.
    pool.Inactive(a);
    pool.Inactive(c);
    pool.Inactive(b);
    EXPECT_EQ(pool.InactiveGOs(), (std::vector<GameObject*>{b, c, a}));
    EXPECT_FALSE(b->activeSelf());
    EXPECT_EQ(b->parent(), &pool.InactiveBase->gameObject());
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_EQ(pool.Alloc(), c);
    EXPECT_TRUE(c->activeSelf());
    EXPECT_EQ(c->parent(), &pool.ActiveBase->gameObject());
    EXPECT_EQ(pool.ActiveGOs(), (std::vector<GameObject*>{b, c}));
    EXPECT_EQ(rec.lines, (Strings{"Recycle Bullet(Clone)#1", "Recycle Bullet(Clone)#3", "Recycle Bullet(Clone)#2",
                                  "Spawn Bullet(Clone)#2", "Spawn Bullet(Clone)#3"}));
    // There were five Alloc calls, but the three that had to create an instance are not counted;
    // only the two reuses are. FreeCount has one for each Inactive call.
    EXPECT_EQ(pool.AllocCount(), 2);
    EXPECT_EQ(pool.FreeCount(), 3);
    EXPECT_TRUE(log.Errors().empty());
}

// A count of 0 means the whole reserve, a count above the reserve is cut to its size, and a
// negative one releases nothing. With 4 inactive, Release(3) returns 3 and leaves 1.
TEST_F(PoolBehaviour, ReleaseDestroysUpToCountInactiveInstances) {
    struct Case { int inactive, count, released; };
    const Case cases[] = {{4, 0, 4}, {4, 9, 4}, {4, 3, 3}, {0, 0, 0}, {0, 2, 0}, {3, -1, 0}};
    Engine::Object* tmpl = Template(kBullet);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inactive) + " inactive, Release(" + std::to_string(c.count) + ")");
        Kelo::Pool& pool = PoolFor(tmpl);
        ASSERT_EQ(pool.InactiveGOSize(), 0);
        for (int i = 0; i < c.inactive; ++i) pool.Create(false);
        // The manager's total has to fall by the same number as the pool's reserve, and before any
        // frame has passed.
        const int links = pm->AllGOSize();
        EXPECT_EQ(pool.Release(c.count), c.released);
        EXPECT_EQ(pool.InactiveGOSize(), c.inactive - c.released);
        EXPECT_EQ(pm->AllGOSize(), links - c.released);
        Step();
        // Empties what this case left, because the next case gets the same pool and expects no
        // reserve.
        pool.Release(0);
        Step();
    }
    EXPECT_TRUE(log.Errors().empty());
}

// Past 30 seconds of idle time a trim takes only part of a larger reserve: 12 lose 2 and 40 lose
// 5, while reserves of 3 and 1 lose one each. At 29 seconds nothing goes, counted from the trim in
// the case before.
TEST_F(PoolBehaviour, TrimsByRealIdleTime) {
    struct Case { int inactive; double idle; int destroyed; };
    const Case cases[] = {{12, 31, 2}, {40, 31, 5}, {3, 31, 1}, {12, 29, 0}, {1, 31, 1}};
    Engine::Object* tmpl = Template(kBullet);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inactive) + " inactive, idle " + std::to_string(c.idle));
        Kelo::Pool& pool = PoolFor(tmpl);
        pool.Release(0);
        for (int i = 0; i < c.inactive; ++i) pool.Create(false);
        clock->Advance(c.idle);
        const double before = pool.LastActiveTime();
        // GC returns 0 even when instances go, as with 12 falling to 10, so the effect of a trim
        // is read from the size of the reserve.
        EXPECT_EQ(pool.GC(false), 0);
        EXPECT_EQ(pool.InactiveGOSize(), c.inactive - c.destroyed);
        // a trim restarts the idle time; no trim leaves it
        if (c.destroyed) EXPECT_GT(pool.LastActiveTime(), before);
        else EXPECT_EQ(pool.LastActiveTime(), before);
        EXPECT_EQ(pool.GC(false), 0);
        EXPECT_EQ(pool.InactiveGOSize(), c.inactive - c.destroyed) << "within 30 seconds of a trim nothing more goes";
    }
}

TEST_F(PoolBehaviour, AnEmptyPoolIdleForFiveMinutesAsksToBeDestroyedOneWithAnActiveInstanceNever) {
    clock->Advance(1000);  // idle time counts from a pool's creation, not from start-up
    Engine::Object* bullet = Template(kBullet);
    Engine::Object* item = Template(kItem);
    Kelo::Pool& busy = PoolFor(item);
    GameObject* inUse = busy.Alloc();
    // A Ref tests false once its object is destroyed, so the check after Step can ask whether the
    // pool is gone without touching it.
    Engine::Ref<Kelo::Pool> empty(&PoolFor(bullet));
    clock->Advance(299);
    empty->GC(false);
    busy.GC(false);
    EXPECT_EQ(pm->PoolSize(), 2);
    // This brings the idle time from 299 to 301 seconds, across the limit of 300.
    clock->Advance(2);
    empty->GC(false);
    busy.GC(false);
    // The manager drops the pool during GC; the pool object itself lasts until the Step below.
    EXPECT_EQ(pm->PoolSize(), 1);
    EXPECT_EQ(pm->AssetPoolSize(), 1) << "the asset entry goes with its pool";
    Step();
    EXPECT_FALSE(empty);
    clock->Advance(1000);
    busy.GC(false);
    EXPECT_EQ(pm->PoolSize(), 1);
    EXPECT_EQ(busy.ActiveGOs(), (std::vector<GameObject*>{inUse}));
}

TEST_F(PoolBehaviour, InactiveAllKeepsStatisticsAndIdleTime) {
    Kelo::Pool& pool = PoolFor(Template(kBullet));
    GameObject* a = pool.Alloc();
    GameObject* b = pool.Alloc();
    // Moves the clock away from the last Alloc, so that a restart of the idle time would change
    // the value compared below.
    clock->Advance(10);
    const double last = pool.LastActiveTime();
    Recorder rec;
    rec.Watch(pool);
    pool.InactiveAll();
    EXPECT_EQ(pool.ActiveGOSize(), 0);
    // b is recycled first and a second, and the newest entry stands in front, hence a before b.
    EXPECT_EQ(pool.InactiveGOs(), (std::vector<GameObject*>{a, b})) << "walked from the last active to the first";
    EXPECT_EQ(pool.LastActiveTime(), last);
    EXPECT_EQ(pool.AllocCount(), 0);
    // Two instances were recycled, yet the count stays at 0, unlike with single calls to Inactive.
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(rec.lines, (Strings{"Recycle " + b->Name(), "Recycle " + a->Name()}));
}

TEST_F(PoolBehaviour, UserInterfaceInstancesKeepLayoutOthersKeepWorldPosition) {
    auto& canvas = GameObject::Create("Canvas");
    auto& canvasRect = canvas.AddComponent<Engine::RectTransform>();
    canvasRect.SetSizeDelta({800, 600});
    auto& panel = GameObject::Create("Panel", &canvas);
    panel.AddComponent<Engine::RectTransform>().SetSizeDelta({400, 300});
    // Loaded straight from the resource manager, because Template() would already make the pool
    // under the manager and the panel would not become its parent.
    Engine::Object* itemTemplate = rm->LoadObject(kItem).Get();  // no pool yet: Spawn makes it under the panel
    GameObject* item = pm->Spawn(itemTemplate, &panel.transform());
    ASSERT_NE(item, nullptr);
    auto* rt = dynamic_cast<Engine::RectTransform*>(&item->transform());
    ASSERT_NE(rt, nullptr);
    const Engine::Vector2 pos = rt->anchoredPosition(), size = rt->sizeDelta();
    EXPECT_EQ(pos, Engine::Vector2(0, -40));
    EXPECT_EQ(size, Engine::Vector2(-20, 80));
    pm->Recycle(item, false);
    EXPECT_EQ(rt->anchoredPosition(), pos);
    EXPECT_EQ(rt->sizeDelta(), size);
    // The null parent does not move the existing pool, so the item returns to its place under the
    // panel.
    EXPECT_EQ(pm->Spawn(itemTemplate, nullptr), item);
    EXPECT_EQ(rt->anchoredPosition(), pos);
    // A width of 380 comes out only if the container is as wide as the 400 wide panel, since the
    // item's size delta of -20 is added to its parent's width.
    EXPECT_EQ(rt->rect().width, 400 - 20) << "the containers stretch over the caller's parent";

    Kelo::Pool& bullets = PoolFor(Template(kBullet));
    // Shifts the inactive container by 100 so that keeping the world position and keeping the
    // local one give different results. The bullet stays at x = 1 in the world, which makes its
    // local x 1 - 100 = -99.
    bullets.InactiveBase->SetLocalPosition({100, 0, 0});
    GameObject* bullet = bullets.Alloc();
    auto near = [](const Engine::Vector3& a, const Engine::Vector3& b) { return glm::length(a - b) < 1e-4f; };
    EXPECT_TRUE(near(bullet->transform().position(), {1, 2, 3}));
    bullets.Inactive(bullet);
    EXPECT_TRUE(near(bullet->transform().position(), {1, 2, 3}));
    EXPECT_TRUE(near(bullet->transform().localPosition(), {-99, 2, 3}));
}

// Takes instances away by four routes: the pool's own Release, immediate destruction from outside
// while active and while inactive, and deferred destruction while inactive. Each must give exactly
// one Destroyed line, and a fifth instance stays usable.
TEST_F(PoolBehaviour, DestructionIsReportedOnceWhoeverDestroys) {
    Kelo::Pool& pool = PoolFor(Template(kBullet));
    Recorder rec;
    rec.Watch(pool);
    GameObject* released = pool.Alloc();
    GameObject* outsideActive = pool.Alloc();
    GameObject* outsideInactive = pool.Alloc();
    GameObject* deferredInactive = pool.Alloc();
    GameObject* kept = pool.Alloc();
    pool.Inactive(outsideInactive);
    pool.Inactive(deferredInactive);
    pool.Inactive(kept);
    rec.lines.clear();
    // The names are copied now because the objects will be gone when the expected lines are built.
    const std::string r = released->Name(), oa = outsideActive->Name(), oi = outsideInactive->Name(),
                      di = deferredInactive->Name(), k = kept->Name();

    pool.Release(released);
    Engine::DestroyImmediate(outsideActive);
    Engine::DestroyImmediate(outsideInactive);
    Engine::Destroy(deferredInactive);
    EXPECT_EQ(pool.Alloc(), kept) << "an instance on its way out is never handed out";
    Step();
    Step();
    // The deferred instance is reported last, after the spawn, because its destruction waits for
    // the end of the frame.
    EXPECT_EQ(rec.lines, (Strings{"Recycle " + r, "Destroyed " + r, "Destroyed " + oa, "Destroyed " + oi, "Spawn " + k,
                                  "Destroyed " + di}));
    // Only instances destroyed from outside while in the reserve count as errors; losing an active
    // one is accepted silently.
    EXPECT_EQ(log.Errors(), (Strings{"[Pool] try to destroy an inactive GameObject, " + oi,
                                     "[Pool] try to destroy an inactive GameObject, " + di}));
    EXPECT_EQ(pool.ActiveGOs(), (std::vector<GameObject*>{kept}));
    EXPECT_EQ(pool.InactiveGOSize(), 0);
    EXPECT_EQ(pm->AllGOSize(), 1);
}

TEST_F(PoolBehaviour, RecyclingTwiceOrRecyclingAStrangerIsRefusedOnce) {
    Engine::Object* tmpl = Template(kBullet);
    GameObject* go = pm->Spawn(tmpl, nullptr);
    EXPECT_TRUE(pm->Recycle(go, false));
    log.Clear();
    // The manager answers true because it found the pool, although the pool refuses the instance
    // with a warning.
    EXPECT_TRUE(pm->Recycle(go, false));
    Kelo::Pool& pool = PoolFor(tmpl);
    // A second entry for the same instance would let two callers receive it.
    EXPECT_EQ(pool.InactiveGOSize(), 1);
    EXPECT_EQ(pm->Spawn(tmpl, nullptr), go);
    EXPECT_NE(pm->Spawn(tmpl, nullptr), go) << "the same instance is never handed out twice";
    auto& stranger = GameObject::Create("Stranger");
    EXPECT_FALSE(pm->Recycle(&stranger, false));
    EXPECT_FALSE(pm->Recycle(nullptr, false));
    EXPECT_EQ(pm->ReleaseSamePrefab(&stranger, 0), 0);
    EXPECT_EQ(Warnings(), (Strings{"[Pool] Inactive: try to recycle a GameObject that is already inactive, " + go->Name(),
                                   "[PoolManager] Recycle can not find pool for gameobject Stranger",
                                   "[PoolManager] Recycle can not find pool for gameobject null",
                                   "[PoolManager] RecycleAllSamePrefab can not find pool for gameobject Stranger"}));
    EXPECT_TRUE(log.Errors().empty());
}

// Each callback kind destroys the instance it is called about (or the whole pool); the pool's
// lists and the manager's links stay consistent and nothing touches freed memory.
TEST_F(PoolBehaviour, EveryCallbackKindMayDestroyItsOwnObject) {
    enum class Kind { Created, Spawn, Recycle, Destroyed, PoolDestroyedInSpawn, OnEnable, OnDisable };
    struct Case { const char* name; Kind kind; int active, inactive; };
    const Case cases[] = {
        {"ObjectCreated", Kind::Created, 0, 0},      {"ObjectSpawn", Kind::Spawn, 0, 0},
        {"ObjectRecycle", Kind::Recycle, 0, 0},      {"ObjectDestroyed", Kind::Destroyed, 0, 0},
        {"pool in ObjectSpawn", Kind::PoolDestroyedInSpawn, 0, 0},
        {"OnEnable", Kind::OnEnable, 0, 0},          {"OnDisable", Kind::OnDisable, 0, 0},
    };
    Engine::Object* tmpl = Template(kHostile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handlers may destroy the pool in the middle of a call, so it is held by a Ref and
        // tested again before each use.
        Engine::Ref<Kelo::Pool> pool(&PoolFor(tmpl));
        auto kill = [](Engine::Ref<GameObject> go) { Engine::DestroyImmediate(go); };
        switch (c.kind) {
            case Kind::Created: pool->ObjectCreated.Add(kill); break;
            case Kind::Spawn: pool->ObjectSpawn.Add(kill); break;
            case Kind::Recycle: pool->ObjectRecycle.Add(kill); break;
            // The recycle handler asks for a deferred destruction, and the destruction report then
            // tries to destroy the same object again while it is already going.
            case Kind::Destroyed: pool->ObjectRecycle.Add([](Engine::Ref<GameObject> go) { Engine::Destroy(go); });
                                  pool->ObjectDestroyed.Add(kill); break;
            case Kind::PoolDestroyedInSpawn:
                // The lambda keeps its own copy of the Ref and destroys the pool's object while
                // Alloc is still running.
                pool->ObjectSpawn.Add([pool](Engine::Ref<GameObject>) { Engine::DestroyImmediate(&pool->gameObject()); }); break;
            case Kind::OnEnable: case Kind::OnDisable: break;
        }
        // spawn, recycle and spawn again: the second spawn reuses unless the instance is gone
        GameObject* first = pool ? pool->Alloc() : nullptr;
        // Raised after the first Alloc, so it is the reuse by the second Alloc that meets it.
        if (c.kind == Kind::OnEnable) Hostile::onEnable = true;
        if (c.kind == Kind::OnDisable) Hostile::onDisable = true;
        if (pool && first) pool->Inactive(first);
        // Lowered before the next Alloc, so only the switch-off inside Inactive triggers the
        // destruction.
        if (c.kind == Kind::OnDisable) Hostile::onDisable = false;
        if (pool) pool->Alloc();
        Hostile::onEnable = false;
        Step();
        if (pool) {
            // Whatever the callbacks destroyed must have left both lists, and the manager's total
            // must match what remains.
            for (GameObject* go : pool->ActiveGOs()) EXPECT_FALSE(go->IsBeingDestroyed());
            for (GameObject* go : pool->InactiveGOs()) EXPECT_FALSE(go->IsBeingDestroyed());
            EXPECT_EQ(pm->AllGOSize(), pool->ActiveGOSize() + pool->InactiveGOSize());
            // Removes the pool together with its handlers, so the next case starts with a new pool
            // and only its own handler.
            pm->Destroy(tmpl);
        } else {
            EXPECT_EQ(pm->AllGOSize(), 0);
            EXPECT_EQ(pm->PoolSize(), 0);
        }
        Step();
        EXPECT_EQ(pm->PoolSize(), 0);
        EXPECT_EQ(pm->AllGOSize(), 0);
        // Destroying instances behind the pool's back may log the pool's own complaints; an error
        // with another prefix fails the case.
        for (auto& e : log.Errors()) EXPECT_TRUE(e.starts_with("[Pool] ")) << e;
        log.Clear();
    }
}

}  // namespace
}  // namespace PoolTest
