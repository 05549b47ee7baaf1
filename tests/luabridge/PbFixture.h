#pragma once
// Shared by the "pb" module tests: the descriptor sets and protoc encodings built at build time,
// and an interpreter with "pb" registered.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

namespace Engine::Lua::test {

inline std::string PbFixture(const std::string& name) {
    std::ifstream in(std::string(KELO_PB_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct PbEnvTest : ::testing::Test {
    // Loads the named descriptor sets, each must succeed.
    void Load(std::initializer_list<const char*> sets) {
        for (const char* set : sets) {
            env.Globals().Set("schema", PbFixture(set));
            auto r = env.DoString("return pb.load(schema)");
            ASSERT_EQ(r[0], LuaValue(true)) << set << ": " << (r.size() > 2 ? r[2].Describe() : "");
        }
    }
    void SetUp() override {
        env.RegisterModule("pb", OpenPb);
        env.DoString("pb = require('pb')");
    }
    std::string ErrorOf(std::string_view code) {
        try {
            env.DoString(code, "@pb");
        } catch (const LuaException& e) {
            return e.Message();
        }
        return "(no error)";
    }
    LuaEnv env;
};

}  // namespace Engine::Lua::test
