#pragma once
// A clean engine and an empty scheduler per test; time moves only when the test steps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Time.h"
#include "platform/tween/Tweens.h"
#include "tests/support/EngineFixture.h"

namespace KeloTest {

class TweenTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Engine::Tweening::Tweens::Clear();
        // steps of up to a second are taken whole (the engine caps a frame's delta otherwise)
        _maxDelta = Engine::Time::maximumDeltaTime();
        Engine::Time::SetMaximumDeltaTime(1.0);
    }
    void TearDown() override {
        Engine::Tweening::Tweens::Clear();
        Engine::Time::SetMaximumDeltaTime(_maxDelta);
        EngineTest::TearDown();
    }
    std::vector<std::string> events;

private:
    double _maxDelta = 0;
};

}  // namespace KeloTest
