// The interpreter: running chunks, errors with tracebacks, loaders, modules, globals, the
// per-frame step and disposal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;
using namespace Engine::Lua;

namespace {

// Copies the text without a terminating zero; the vector's size alone marks the end.
std::vector<std::byte> Bytes(std::string_view s) {
    auto* p = reinterpret_cast<const std::byte*>(s.data());
    return std::vector<std::byte>(p, p + s.size());
}

// Returns the exception by value so that its parts can be checked afterwards. Code that raises
// nothing gives a "(no error)" message with an empty traceback, which makes the caller's
// comparison fail.
LuaException ErrorOf(LuaEnv& env, std::string_view code, std::string_view name = "chunk") {
    try {
        env.DoString(code, name);
    } catch (const LuaException& e) {
        return e;
    }
    return LuaException("(no error)", "");
}

TEST(LuaEnv, ChunkResultsKeepIntegersAndFloatsApart) {
    LuaEnv env;
    // In Lua ^ and / give floats even for integer operands, while // on two integers stays an
    // integer. So 2^53 is a float, 7 // 2 is 3 and 7 / 2 is 3.5.
    auto r = env.DoString("return 1, 1.0, 2^53, 7 // 2, 7 / 2, 'x', true, nil, {}, print", "chunk");
    ASSERT_EQ(r.size(), 10u);
    EXPECT_TRUE(r[0].IsInteger());
    EXPECT_EQ(r[0], LuaValue(1));
    EXPECT_TRUE(r[1].IsFloat());
    EXPECT_EQ(r[1], LuaValue(1.0));
    // LuaValue equality looks at the number kind as well, so 1 and 1.0 differ here although Lua's
    // own == calls them equal.
    EXPECT_NE(r[0], r[1]);
    EXPECT_TRUE(r[2].IsFloat());
    EXPECT_EQ(r[3], LuaValue(3));
    EXPECT_EQ(r[4], LuaValue(3.5));
    EXPECT_EQ(r[5], LuaValue("x"));
    EXPECT_EQ(r[6], LuaValue(true));
    EXPECT_TRUE(r[7].IsNil());
    EXPECT_EQ(r[8].Type(), LuaTypes::Table);
    EXPECT_EQ(r[9].Type(), LuaTypes::Function);
    auto bytes = Bytes("\xEF\xBB\xBFreturn ...");  // BOM skipped; no arguments
    EXPECT_TRUE(env.DoString(bytes, "b").empty());
}

TEST(LuaEnv, RuntimeErrorCarriesMessageAndTraceback) {
    LuaEnv env;
    LuaException e = ErrorOf(env, "function inner() error('boom') end\nfunction outer() inner() end\nouter()", "@main.lua");
    EXPECT_EQ(e.Message(), "main.lua:1: boom");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // traceback begins with that line.
    EXPECT_EQ(e.Traceback().rfind("stack traceback:", 0), 0u) << e.Traceback();
    EXPECT_NE(e.Traceback().find("main.lua:1: in function 'inner'"), std::string::npos) << e.Traceback();
    EXPECT_NE(e.Traceback().find("main.lua:2: in function 'outer'"), std::string::npos) << e.Traceback();
    EXPECT_EQ(e.FullText(), e.Message() + "\n" + e.Traceback());
}

TEST(LuaEnv, ErrorKinds) {
    LuaEnv env;
    struct Case { const char* code; const char* message; bool traceback; };
    // The syntax error has no traceback because nothing was running yet. Error values that are not
    // strings still need a message: a plain table is described by its type, a __tostring
    // metamethod is used when there is one, and 42 becomes its text.
    const Case cases[] = {
        {"return +", "[string \"c\"]:1: unexpected symbol near '+'", false},
        {"error({code = 1})", "(error object is a table value)", true},
        {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom", true},
        {"error(42)", "42", true},
        {"local t = nil; return t.x", "[string \"c\"]:1: attempt to index a nil value (local 't')", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The chunk name has no leading @, so Lua quotes it as [string "c"] instead of showing it
        // like a file name.
        LuaException e = ErrorOf(env, c.code, "c");
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(!e.Traceback().empty(), c.traceback);
    }
    // A failure leaves the interpreter usable and its stack balanced.
    int top = lua_gettop(env.State());
    EXPECT_EQ(env.DoString("return 5")[0], LuaValue(5));
    EXPECT_EQ(lua_gettop(env.State()), top);
}

TEST(LuaEnv, BinaryChunksAreRefusedUnlessAllowed) {
    LuaEnv env;
    std::string code = "return 7";
    // Compiles the code without running it and leaves the function on the stack, where lua_dump
    // reads it. The lua_pop after the dump removes it again.
    luaL_loadstring(env.State(), code.c_str());
    std::string binary;
    // lua_dump may hand over the bytecode in several pieces, so the writer appends them. It passes
    // the length because bytecode can contain zero bytes, and returns 0 to ask for more.
    lua_dump(env.State(), [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
    }, &binary, 0);
    lua_pop(env.State(), 1);
    EXPECT_NE(ErrorOf(env, binary, "bin").Message().find("attempt to load a binary chunk"), std::string::npos);
    env.AllowBinaryChunks(true);
    // The same bytes that were just refused now run, so the refusal came from the switch and not
    // from a damaged dump.
    EXPECT_EQ(env.DoString(binary, "bin")[0], LuaValue(7));
}

// Scripts reach the interpreter's loaders too: string.dump makes bytecode from inside Lua.
TEST(LuaEnv, ScriptsCannotLoadBytecodeByAnyPath) {
    LuaEnv env;
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("kelo-bytecode-" + std::to_string(getpid()));
    {
        auto dumped = env.DoString("return string.dump(function() return 7 end)");
        ASSERT_TRUE(dumped.at(0).IsString());
        // Binary mode writes the bytes unchanged, and the temporary stream closes the file at the
        // end of this statement, before any script opens it.
        std::ofstream(file, std::ios::binary) << *dumped[0].ToString();
    }
    env.Globals().Set("BYTECODE_FILE", file.string());
    struct Case {
        const char* what;
        const char* code;  // returns the load's error text
    };
    // Some cases ask for mode 'b' or 'bt' outright, yet the expected message says the mode is 't':
    // what a script asks for must not widen what the host allows.
    const Case cases[] = {
        {"load of a dumped function", "local f, e = load(string.dump(function() return 7 end)) return e"},
        {"load with mode b", "local f, e = load(string.dump(function() return 7 end), 'x', 'b') return e"},
        {"load with mode bt and an env", "local f, e = load(string.dump(function() return 7 end), 'x', 'bt', {}) return e"},
        {"load from a reader function",
         "local s = string.dump(function() return 7 end) local done = false "
         "local f, e = load(function() if done then return nil end done = true return s end, 'r', 'bt') return e"},
        {"loadfile of a bytecode file", "local f, e = loadfile(BYTECODE_FILE, 'b') return e"},
        {"dofile of a bytecode file", "local ok, e = pcall(dofile, BYTECODE_FILE) return e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = env.DoString(c.code);
        ASSERT_EQ(result.size(), 1u);
        const std::string* text = result[0].ToString();
        // A load that succeeds leaves e nil, which has no text, so a null pointer here means the
        // bytecode was accepted.
        ASSERT_NE(text, nullptr) << "the bytecode ran";
        EXPECT_NE(text->find("attempt to load a binary chunk (mode is 't')"), std::string::npos) << *text;
    }
    // text chunks still load through every path, with their env
    EXPECT_EQ(env.DoString("return load('return x', 'c', 'b', {x = 3})()")[0], LuaValue(3));
    env.AllowBinaryChunks(true);
    // Once the host allows binary chunks, the script's own load accepts them too.
    EXPECT_EQ(env.DoString("return load(string.dump(function() return 7 end))()")[0], LuaValue(7));
    std::filesystem::remove(file);
}

TEST(LuaEnv, LoadersRunAfterPreloadInTheOrderAdded) {
    LuaEnv env;
    // Both loaders log what they are asked for, so the order and the stopping point can be
    // checked. They hold the vector by reference, which works as long as no require runs after
    // this test.
    std::vector<std::string> asked;
    env.RegisterModule("builtin", [](lua_State* L) {
        lua_pushliteral(L, "preloaded");
        // As with any Lua C function, the return value is the number of results left on the stack,
        // here the one string.
        return 1;
    });
    env.AddLoader([&](std::string_view name) -> std::optional<std::vector<std::byte>> {
        asked.push_back("first:" + std::string(name));
        if (name == "a") return Bytes("return 'a from first'");
        return std::nullopt;
    });
    env.AddLoader([&](std::string_view name) -> std::optional<std::vector<std::byte>> {
        asked.push_back("second:" + std::string(name));
        if (name == "a" || name == "b") return Bytes("return '" + std::string(name) + " from second', ...");
        if (name == "broken") return Bytes("return +");
        return std::nullopt;
    });
    auto r = env.DoString("return require('builtin'), require('a'), require('b')");
    EXPECT_EQ(r[0], LuaValue("preloaded"));
    EXPECT_EQ(r[1], LuaValue("a from first"));
    EXPECT_EQ(r[2], LuaValue("b from second"));
    // "builtin" is missing from the log because preloaded modules are found before the loaders are
    // asked. "a" stops at the first loader, and "b" falls through to the second. This is compared
    // before the failing requires below add more entries.
    EXPECT_EQ(asked, (std::vector<std::string>{"first:a", "first:b", "second:b"}));

    std::string missing = ErrorOf(env, "require('nope.mod')").Message();
    EXPECT_NE(missing.find("module 'nope.mod' not found"), std::string::npos) << missing;
    EXPECT_NE(missing.find("no script 'nope.mod' from the host loader"), std::string::npos) << missing;
    std::string broken = ErrorOf(env, "require('broken')").Message();
    // A loader that returns bad source counts as having found the module, so the syntax error is
    // reported instead of "not found". The module name serves as the chunk name.
    EXPECT_NE(broken.find("error loading module 'broken':\n\tbroken:1: unexpected symbol"), std::string::npos) << broken;
}

TEST(LuaEnv, RequireNeverReachesLooseFilesOrNativeLibraries) {
    KeloTest::TempDir dir;
    { std::ofstream(dir / "loose.lua") << "return 'from disk'"; }
    LuaEnv env;
    // With stock Lua this pattern would find loose.lua, so the failure below shows that
    // package.path is not consulted.
    env.DoString("package.path = '" + dir.str() + "/?.lua'");  // even a script that points it at a folder
    std::string missing = ErrorOf(env, "require('loose')").Message();
    EXPECT_NE(missing.find("module 'loose' not found"), std::string::npos) << missing;
    // loadlib is nil, so a script cannot open a native library through the package table either.
    EXPECT_EQ(env.DoString("return package.loadlib")[0], LuaValue());
}

TEST(LuaEnv, LoaderExceptionBecomesRequireError) {
    LuaEnv env;
    // A throwing loader differs from one that returns nullopt: the search ends with its message
    // instead of going on to "not found".
    env.AddLoader([](std::string_view) -> std::optional<std::vector<std::byte>> { throw std::runtime_error("bundle gone"); });
    EXPECT_EQ(ErrorOf(env, "require('x')", "@c").Message(), "error loading module 'x': bundle gone");
}

// A global that is missing or does not fit the requested type comes back as nullopt rather than as
// an exception.
TEST(LuaEnv, GlobalsReadAndWrittenAsHostTypes) {
    LuaEnv env;
    env.DoString("count = 3 ratio = 0.5 name = 'kelo' Main = { Init = function() return 'ok' end }");
    EXPECT_EQ(env.GetGlobal<int>("count"), 3);
    EXPECT_EQ(env.GetGlobal<double>("ratio"), 0.5);
    EXPECT_EQ(env.GetGlobal<std::string>("name"), "kelo");
    EXPECT_EQ(env.GetGlobal<int>("ratio"), std::nullopt);       // 0.5 has no integer value
    EXPECT_EQ(env.GetGlobal<std::string>("count"), std::nullopt);  // numbers are not texts here
    EXPECT_EQ(env.GetGlobal<int>("missing"), std::nullopt);
    auto main = env.GetGlobal<LuaTable>("Main");
    ASSERT_TRUE(main);
    auto init = main->Get<LuaFunction>("Init");
    // Looks up the function in a table and calls it with no arguments, converting the single
    // result to the requested type.
    EXPECT_EQ(init.Invoke<std::string>(), "ok");
    env.SetGlobal("fromHost", std::vector<int>{4, 5});
    // The vector arrives as a Lua sequence counted from 1, so fromHost[2] is its second element,
    // 5.
    EXPECT_EQ(env.DoString("return #fromHost, fromHost[2]")[1], LuaValue(5));
}

TEST(LuaEnv, StrictGlobalsRaiseInsteadOfCrashing) {
    LuaEnv env;
    // Scripts may install such a guard, which makes a mere read of an unknown global raise.
    // GetGlobal therefore needs a protected read, or the error would end in Lua's panic handler.
    env.DoString("setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k, 2) end})");
    try {
        env.GetGlobal<int>("ghost");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(e.Message().find("undeclared ghost"), std::string::npos) << e.Message();
    }
}

TEST(LuaEnv, SharedInterpreterIsCreatedOnceUntilReset) {
    // The shared interpreter belongs to the whole process, so one left by an earlier test has to
    // be forgotten first. SharedIfAny looks without creating one.
    LuaEnv::ResetShared();
    EXPECT_EQ(LuaEnv::SharedIfAny(), nullptr);
    auto a = LuaEnv::Shared();
    EXPECT_EQ(LuaEnv::Shared(), a);
    LuaEnv::ResetShared();
    auto b = LuaEnv::Shared();
    // The first interpreter is still alive, as the check below needs, so the new one cannot have
    // the same address by chance.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->Disposed());  // reset only forgets it
    LuaEnv::ResetShared();
}

TEST(LuaEnv, TickStepsAndFullGcCollects) {
    LuaEnv env;
    // The empty table is referenced only through a weak value, so a full collection must clear the
    // entry and the length falls to 0.
    env.DoString("weak = setmetatable({}, {__mode = 'v'}) weak[1] = {} ");
    env.Tick();
    env.FullGc();
    EXPECT_EQ(env.DoString("return #weak")[0], LuaValue(0));
    // A finalizer that raises is reported, not allowed to reach the panic handler.
    env.DoString("setmetatable({}, {__gc = function() error('gc boom') end})");
    try {
        env.FullGc();
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(e.Message().find("gc boom"), std::string::npos) << e.Message();
    }
    EXPECT_GT(env.MemoryBytes(), 0u);
}

TEST(LuaEnv, DisposeIsRefusedWhileTheHostHoldsCallbacks) {
    LuaEnv env;
    env.DoString("function onTick(n) ticks = (ticks or 0) + n end t = {1, 2}");
    auto cb = env.GetGlobal<Delegate<void(int)>>("onTick");
    ASSERT_TRUE(cb);
    // A second delegate for the same function shares the first one's handle, yet both must be
    // dropped before disposal is allowed, as the steps below show.
    auto again = env.GetGlobal<Delegate<void(int)>>("onTick");
    EXPECT_EQ(env.CallbackCount(), 1);  // one handle per Lua function
    (*cb)(2);
    EXPECT_EQ(env.GetGlobal<int>("ticks"), 2);
    // Unlike a delegate, a held LuaTable does not stop Dispose; it just becomes invalid
    // afterwards.
    auto table = *env.GetGlobal<LuaTable>("t");
    EXPECT_THROW(env.Dispose(), LuaInvalidOperation);
    // A refused Dispose must leave the interpreter open, so that the host can release its
    // callbacks and try again.
    EXPECT_FALSE(env.Disposed());
    cb.reset();
    EXPECT_THROW(env.Dispose(), LuaInvalidOperation);
    again.reset();
    EXPECT_EQ(env.CallbackCount(), 0);
    env.Dispose();
    EXPECT_TRUE(env.Disposed());
    // Whatever outlived the interpreter is inert.
    EXPECT_FALSE(table.Valid());
    // Reads on an invalid table give empty results, whereas running code on a disposed interpreter
    // throws.
    EXPECT_EQ(table.Find<int>(1), std::nullopt);
    EXPECT_EQ(table.Length(), 0);
    EXPECT_THROW(env.DoString("return 1"), LuaInvalidOperation);
    env.Dispose();  // again: nothing
}

TEST(LuaEnv, DelegatesOutlivingTheInterpreterDoNothing) {
    // Declared outside the inner block so that both are still held when the interpreter is
    // destroyed at its end.
    Delegate<void(int)> cb;
    std::function<int()> fn;
    {
        LuaEnv env;
        env.DoString("function f() return 1 end function g() end");
        cb = *env.GetGlobal<Delegate<void(int)>>("g");
        fn = *env.GetGlobal<std::function<int()>>("f");
        EXPECT_EQ(fn(), 1);
    }  // destroyed without Dispose: the state closes anyway
    cb(1);
    // With the state gone the call returns a default int, 0, instead of the 1 it gave before, and
    // does not throw.
    EXPECT_EQ(fn(), 0);
}

// What closes the interpreter from inside a running chunk: the close waits until the outermost
// call into Lua has returned, so the rest of the chunk runs on an open state.
struct Closer {
    std::unique_ptr<LuaEnv> env;
    bool destroy = false;  // drop the interpreter object instead of disposing it
};

// Finds its Closer through the light userdata stored as the closure's first upvalue. That is a
// bare pointer, so the Closer has to outlive the calls to close().
int CloseFromLua(lua_State* L) {
    auto* closer = static_cast<Closer*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (closer->destroy) closer->env.reset();
    else closer->env->Dispose();
    return 0;
}

TEST(LuaEnv, ClosingFromRunningLuaWaitsForTheOutermostCall) {
    // The interpreter can be entered in several ways, and the close has to be put off in all of
    // those listed. In "nested" a Lua function calls the one that closes, so returning from the
    // inner function must not be enough.
    struct Case {
        const char* name;
        bool destroy;
        const char* entry;  // "chunk", "function", "delegate", "nested"
    };
    const Case cases[] = {
        {"dispose from a chunk", false, "chunk"},
        {"destroy from a chunk", true, "chunk"},
        {"dispose from a called function", false, "function"},
        {"destroy from a delegate", true, "delegate"},
        {"dispose from a nested call", false, "nested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Closer closer{std::make_unique<LuaEnv>(), c.destroy};
        // Used only for setup. After close() has run and the outermost call has ended, this
        // pointer must not be touched.
        lua_State* L = closer.env->State();
        lua_pushlightuserdata(L, &closer);
        lua_pushcclosure(L, CloseFromLua, 1);
        lua_setglobal(L, "close");
        // work() closes first, then creates 2000 tables and forces a full collection, so a state
        // closed too early would be hit by heavy use. It returns #t, which must be 2000.
        closer.env->DoString(R"(
            function work()
                close()
                local t = {}
                for i = 1, 2000 do t[i] = {tostring(i)} end
                collectgarbage()
                return #t
            end
            function outer(f) return f() end
        )");
        std::vector<LuaValue> results;
        std::string entry = c.entry;
        if (entry == "chunk") {
            // In the destroy case close() deletes the LuaEnv this very DoString was called on, so
            // the results have to be gathered without relying on that object.
            results = closer.env->DoString("return work()");
        } else if (entry == "function") {
            auto fn = *closer.env->GetGlobal<LuaFunction>("work");
            results = fn.Call({});
            // The put-off close has taken place by the time Call returns, so the handle used for
            // the call is already invalid.
            EXPECT_FALSE(fn.Valid());
        } else if (entry == "delegate") {
            auto fn = *closer.env->GetGlobal<std::function<int()>>("work");
            results.emplace_back(fn());
        } else {
            auto outer = *closer.env->GetGlobal<LuaFunction>("outer");
            auto work = *closer.env->GetGlobal<LuaFunction>("work");
            results = outer.Call({LuaValue(work)});
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].ToInteger(), 2000);
        // After a destroy the pointer is null and there is nothing left to ask; after a dispose
        // the object remains and must refuse further code.
        if (closer.env) {
            EXPECT_TRUE(closer.env->Disposed());
            EXPECT_THROW(closer.env->DoString("return 1"), LuaInvalidOperation);
        }
    }
}

}  // namespace
