/*
 * Builds a Lua interpreter with limits on how scripts may load code, runs chunks on it and closes
 * it. The constructor opens the standard libraries, narrows require and the load functions, then
 * applies the binders. A chunk runs above a traceback handler: its results are read from the slots
 * over that handler, and a load or run failure becomes a C++ exception. Host loaders join
 * package.searchers as closures, so require reaches them through Searcher and RunLoader. A null _L
 * marks the environment as disposed, while _cell is shared with the references, which can outlive
 * it.
 */
#include "platform/lua/LuaEnv.h"

#include <new>
#include <string>

#include "platform/engine/Debug.h"
#include "platform/lua/binding/LuaBindings.h"

namespace Engine::Lua {
namespace {
std::shared_ptr<LuaEnv>& SharedSlot() {
    static std::shared_ptr<LuaEnv> env;
    return env;
}

// lua_tostring gives null for an error value that is neither a string nor a number, and a
// std::string must not be built from null, hence the placeholder.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    Debug::LogError(std::string("[LuaEnv] unprotected Lua error: ") + (msg ? msg : "(no message)"));
    return 0;  // Lua aborts
}

// Runs as a Lua C function so that RunProtected can put it under lua_pcall; argument 1 is the step
// size in kilobytes.
int GcStep(lua_State* L) {
    lua_gc(L, LUA_GCSTEP, static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

int GcCollect(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

struct LoaderNative final : detail::Native {
    LuaEnv::Loader fn;
};

// Returns 2 with the compiled chunk and the name pushed, 1 with a "not found" text pushed, or -1
// with the error set. It reports failure by number instead of raising, because a raise may jump
// past the destructors of the strings and bytes held here.
int RunLoader(lua_State* L, const LoaderNative& loader, std::string_view name) {
    std::optional<std::vector<std::byte>> bytes;
    try {
        bytes = loader.fn(name);
    } catch (const std::exception& e) {
        detail::SetError(L, "error loading module '" + std::string(name) + "': " + e.what());
        return -1;
    }
    if (!bytes) {
        // A string result tells require to try the next searcher and to add this text to its final
        // message, so a script the host lacks is not an error yet.
        lua_pushfstring(L, "\n\tno script '%s' from the host loader", std::string(name).c_str());
        return 1;
    }
    std::string chunkName = "@" + std::string(name);
    const char* mode = detail::StateData::Of(L).allowBinaryChunks ? "bt" : "t";
    int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), chunkName.c_str(), mode);
    if (status != LUA_OK) {
        // The new message is put together before the pop, as Lua's text is only sure to exist
        // while it is on the stack.
        detail::SetError(L, "error loading module '" + std::string(name) + "':\n\t" +
                                (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        lua_pop(L, 1);
        return -1;
    }
    // The compiled chunk lies just below. require hands this second result on to the chunk, which
    // therefore gets the module name twice in its `...`.
    lua_pushlstring(L, name.data(), name.size());
    return 2;
}

int Searcher(lua_State* L) {
    size_t n = 0;
    const char* name = luaL_checklstring(L, 1, &n);
    // AddLoader stored the host's loader as upvalue 1 of this closure.
    const auto* loader = static_cast<const LoaderNative*>(detail::ToNative(L, lua_upvalueindex(1)));
    int r = RunLoader(L, *loader, std::string_view(name, n));
    return r < 0 ? detail::RaiseError(L) : r;
}
}  // namespace

namespace {
// Scripts come from content whose files are checked against the version file; require must never
// reach past that to loose .lua files or native libraries on the device, so only the preload
// searcher stays (the host's loaders go after it).
void CloseFileSearchers(lua_State* L) {
    if (lua_getglobal(L, "package") == LUA_TTABLE) {
        if (lua_getfield(L, -1, "searchers") == LUA_TTABLE) {
            // Clears from the end down so that the list never has a hole: with four searchers,
            // slots 4, 3 and 2 go and slot 1, the preload searcher, stays.
            for (lua_Integer i = static_cast<lua_Integer>(lua_rawlen(L, -1)); i > 1; --i) {
                lua_pushnil(L);
                lua_rawseti(L, -2, i);
            }
        }
        // lua_getfield pushes a value whatever its type, so the pop is outside the inner test; it
        // puts package back on top for the writes below.
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setfield(L, -2, "loadlib");
        lua_pushstring(L, "");
        lua_setfield(L, -2, "path");
        lua_pushstring(L, "");
        lua_setfield(L, -2, "cpath");
    }
    lua_pop(L, 1);
}
}  // namespace

namespace {
// The base library's load, loadfile and dofile take binary chunks unless told otherwise, and a
// script can make one with string.dump. Bytecode is never checked by the interpreter, so every
// chunk a script loads is text unless the host allowed binary chunks; a mode argument cannot
// widen that. Each wrapper keeps the original function as its upvalue.
const char* ChunkMode(lua_State* L, int modeArg) {
    if (detail::StateData::Of(L).allowBinaryChunks) return luaL_optstring(L, modeArg, "bt");
    return "t";
}

// Calls the wrapped function (upvalue 1) with its mode argument, at `modeArg`, replaced.
int CallWithTextMode(lua_State* L, int modeArg) {
    const int args = lua_gettop(L);
    const char* mode = ChunkMode(L, modeArg);
    // Pads a short call: load(s) has one argument, so slots 2 and 3 become nil and slot 3 then
    // takes the mode. A longer call is left alone, and a missing env is not filled in, because
    // load treats a nil env differently from none.
    if (args < modeArg) lua_settop(L, modeArg);
    lua_pushstring(L, mode);
    lua_replace(L, modeArg);
    lua_pushvalue(L, lua_upvalueindex(1));
    // With the function moved below its arguments, lua_call consumes the whole stack, and what
    // remains afterwards is exactly the results.
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// load(chunk [, chunkname [, mode [, env]]])
int TextOnlyLoad(lua_State* L) { return CallWithTextMode(L, 3); }

// loadfile([filename [, mode [, env]]])
int TextOnlyLoadFile(lua_State* L) { return CallWithTextMode(L, 2); }

// dofile([filename])
int TextOnlyDoFile(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    // Leaves the file name, or nil, in slot 1 and drops extra arguments, so slot 2 cannot pass for
    // a mode. The results later start at slot 2, which is why the return value subtracts one.
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, ChunkMode(L, 2)) != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

void CloseBinaryChunkLoads(lua_State* L) {
    const std::pair<const char*, lua_CFunction> wrappers[] = {
        {"load", &TextOnlyLoad}, {"loadstring", &TextOnlyLoad}, {"loadfile", &TextOnlyLoadFile}, {"dofile", &TextOnlyDoFile}};
    for (const auto& [name, wrapper] : wrappers) {
        // A name this Lua build does not define is skipped, as loadstring is when 5.3 is built
        // without its compatibility functions.
        if (lua_getglobal(L, name) != LUA_TFUNCTION) {
            lua_pop(L, 1);
            continue;
        }
        // Takes the original function off the stack and makes it upvalue 1, where CallWithTextMode
        // looks for it.
        lua_pushcclosure(L, wrapper, 1);
        lua_setglobal(L, name);
    }
}
}  // namespace

std::shared_ptr<LuaEnv> LuaEnv::Shared() {
    auto& slot = SharedSlot();
    // If the constructor throws, the slot stays empty and the next request tries again.
    if (!slot) slot = std::make_shared<LuaEnv>();
    return slot;
}

std::shared_ptr<LuaEnv> LuaEnv::SharedIfAny() { return SharedSlot(); }
// Drops just the slot's own reference; the next Shared() call creates a new interpreter.
void LuaEnv::ResetShared() { SharedSlot().reset(); }

LuaEnv::LuaEnv() {
    _L = luaL_newstate();
    if (!_L) throw std::bad_alloc();
    lua_atpanic(_L, Panic);
    luaL_openlibs(_L);
    // Both closing steps edit tables and globals that luaL_openlibs creates, so they must follow
    // it; the binders come after both.
    CloseFileSearchers(_L);
    CloseBinaryChunkLoads(_L);
    _cell = detail::StateData::Of(_L).cell;
    lua_pushglobaltable(_L);
    _globals = LuaTable::FromStack(_L, -1);
    lua_pop(_L, 1);
    try {
        LuaBindings::ApplyAll(_L);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the state has to
        // be closed here.
        Close();
        throw;
    }
}

LuaEnv::~LuaEnv() { Close(); }

lua_State* LuaEnv::Require() const {
    if (!_L) throw LuaInvalidOperation("the Lua environment is disposed");
    return _L;
}

// The flag is kept with the state and read at each load, so a change applies from the next chunk
// on, for the host's loads and the script's alike.
void LuaEnv::AllowBinaryChunks(bool allow) { detail::StateData::Of(Require()).allowBinaryChunks = allow; }

std::vector<LuaValue> LuaEnv::DoString(std::string_view chunk, std::string_view chunkName) {
    // luaL_loadbufferx, unlike luaL_loadfilex, does not skip a byte-order mark and would report a
    // syntax error.
    if (chunk.starts_with("\xEF\xBB\xBF")) chunk.remove_prefix(3);
    return Run(chunk.data(), chunk.size(), chunkName);
}

std::vector<LuaValue> LuaEnv::DoString(std::span<const std::byte> chunk, std::string_view chunkName) {
    return DoString(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), chunkName);
}

std::vector<LuaValue> LuaEnv::Run(const char* data, size_t size, std::string_view chunkName) {
    lua_State* L = Require();
    detail::Executing running(_cell);  // first in, last out: the state may close as it ends
    detail::StackCheck check(L, "running a chunk");
    detail::CheckStack(L, 4);
    int handler = detail::PushTraceback(L);
    std::string name(chunkName);
    const char* mode = detail::StateData::Of(L).allowBinaryChunks ? "bt" : "t";
    int status = luaL_loadbufferx(L, data, size, name.c_str(), mode);
    if (status != LUA_OK) throw detail::TakeError(L, status);
    status = lua_pcall(L, 0, LUA_MULTRET, handler);
    if (status != LUA_OK) throw detail::TakeError(L, status);
    auto results = detail::ResultReader<std::vector<LuaValue>>::Read(L, handler + 1);
    // With the handler in slot 5 and three results in 6 to 8, this cuts the stack back to 4, where
    // it stood before the call.
    lua_settop(L, handler - 1);
    return results;
}

namespace {
// Differs from LuaEnv::Run in that it works on whichever thread it is given, passes arguments, and
// takes its load mode from the caller.
std::vector<LuaValue> RunChunkIn(lua_State* L, std::string_view chunk, std::string_view chunkName,
                                 std::span<const LuaValue> args, const char* mode) {
    detail::Executing running(L);
    detail::StackCheck check(L, "RunChunk");
    detail::CheckStack(L, static_cast<int>(args.size()) + 4);
    int handler = detail::PushTraceback(L);
    std::string name(chunkName);
    int status = luaL_loadbufferx(L, chunk.data(), chunk.size(), name.c_str(), mode);
    if (status != LUA_OK) throw detail::TakeError(L, status);
    for (const auto& a : args) a.Push(L);
    status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, handler);
    if (status != LUA_OK) throw detail::TakeError(L, status);
    auto results = detail::ResultReader<std::vector<LuaValue>>::Read(L, handler + 1);
    lua_settop(L, handler - 1);
    return results;
}
}  // namespace

std::vector<LuaValue> RunChunk(lua_State* L, std::string_view chunk, std::string_view chunkName,
                               std::span<const LuaValue> args) {
    // The fixed "t" refuses bytecode here even when the host has allowed binary chunks.
    return RunChunkIn(L, chunk, chunkName, args, "t");
}

std::vector<LuaValue> RunCompiledChunk(lua_State* L, std::span<const unsigned char> code, std::string_view chunkName,
                                       std::span<const LuaValue> args) {
    // The fixed "b" refuses source text, and does not depend on the binary chunk setting.
    return RunChunkIn(L, std::string_view(reinterpret_cast<const char*>(code.data()), code.size()), chunkName, args, "b");
}

void LuaEnv::AddLoader(Loader loader) {
    lua_State* L = Require();
    detail::StackCheck check(L, "LuaEnv::AddLoader");
    detail::CheckStack(L, 6);
    // Finds package through the registry, so a script that has replaced the global `package` does
    // not affect this.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, "package");
    if (!lua_istable(L, -1) || lua_getfield(L, -1, "searchers") != LUA_TTABLE)
        throw LuaInvalidOperation("package.searchers is missing");
    int searchers = lua_gettop(L);
    // After the preload searcher and the loaders added before.
    lua_Integer pos = 2 + _loaderCount;
    auto n = static_cast<lua_Integer>(lua_rawlen(L, searchers));
    // The first loader goes to slot 2 and the second to slot 3. If the list has become shorter
    // than that, the loader goes right after its end, leaving no gap.
    if (pos > n + 1) pos = n + 1;
    // Moves entries up from the last one so that none is overwritten before it is copied: with n =
    // 3 and pos = 2, 3 goes to 4, then 2 to 3, and slot 2 is free.
    for (lua_Integer i = n; i >= pos; --i) {
        lua_rawgeti(L, searchers, i);
        lua_rawseti(L, searchers, i + 1);
    }
    auto native = std::make_unique<LoaderNative>();
    native->fn = std::move(loader);
    detail::PushNative(L, std::move(native));
    lua_pushcclosure(L, Searcher, 1);
    lua_rawseti(L, searchers, pos);
    lua_pop(L, 3);  // searchers, package, the loaded table
    ++_loaderCount;
}

// The opener runs when a script first requires the name. Preload is searched before the host's
// loaders, so it wins over a script of the same name; a module already in package.loaded is not
// opened again.
void LuaEnv::RegisterModule(std::string_view name, lua_CFunction opener) {
    lua_State* L = Require();
    detail::StackCheck check(L, "LuaEnv::RegisterModule");
    detail::CheckStack(L, 3);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcfunction(L, opener);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

LuaTable LuaEnv::NewTable() const { return LuaTable::New(Require()); }

void LuaEnv::RunProtected(lua_CFunction fn, int arg) {
    lua_State* L = _L;
    // A disposed environment is passed over quietly instead of throwing as Require does, so Tick
    // and FullGc may still be called on it.
    if (!L) return;
    detail::Executing running(_cell);
    detail::StackCheck check(L, "a protected collector step");
    detail::CheckStack(L, 3);
    int handler = detail::PushTraceback(L);
    lua_pushcfunction(L, fn);
    lua_pushinteger(L, arg);
    // Finalizers run by the collector may raise; keep that from reaching the panic handler.
    int status = lua_pcall(L, 1, 0, handler);
    if (status != LUA_OK) throw detail::TakeError(L, status);
    lua_pop(L, 1);  // the handler
}

void LuaEnv::Tick() { RunProtected(GcStep, _gcStepKb); }
void LuaEnv::FullGc() { RunProtected(GcCollect, 0); }

size_t LuaEnv::MemoryBytes() const {
    if (!_L) return 0;
    // Lua reports whole kilobytes and the remaining bytes apart: 100 and 512 make 102912.
    return static_cast<size_t>(lua_gc(_L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(_L, LUA_GCCOUNTB, 0));
}

// An error from a finalizer does not stop disposal. Held callbacks do: the throw comes before
// Close, so the environment stays usable and Dispose can be called again once they are released.
void LuaEnv::Dispose() {
    if (!_L) return;
    try {
        FullGc();  // lets unreachable host objects drop the callbacks they hold
    } catch (const LuaException&) {
    }
    if (_cell->liveCallbacks > 0)
        throw LuaInvalidOperation("cannot dispose the Lua environment while the host holds " +
                                  std::to_string(_cell->liveCallbacks) + " Lua callback(s)");
    Close();
}

void LuaEnv::Bind(const std::function<void(lua_State*)>& binder) { binder(Require()); }

// _L is cleared first so that code running during the close already sees the environment as
// disposed, and the globals reference is let go before the state is. The destructor comes straight
// here, without the callback check in Dispose.
void LuaEnv::Close() {
    if (!_L) return;
    _L = nullptr;
    _globals.Release();
    detail::CloseState(_cell);
}

}  // namespace Engine::Lua
