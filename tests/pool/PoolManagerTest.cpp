// The pool manager on real content: loads by asset path (one load shared by concurrent callers,
// answers on a later frame, paths that do not load), the scene layout, pool removal, the
// trimming routine and the low-memory notice.
#include "core/RuntimeRef.h"
#include "root/App.h"
#include "platform/engine/Application.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaEnv.h"
#include "tests/pool/PoolTestSupport.h"

namespace PoolTest {
namespace {

using Engine::GameObject;
using Engine::Object;
using Strings = std::vector<std::string>;

using PoolManagerTest = PoolTestBase;

size_t BundleReads(const KeloTest::LogCapture& log) { return log.WithPrefix("[ResourceManager] LoadAssetBundle : ").size(); }

TEST_F(PoolManagerTest, ConcurrentAsyncLoadsOfOnePathShareOneLoadAndAnswerLater) {
    std::vector<Object*> got;
    int instances = 0;
    Kelo::TemplateCallback onTemplate = [&](Object* t) { got.push_back(t); };
    pm->LoadPrefabAsync(kBullet, onTemplate, nullptr);
    pm->LoadPrefabAsync("assets/game/prefabs/BULLET.prefab", onTemplate, nullptr);
    pm->LoadAsync(kBullet, Kelo::GameObjectCallback([&](GameObject* go) { instances += go != nullptr; }), nullptr);
    EXPECT_TRUE(got.empty()) << "never answered inside the call";
    EXPECT_TRUE(pm->IsLoading(kBullet));
    ASSERT_TRUE(UntilReal([&] { return got.size() == 2 && instances == 1; }));
    EXPECT_EQ(BundleReads(log), 1u);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0]->Name(), "Bullet");
    EXPECT_EQ(pm->PoolSize(), 1);
    EXPECT_EQ(pm->AssetPoolSize(), 1);
    EXPECT_EQ(pm->ActiveGOSize(), 1);

    // the pool exists now: the answer is a fresh instance on the next frame
    GameObject* next = nullptr;
    pm->LoadAsync(kBullet, Kelo::GameObjectCallback([&](GameObject* go) { next = go; }), nullptr);
    EXPECT_EQ(next, nullptr);
    Step();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->activeSelf());
    EXPECT_EQ(pm->ActiveGOSize(), 2);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_TRUE(Warnings().empty());
}

std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

