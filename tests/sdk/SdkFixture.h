#pragma once
// What the SDK tests share: a clean engine with a root object, the SDK simulator installed as
// the Java runtime from a script given as JSON text, and the SDK manager attached to the root.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/java/SdkSimulator.h"
#include "sdk/SdkManager.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace KeloTest {

class SdkTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the simulator; a script that does not parse fails the test.
    void Simulate(const std::string& json);
    // Init of the manager under the root object.
    Kelo::SdkManager& Attach();
    Kelo::SdkManager& Sdk() { return Kelo::SdkManager::Instance(); }
    // A callback that records each answer it gets into `into`.
    static Kelo::SdkManager::Callback Record(std::vector<std::string>& into) {
        return [&into](const std::string& p) { into.push_back(p); };
    }

    Engine::GameObject* root = nullptr;
    std::shared_ptr<Engine::Java::SdkSimulator> sim;
    LogCapture log{true};
};

}  // namespace KeloTest
