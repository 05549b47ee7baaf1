#pragma once
// The interpreter: one lua_State (Lua 5.3) with the standard libraries and every registered
// binder. Main thread only.
//
//   auto env = LuaEnv::Shared();
//   env->RegisterModule("rapidjson", &OpenRapidJson);
//   env->AddLoader([](std::string_view name) { return LoadScriptBytes(name); });
//   std::vector<LuaValue> r = env->DoString("return 1, 2.5", "chunk");   // throws LuaException
//   auto init = env->GetGlobal<LuaFunction>("Init");
#include <lua.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/lua/LuaTable.h"
#include "platform/lua/LuaValue.h"

namespace Engine::Lua {

class LuaEnv {
public:
    // Returns the script's bytes for a module name, or none when it has no such script.
    using Loader = std::function<std::optional<std::vector<std::byte>>(std::string_view name)>;

    // The process-wide interpreter, created on first request.
    static std::shared_ptr<LuaEnv> Shared();
    // The shared interpreter if there is one; never creates.
    static std::shared_ptr<LuaEnv> SharedIfAny();
    // Forgets the shared interpreter (not disposed: whoever still holds it keeps it).
    static void ResetShared();

    LuaEnv();
    ~LuaEnv();
    LuaEnv(const LuaEnv&) = delete;
    LuaEnv& operator=(const LuaEnv&) = delete;

    // The raw state for the bridge's native layer; null once disposed.
    lua_State* State() const { return _L; }
    bool Disposed() const { return _L == nullptr; }

    // Runs a chunk (text; a UTF-8 byte-order mark is skipped) under a traceback handler and
    // returns all its results. Throws LuaException with the Lua message and traceback.
    std::vector<LuaValue> DoString(std::string_view chunk, std::string_view chunkName = "chunk");
    std::vector<LuaValue> DoString(std::span<const std::byte> chunk, std::string_view chunkName = "chunk");
    // Precompiled chunks are refused unless allowed (they are not verified by Lua).
    void AllowBinaryChunks(bool allow);

    // `require` tries loaders after the preloaded (built-in) modules and before the file
    // searchers, in the order they were added. The chunk is named "@" + module name.
    void AddLoader(Loader loader);
    // A built-in module obtained with require(name) (package.preload).
    void RegisterModule(std::string_view name, lua_CFunction opener);

    LuaTable Globals() const { return _globals; }
    template <class T> std::optional<T> GetGlobal(std::string_view name) const { return _globals.Find<T>(name); }
    template <class T> bool TryGetGlobal(std::string_view name, T& out) const { return _globals.TryGet<T>(name, out); }
    template <class T> void SetGlobal(std::string_view name, const T& value) const { _globals.Set(name, value); }
    LuaTable NewTable() const;

    // Per-frame step: one incremental collection step of `SetGcStep` kilobytes (0: Lua's basic step).
    void Tick();
    void SetGcStep(int kilobytes) { _gcStepKb = kilobytes; }
    void FullGc();
    size_t MemoryBytes() const;

    // Lua functions the host still holds as delegates or std::function.
    int CallbackCount() const { return _cell ? _cell->liveCallbacks : 0; }
    // Closes the interpreter; every reference turns inert. Throws LuaInvalidOperation while the
    // host still holds Lua callbacks (they would call into a closed state). Idempotent. Asked
    // while Lua runs (from a binding the script called), the state closes once the outermost
    // call into Lua has returned; Disposed() is true at once.
    void Dispose();

    // Runs one more binder on this interpreter.
    void Bind(const std::function<void(lua_State*)>& binder);

private:
    lua_State* Require() const;
    std::vector<LuaValue> Run(const char* data, size_t size, std::string_view chunkName);
    void RunProtected(lua_CFunction fn, int arg);
    void Close();

    lua_State* _L = nullptr;
    std::shared_ptr<detail::EnvCell> _cell;
    LuaTable _globals;
    int _loaderCount = 0;
    int _gcStepKb = 0;
};

// Runs a text chunk on `L` (any thread of an interpreter) with `args` as its `...`, under the
// same traceback handler as DoString, and returns all its results. Throws LuaException.
std::vector<LuaValue> RunChunk(lua_State* L, std::string_view chunk, std::string_view chunkName,
                               std::span<const LuaValue> args = {});
// The same for bytecode the host made itself at build time with the interpreter it links (never
// for outside input: bytecode is not checked when it loads).
std::vector<LuaValue> RunCompiledChunk(lua_State* L, std::span<const unsigned char> code, std::string_view chunkName,
                                       std::span<const LuaValue> args = {});

}  // namespace Engine::Lua
