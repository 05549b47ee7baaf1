/*
 * Checks the lifetime rules of the service registry and of the two singleton bases, one for plain
 * objects and one for components. The tests set up, release and destroy services, then ask for
 * them again to see whether they get nothing, the same object or a new one.
 */
#include <gtest/gtest.h>

#include "core/Singleton.h"
#include "core/SingletonMono.h"
#include "platform/engine/Scene.h"
#include "sdk/SdkManager.h"
#include "tests/core/CoreFixture.h"

using namespace Kelo;

namespace {
struct Plain : Singleton<Plain> {
    static inline int disposals = 0;
    using Singleton<Plain>::Dispose;
    void Dispose(bool disposing) override {
        // The flag is read before the base class gets its turn, so a repeated disposal is not
        // counted.
        if (!_Disposed) ++disposals;
        Singleton<Plain>::Dispose(disposing);
    }
};
struct Placed final : SingletonMono<Placed> {
    // Instance() gives this name to the object it creates when no placed component is found.
    static constexpr std::string_view kFullName = "Kelo.Test.Placed";
};
}  // namespace

class Registry : public CoreTest {};

TEST_F(Registry, ServicesAreNoneUntilSetAndWhenTheirObjectDies) {
    EXPECT_EQ(RuntimeRef::ResourceManager(), nullptr);
    EXPECT_EQ(RuntimeRef::App(), nullptr);
    EXPECT_EQ(RuntimeRef::LuaEnv(), nullptr);
    EXPECT_FALSE(RuntimeRef::NewInitializer);
    App::InitRuntimeRef();
    ASSERT_NE(RuntimeRef::ResourceManager(), nullptr);
    ASSERT_NE(RuntimeRef::LuaManager(), nullptr);
    EXPECT_EQ(RuntimeRef::VeskConfig(), &VeskConfig::Instance());
    // Destroyed behind the registry's back: no setter is called, so the getter has to notice the
    // dead object itself.
    Engine::DestroyImmediate(Engine::GameObject::Find("Kelo.ResourceManager"));
    EXPECT_EQ(RuntimeRef::ResourceManager(), nullptr);  // a dead component is never handed out
    App::FreeRuntimeRef();
    EXPECT_EQ(RuntimeRef::LuaManager(), nullptr);
    EXPECT_EQ(RuntimeRef::VeskConfig(), nullptr);
}

TEST_F(Registry, SingletonMonoCreatesNamedObjectAdoptsPlacedOnesAndRecreatesAfterRelease) {
    SdkManager& sdk = SdkManager::Instance();
    EXPECT_EQ(sdk.gameObject().Name(), "Kelo.SdkManager");
    EXPECT_EQ(sdk.gameObject().hideFlags, Engine::HideFlags::DontSave);
    EXPECT_EQ(&SdkManager::Instance(), &sdk);
    // The plain reference must not be used once the object is gone, whereas this handle can still
    // be asked and then tests false.
    Engine::Ref<SdkManager> old = &sdk;
    SdkManager::Release();
    SdkManager& fresh = SdkManager::Instance();  // the old one waits for the end of the frame
    EXPECT_NE(&fresh, old.Get());
    Step();
    EXPECT_FALSE(old);
    EXPECT_EQ(&SdkManager::Instance(), &fresh);

    auto& holder = Engine::GameObject::Create("Authored");
    Placed& placed = holder.AddComponent<Placed>();
    EXPECT_EQ(&Placed::Instance(), &placed);  // adopted, no new object
    EXPECT_EQ(Engine::GameObject::Find("Kelo.Test.Placed"), nullptr);
    Placed::Release();
    Step();
    EXPECT_EQ(Placed::Instance().gameObject().Name(), "Kelo.Test.Placed");
    Placed::Release();
}

TEST_F(Registry, PlainSingletonReleaseAndDisposeHappenOnce) {
    Plain::disposals = 0;
    Plain& a = Plain::Instance();
    EXPECT_EQ(&Plain::Instance(), &a);
    a.Release();
    EXPECT_FALSE(Plain::HasInstance());
    auto b = Plain::InstancePtr();  // a holder keeps the object alive past the release
    b->Release();
    b->Release();  // already released: nothing
    // One disposal for a and one for b; the second release of b added none.
    EXPECT_EQ(Plain::disposals, 2);
    Plain& c = Plain::Instance();
    c.Dispose();
    c.Dispose();
    // Two direct calls to Dispose add a single disposal, from 2 to 3.
    EXPECT_EQ(Plain::disposals, 3);
    c.Release();  // disposed already: released without a second disposal
    EXPECT_EQ(Plain::disposals, 3);
}
