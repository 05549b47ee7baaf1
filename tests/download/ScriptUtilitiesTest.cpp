// Kelo.Utilities.GetFileSize and both WriteAsync forms as scripts call them, on the real interpreter.
#include <gtest/gtest.h>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "tests/download/DownloadFixture.h"
#include "tests/support/LogCapture.h"

using namespace KeloTest;

namespace {

// Each test gets its own interpreter on top of the download fixture, with the host bindings
// registered before the interpreter is prepared.
class ScriptUtilities : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        Kelo::RegisterHostBindings();
        lua = std::make_shared<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*lua);
    }
    void TearDown() override {
        // The interpreter goes first, while what the base fixture set up still stands.
        lua.reset();
        DownloadTest::TearDown();
    }
    std::shared_ptr<Engine::Lua::LuaEnv> lua;
};

TEST_F(ScriptUtilities, SizeTextAndBothWritersReachTheScriptOnTheMainThread) {
    lua->SetGlobal("dir", persistent->str());
    // The third argument tells the two WriteAsync forms apart: a string means text with an
    // encoding, a function means raw bytes. The C++ raw string leaves \0\1\2 for Lua to turn into
    // three bytes.
    lua->DoString(R"(
        size = Kelo.Utilities.GetFileSize(1536) .. "|" .. Kelo.Utilities.GetFileSize(-1)
        events = {}
        Kelo.Utilities.WriteAsync(dir .. "/t/a.txt", "hello", "utf-8",
            function() events[#events + 1] = "text done" end,
            function(e) events[#events + 1] = "text error " .. e end)
        Kelo.Utilities.WriteAsync(dir .. "/b.bin", "\0\1\2",
            function() events[#events + 1] = "bytes done" end,
            function(f, e) events[#events + 1] = "bytes error " .. f .. " " .. e end)
        Kelo.Utilities.WriteAsync(dir .. "/c.bin", "x", function() error("callback fails") end, nil)
        count = #events
    )");
    // 1536 / 1024 gives 1.50 KB, while a negative size gives a bare 0 without a unit.
    EXPECT_EQ(lua->GetGlobal<std::string>("size"), "1.50 KB|0");
    EXPECT_EQ(lua->GetGlobal<int64_t>("count"), int64_t{0});  // nothing inside the calls
    LogCapture capture;
    // The callback for c.bin raises instead of adding an event, so the count stops at 2 and its
    // end shows only as a logged error.
    ASSERT_TRUE(UntilReal([&] {
        auto n = lua->DoString("return #events").at(0).ToInteger();
        return std::filesystem::exists(Saved("c.bin")) && n == 2 && !capture.Errors().empty();
    }));
    // Sorted, because the two writes may finish in either order.
    auto events = lua->DoString("table.sort(events) return table.concat(events, ';')").at(0);
    ASSERT_TRUE(events.ToString());
    EXPECT_EQ(*events.ToString(), "bytes done;text done");
    EXPECT_EQ(ReadAll(Saved("t/a.txt")), "hello");
    // The length is explicit because the first byte is zero and would end a C string at once.
    EXPECT_EQ(ReadAll(Saved("b.bin")), std::string("\0\1\2", 3));
    ASSERT_EQ(capture.Errors().size(), 1u);
    EXPECT_NE(capture.Errors()[0].find("callback fails"), std::string::npos);  // logged, the frame goes on
}

}  // namespace
