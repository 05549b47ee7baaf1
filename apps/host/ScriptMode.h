#pragma once
// Script mode of the runner: boots the host as the main scene does, then runs one Lua file with
// the whole script API once the managers are initialised and the environment is loaded. A Lua
// error is logged with its traceback and quits with 1; os.exit(n) quits with n (the chunk ends
// there and the tear-down still runs); otherwise the run quits with 0 after the chunk, unless
// `keepRunning` (a frame or time bound was given) leaves it to that bound.
#include <string>

#include "platform/engine/GameObject.h"

struct lua_State;

namespace Kelo {
class App;
}

namespace KeloHost {

class ScriptRunner final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "KeloHost.ScriptRunner";
    std::string_view TypeName() const override { return kFullName; }

    ScriptRunner(std::string file, bool keepRunning) : _file(std::move(file)), _keepRunning(keepRunning) {}

    void Start() override;

private:
    Engine::Routine Boot();
    void OnAppInited();
    void RunScript();

    std::string _file;
    bool _keepRunning;
    Engine::Ref<Kelo::App> _app;
};

// Replaces os.exit in the interpreter at `L`: it asks the application to quit with the code and
// raises an error that ends the running chunk.
void InstallScriptExit(lua_State* L);
// Whether os.exit was called since the last install.
bool ScriptExitRequested();

// --print-api: the bound script API on stdout. --emit-stubs: EmmyLua stubs into `file`.
int PrintApi();
int EmitStubs(const std::string& file);

}  // namespace KeloHost
