#include "tools/pack/LuaCheck.h"

#include <lua.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace KeloPack {

namespace {

constexpr size_t kMemoryLimit = 64u << 20;
constexpr int kStepsPerHook = 1000;
constexpr int kHookLimit = 100000;  // 100 million instructions: a script that runs longer loops

constexpr auto kTimeLimit = std::chrono::seconds(10);  // and never longer than this, whatever a step costs

struct Budget {
    size_t used = 0;
    int hooks = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<Budget*>(ud);
    if (!ptr) oldSize = 0;
    if (newSize == 0) {
        budget->used -= oldSize;
        std::free(ptr);
        return nullptr;
    }
    if (newSize > oldSize && budget->used + (newSize - oldSize) > kMemoryLimit) return nullptr;
    void* next = std::realloc(ptr, newSize);
    if (next) budget->used = budget->used - oldSize + newSize;
    return next;
}

void CountSteps(lua_State* L, lua_Debug*) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    auto* budget = static_cast<Budget*>(ud);
    if (++budget->hooks > kHookLimit || std::chrono::steady_clock::now() - budget->start > kTimeLimit)
        luaL_error(L, "the script runs too long");
}

struct State {
    Budget budget;
    std::unique_ptr<lua_State, decltype(&lua_close)> L{nullptr, &lua_close};
    State() { L.reset(lua_newstate(&Allocate, &budget)); }
};

std::string TopMessage(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    return text ? text : "(error object is not a string)";
}

std::string ChunkName(std::string_view name) { return "@" + std::string(name); }

struct ReadRequest {
    ConfigSettings settings;
    std::string error;  // a setting of the wrong kind
};

// Under lua_pcall: (table, request). Leaves no C++ object with a destructor alive across a Lua
// call that may raise, so an error unwinds nothing of ours.
int ReadSettings(lua_State* L) {
    auto* request = static_cast<ReadRequest*>(lua_touserdata(L, 2));
    struct Setting {
        const char* key;
        std::optional<std::string> ConfigSettings::*field;
    };
    static constexpr Setting kSettings[] = {
        {"SecurityAssetBundles", &ConfigSettings::securityAssetBundles},
        {"PreloadAssetBundles", &ConfigSettings::preloadAssetBundles},
    };
    for (const auto& setting : kSettings) {
        const int type = lua_getfield(L, 1, setting.key);
        if (type == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            request->settings.*setting.field = std::string(text, length);
        } else if (type != LUA_TNIL) {
            request->error = std::string("setting \"") + setting.key + "\" must be a text, not " + lua_typename(L, type);
            return 0;
        }
        lua_pop(L, 1);
    }
    return 0;
}

}  // namespace

Engine::Result<void> CheckLuaSyntax(const Bytes& source, std::string_view chunkName) {
    State state;
    if (!state.L) return Engine::Fail("cannot start a Lua interpreter");
    lua_State* L = state.L.get();
    const std::string name = ChunkName(chunkName);
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(source.data()), source.size(), name.c_str(), "t") != LUA_OK)
        return Engine::Fail(TopMessage(L));
    return {};
}

Engine::Result<ConfigSettings> ReadConfigScript(const Bytes& source, std::string_view chunkName) {
    State state;
    if (!state.L) return Engine::Fail("cannot start a Lua interpreter");
    lua_State* L = state.L.get();
    // Only what a settings table needs; nothing that reaches files, the OS or other modules.
    luaL_requiref(L, "_G", luaopen_base, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
    lua_settop(L, 0);
    for (const char* unsafe : {"dofile", "loadfile", "load", "require", "collectgarbage"}) {
        lua_pushnil(L);
        lua_setglobal(L, unsafe);
    }
    lua_sethook(L, &CountSteps, LUA_MASKCOUNT, kStepsPerHook);

    const std::string name = ChunkName(chunkName);
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(source.data()), source.size(), name.c_str(), "t") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK)
        return Engine::Fail(TopMessage(L));
    if (!lua_istable(L, -1))
        return Engine::Fail(std::string(chunkName) + ": the configuration script must return a table, not " +
                            luaL_typename(L, -1));

    // Reading the settings runs Lua too (a metatable's __index may raise or loop): protected and
    // under the same step budget as the script.
    ReadRequest request;
    lua_pushcfunction(L, &ReadSettings);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, &request);
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
        // errors raised inside the library (a loop of __index tables) carry no position of their own
        std::string message = TopMessage(L);
        if (!std::string_view(message).starts_with(chunkName)) message = std::string(chunkName) + ": " + message;
        return Engine::Fail("reading the settings: " + message);
    }
    if (!request.error.empty()) return Engine::Fail(std::string(chunkName) + ": " + request.error);
    return request.settings;
}

}  // namespace KeloPack
