/*
 * Starts each test without a Java runtime and with a root object that survives scene loads. A test
 * that needs answers installs the simulator before attaching the manager; teardown frees the
 * manager while the runtime is still there.
 */
#include "tests/sdk/SdkFixture.h"

#include "platform/java/Java.h"
#include "sdk/AndroidSdkProxy.h"

namespace KeloTest {

void SdkTest::SetUp() {
    EngineTest::SetUp();
    Engine::Java::SetRuntime(nullptr);
    root = &Engine::GameObject::Create("AppRoot");
    Engine::DontDestroyOnLoad(*root);
}

void SdkTest::TearDown() {
    if (Kelo::SdkManager::HasInstance()) {
        Sdk().Free();
        Kelo::SdkManager::Release();
    }
    Engine::Java::SetRuntime(nullptr);
    sim.reset();
    EngineTest::TearDown();
}

void SdkTest::Simulate(const std::string& json) {
    auto script = Engine::Java::SdkSimulator::ParseScript(json, "test script");
    // ASSERT leaves only Simulate, with no runtime installed by it.
    ASSERT_TRUE(script) << script.Error();
    sim = std::make_shared<Engine::Java::SdkSimulator>(std::move(*script), Kelo::AndroidSdkProxy::HelperClassName());
    Engine::Java::SetRuntime(sim);
}

Kelo::SdkManager& SdkTest::Attach() {
    Kelo::SdkManager& m = Sdk();
    m.Init(*root);
    return m;
}

}  // namespace KeloTest
