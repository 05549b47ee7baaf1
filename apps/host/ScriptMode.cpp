/*
 * Runs one Lua script in place of the main script, and prints or writes the script API. The runner
 * goes through callbacks: Start launches Boot, which loads the root; once that is initialised the
 * environment is set up, and then RunScript executes the file. The exit code is handed to
 * Application::Quit, and a shared flag records that the script itself asked to exit.
 */
#include "apps/host/ScriptMode.h"

#include "core/RuntimeRef.h"
#include "root/App.h"
#include "lua/LuaManager.h"
#include "lua/bindings/HostBindings.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"

namespace KeloHost {

using Engine::Application;
using Engine::Debug;

namespace {

bool g_exitRequested = false;

// os.exit([code]): true or none is 0, false is 1, an integer is itself.
int ScriptExit(lua_State* L) {
    int code = 0;
    if (lua_isboolean(L, 1)) code = lua_toboolean(L, 1) ? 0 : 1;
    else code = static_cast<int>(luaL_optinteger(L, 1, 0));
    Application::Quit(code);
    // Set before the error is raised, because luaL_error does not return. The error is what stops
    // the script at this point.
    g_exitRequested = true;
    return luaL_error(L, "os.exit(%d): the host quits after this frame", code);
}

}  // namespace

void InstallScriptExit(lua_State* L) {
    // Cleared on installation so that an earlier script's exit does not count for the next one.
    g_exitRequested = false;
    lua_getglobal(L, "os");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, ScriptExit);
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 1);
}

bool ScriptExitRequested() { return g_exitRequested; }

void ScriptRunner::Start() { StartRoutine(Boot()); }

Engine::Routine ScriptRunner::Boot() {
    // The direct start of the main scene, ending in the script instead of the main script.
    Kelo::RuntimeRef::SetLuaEnv(Kelo::LuaManager::SharedLuaEnv());
    Kelo::App::InitRuntimeRef();
    Kelo::App& root = Kelo::App::LoadApp();
    _app = &root;
    // the root may outlive the runner: its callbacks hold it weakly
    root.OnInitedCallback.Add(
        Engine::Delegate<void()>::BindWeak(Engine::Ref<ScriptRunner>(this), &ScriptRunner::OnAppInited));
    // This co_await is what makes the function a coroutine; the remaining work arrives through the
    // callback.
    co_await Engine::NextFrame{};
}

void ScriptRunner::OnAppInited() {
    // _app is set in Boot, so without a loaded root there is nothing to initialise.
    if (!_app) return;
    StartRoutine(_app->InitEnv(Engine::Delegate<void()>::BindWeak(Engine::Ref<ScriptRunner>(this), &ScriptRunner::RunScript)));
}

void ScriptRunner::RunScript() {
    std::ifstream in(_file, std::ios::binary);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        Debug::LogError("[Host] Cannot read the script " + _file);
        Application::Quit(1);
        return;
    }
    auto env = Kelo::LuaManager::Instance().Env();
    if (!env) {
        Debug::LogError("[Host] No Lua interpreter is attached; the script " + _file + " did not run");
        Application::Quit(1);
        return;
    }
    Debug::Log("[Host] Running script " + _file);
    InstallScriptExit(env->State());
    try {
        // The leading "@" tells Lua the chunk name is a file name, so messages and tracebacks show
        // the path.
        env->DoString(chunk, "@" + _file);
    } catch (const Engine::Lua::LuaException& e) {
        // os.exit surfaces here as an error. Its code was already passed to Quit, so reporting a
        // failure and quitting with 1 would be wrong.
        if (ScriptExitRequested()) return;
        Debug::Write(Engine::LogType::Error, "[Host] Script failed: " + e.Message(), e.Traceback());
        Application::Quit(1);
        return;
    } catch (const std::exception& e) {
        Debug::LogError(std::string("[Host] Script failed: ") + e.what());
        Application::Quit(1);
        return;
    }
    // The flag is needed here too: a script that calls os.exit inside pcall swallows the error and
    // ends normally, and Quit(0) would then follow its own code.
    if (!ScriptExitRequested() && !_keepRunning) Application::Quit(0);
}

int PrintApi() {
    Kelo::RegisterHostBindings();
    Engine::Lua::LuaEnv env;
    Kelo::PrepareInterpreter(env);
    std::cout << Kelo::DescribeScriptApi(env.State());
    std::cout.flush();
    // Checked after the flush, so a failed write to the output gives exit code 1.
    return std::cout.good() ? 0 : 1;
}

int EmitStubs(const std::string& file) {
    Kelo::RegisterHostBindings();
    Engine::Lua::LuaEnv env;
    Kelo::PrepareInterpreter(env);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << Kelo::EmmyLuaStubs(env.State());
    // Closing flushes the buffer, so the test below also catches late errors such as a full disk.
    out.close();
    if (!out) {
        std::cerr << "kelo-host: cannot write the stubs file " << file << "\n";
        return 1;
    }
    std::cout << "kelo-host: wrote the script API stubs to " << file << "\n";
    return 0;
}

}  // namespace KeloHost
