#pragma once
#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "root/App.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

// A clean engine and an empty registry; configuration values set directly.
class CoreTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Kelo::RuntimeRef::ResetAll();
        Kelo::App::RegisterBuiltInManagers();
        Kelo::VeskConfig::Instance().Config.clear();
    }
    void TearDown() override {
        Kelo::RuntimeRef::ResetAll();  // test doubles die with the test body
        EngineTest::TearDown();
        Kelo::RuntimeRef::ResetAll();
        Kelo::VeskConfig::Instance().Config.clear();
    }
    static void SetConfig(const std::string& key, Kelo::LuaValue value) {
        Kelo::VeskConfig::Instance().Config.insert_or_assign(key, Kelo::ConfigValue(value));
    }
};