TEST_F(PoolManagerTest, APathThatDoesNotLoadAnswersNoneOnceAndIsTriedAgainLater) {
    // The first request starts the load; the second waits for it, or (when the resource manager
    // dropped the first at once) tries on its own.
    struct Case { const char* asset; bool sharedLoad; };
    const Case cases[] = {{kMissing, true}, {kReadme, true}, {kNoBundle, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        const std::string lower = Lower(c.asset);
        int answers = 0, templates = 0;
        pm->LoadAsync(c.asset, Kelo::GameObjectCallback([&](GameObject* go) { ++answers; templates += go != nullptr; }), nullptr);
        pm->LoadPrefabAsync(c.asset, Kelo::TemplateCallback([&](Object* t) { ++answers; templates += t != nullptr; }), nullptr);
        EXPECT_EQ(answers, 0) << "never answered inside the call";
        ASSERT_TRUE(UntilReal([&] { return answers == 2; }));
        Frames(3);
        EXPECT_EQ(answers, 2);
        EXPECT_EQ(templates, 0);
        EXPECT_FALSE(pm->IsLoading(c.asset)) << "a failed load removes its marker";
        const std::string asyncLine = "[PoolManager] LoadAsync() load resource from ResourceManager failed : " + lower;
        const std::string prefabLine = "[PoolManager] LoadPrefabAsync() load resource from ResourceManager failed : " + lower;
        if (c.sharedLoad) {
            EXPECT_EQ(Warnings("[PoolManager]"), (Strings{asyncLine}));
            EXPECT_EQ(ErrorLines("[PoolManager]"), (Strings{"[PoolManager] waitAsyncReturn can not find asset key : " + lower}));
        } else {
            EXPECT_EQ(Warnings("[PoolManager]"), (Strings{prefabLine, asyncLine}));
            EXPECT_EQ(ErrorLines("[PoolManager]"), Strings{});
        }
        log.Clear();
        EXPECT_EQ(pm->Load(c.asset, nullptr), nullptr);
        EXPECT_EQ(pm->LoadPrefab(c.asset, nullptr), nullptr);
        EXPECT_EQ(Warnings("[PoolManager]"), (Strings{"[PoolManager] Load() load resource from ResourceManager failed : " + lower,
                                                      "[PoolManager] LoadPrefab() load resource from ResourceManager failed : " + lower}));
        EXPECT_EQ(pm->PoolSize(), 0);
        EXPECT_EQ(pm->AssetPoolSize(), 0);
        log.Clear();
    }
}

TEST_F(PoolManagerTest, PoolsLiveUnderTheirParentWithUserInterfaceContainers) {
    GameObject* plain = pm->Spawn(Template(kBullet), nullptr);
    ASSERT_NE(plain, nullptr);
    GameObject& bulletPool = *plain->parent()->parent();
    EXPECT_EQ(bulletPool.Name(), "Bullet Pool");
    EXPECT_EQ(bulletPool.parent(), &pm->gameObject());
    EXPECT_EQ(plain->parent()->Name(), "Active");
    EXPECT_EQ(bulletPool.Child(0).Name(), "Inactive");
    EXPECT_EQ(dynamic_cast<Engine::RectTransform*>(&bulletPool.transform()), nullptr);

    auto& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Engine::RectTransform>();
    auto& list = GameObject::Create("List", &canvas);
    list.AddComponent<Engine::RectTransform>();
    list.SetActive(false);  // a hidden panel: the pool still hears of its own destruction
    Object* item = Template(kItem);
    pm->Destroy(item);  // made by Template() under the manager; start again under the list
    Step();
    GameObject* first = pm->Spawn(item, &list.transform());
    GameObject& itemPool = *first->parent()->parent();
    EXPECT_EQ(itemPool.parent(), &list);
    for (GameObject* go : {&itemPool, &itemPool.Child(0), &itemPool.Child(1)})
        EXPECT_NE(dynamic_cast<Engine::RectTransform*>(&go->transform()), nullptr) << go->Name();
    auto& other = GameObject::Create("Other", &canvas);
    other.AddComponent<Engine::RectTransform>();
    GameObject* second = pm->Spawn(item, &other.transform());
    EXPECT_EQ(second->parent(), first->parent()) << "the pool is reused in place";

    // a script destroying the panel takes the pool with it, without a word
    Engine::DestroyImmediate(&list);
    EXPECT_EQ(pm->PoolSize(), 1);
    EXPECT_EQ(pm->AllGOSize(), 1);
    EXPECT_EQ(pm->AssetPoolSize(), 1);
    EXPECT_TRUE(log.Errors().empty());
}

// The type of what is spawned is checked once per template, never skipped for anything else: a
// non-template between spawns of a template is refused each time, and the template still spawns.
TEST_F(PoolManagerTest, SpawnRefusesWhatIsNotATemplateEveryTimeBetweenTemplateSpawns) {
    Object* tmpl = Template(kBullet);
    ASSERT_NE(tmpl, nullptr);
    Object* component = &root->transform();
    struct Call {
        Object* prefab;
        bool spawns;
    };
    const Call calls[] = {{tmpl, true}, {component, false}, {tmpl, true}, {tmpl, true}, {component, false}, {nullptr, false}, {tmpl, true}};
    std::vector<GameObject*> spawned;
    for (const auto& c : calls) {
        GameObject* go = pm->Spawn(c.prefab, nullptr);
        EXPECT_EQ(go != nullptr, c.spawns) << (c.prefab ? c.prefab->Name() : std::string("null"));
        if (go) spawned.push_back(go);
    }
    EXPECT_EQ(Warnings("[PoolManager] Spawn can not use as a template : "),
              (Strings{"[PoolManager] Spawn can not use as a template : " + component->Name(),
                       "[PoolManager] Spawn can not use as a template : " + component->Name(),
                       "[PoolManager] Spawn can not use as a template : null"}));
    EXPECT_EQ(pm->ActiveGOSize(), 4);
    for (GameObject* go : spawned) EXPECT_TRUE(pm->Recycle(go, false));
    EXPECT_EQ(pm->InactiveGOSize(), 4);
}

TEST_F(PoolManagerTest, DestroyRemovesActiveInstancesAndTheAssetEntry) {
    GameObject* go = pm->Load(kBullet, nullptr);
    ASSERT_NE(go, nullptr);
    Engine::Ref<GameObject> active(go);
    Object* tmpl = pm->LoadPrefab(kBullet, nullptr);
    Engine::Ref<Kelo::Pool> before(&PoolFor(tmpl));
    EXPECT_TRUE(pm->Destroy(tmpl));
    EXPECT_EQ(pm->PoolSize(), 0);
    EXPECT_EQ(pm->AssetPoolSize(), 0);
    EXPECT_EQ(pm->AllGOSize(), 0);
    EXPECT_FALSE(pm->Recycle(go, false)) << "its pool is on its way out";
    Step();
    EXPECT_FALSE(active);
    EXPECT_FALSE(before);
    GameObject* again = pm->Load(kBullet, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(pm->PoolSize(), 1);
    EXPECT_EQ(pm->AssetPoolSize(), 1);
    EXPECT_FALSE(pm->Destroy(nullptr));
    EXPECT_EQ(ErrorLines(), Strings{});
}

TEST_F(PoolManagerTest, TheTrimmingRoutineRemovesAPoolLeftEmptyForFiveMinutes) {
    GameObject* go = pm->Load(kBullet, nullptr);
    pm->Recycle(go, false);
    // 1 inactive: trimmed after 30 s of idle time, then the empty pool goes after 300 s more
    Frames(2);
    EXPECT_EQ(pm->InactiveGOSize(), 1);
    Step(31);
    EXPECT_EQ(pm->InactiveGOSize(), 0);
    EXPECT_EQ(pm->PoolSize(), 1);
    Step(299);
    EXPECT_EQ(pm->PoolSize(), 1);
    Step(2);
    EXPECT_EQ(pm->PoolSize(), 0);
    EXPECT_EQ(pm->AssetPoolSize(), 0) << "the asset entry goes with its pool";
    EXPECT_NE(pm->Load(kBullet, nullptr), nullptr);
    EXPECT_EQ(pm->PoolSize(), 1);
}

TEST_F(PoolManagerTest, WithFivePoolsAPassTakesOneFrameAndTheRateFallsToOne) {
    // a fresh routine: 10 pools a frame to start with, one less after each quick pass
    pm->Free();
    Step();
    pm = &Kelo::PoolManager::Instance();
    pm->Init(*root);
    for (const char* asset : {kBullet, kCrate, kItem, kHostile}) pm->LoadPrefab(asset, nullptr);
    auto& live = GameObject::Create("Live");
    pm->GetPool(live, nullptr);
    ASSERT_EQ(pm->PoolSize(), 5);
    std::vector<int> rates{pm->GcPerFrame()};
    for (int i = 0; i < 5; ++i) {
        Step();
        rates.push_back(pm->GcPerFrame());
    }
    // one pass a frame while the rate covers the five pools; below that a pass spans frames
    EXPECT_EQ(rates, (std::vector<int>{9, 8, 7, 6, 5, 5}));
    int last = rates.back();
    for (int i = 0; i < 60; ++i) {
        Step();
        EXPECT_LE(pm->GcPerFrame(), last);
        last = pm->GcPerFrame();
    }
    EXPECT_EQ(last, 1);
}

TEST_F(PoolManagerTest, LowMemoryReleasesEveryReserve) {
    pm->PreCreate(Template(kBullet), 3, nullptr);
    pm->PreCreate(Template(kCrate), 2, nullptr);
    GameObject* inUse = pm->Spawn(Template(kBullet), nullptr);
    EXPECT_EQ(pm->InactiveGOSize(), 4);
    Engine::Application::NotifyLowMemory();
    EXPECT_EQ(pm->InactiveGOSize(), 0);
    EXPECT_EQ(pm->GetActiveGOs(), (std::vector<GameObject*>{inUse}));
    EXPECT_TRUE(log.Contains("[PoolManager] OnLowMemory released 4"));
    Step();
    EXPECT_EQ(pm->AllGOSize(), 1);
    // freed: the notice no longer reaches it
    pm->PreCreate(Template(kCrate), 2, nullptr);
    pm->Free();
    log.Clear();
    Engine::Application::NotifyLowMemory();
    EXPECT_FALSE(log.ContainsPart("OnLowMemory"));
}

TEST_F(PoolManagerTest, ATemplateStoredSwitchedOffStillHearsOutsideDestruction) {
    Object* crate = Template(kCrate);
    pm->PreCreate(crate, 2, nullptr);
    std::vector<GameObject*> reserve = pm->GetInactiveGOs();
    ASSERT_EQ(reserve.size(), 2u);
    Engine::DestroyImmediate(reserve[0]);
    // never switched on, so its warder never woke: the pool finds it gone at the next look
    GameObject* spawned = pm->Spawn(crate, nullptr);
    EXPECT_EQ(spawned, reserve[1]);
    EXPECT_TRUE(spawned->activeSelf());
    Step();
    EXPECT_EQ(pm->AllGOSize(), 1);
    EXPECT_EQ(pm->InactiveGOSize(), 0);
}

TEST_F(PoolManagerTest, TheRootRegistersTheManagerAsThePoolService) {
    Kelo::RuntimeRef::ResetAll();
    Kelo::App::InitRuntimeRef();
    EXPECT_EQ(Kelo::RuntimeRef::PoolManager(), static_cast<Kelo::IPoolManager*>(&Kelo::PoolManager::Instance()));
    Kelo::App::FreeRuntimeRef();
    EXPECT_EQ(Kelo::RuntimeRef::PoolManager(), nullptr);
    Engine::Lua::LuaEnv::ResetShared();
}

}  // namespace
}  // namespace PoolTest
