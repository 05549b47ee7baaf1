#pragma once
// The Lua host: attaches the bridge's shared interpreter, maps module names to script assets and
// loads them through the resource manager, runs the main script's entry points, forwards focus
// and pause, ticks the interpreter, and runs chunks for the rest of the host. Main thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Contracts.h"
#include "core/SingletonMono.h"

namespace Engine::Lua {
class LuaEnv;
}

namespace Kelo {

class LuaManager final : public SingletonMono<LuaManager>, public ILuaManager {
public:
    static constexpr std::string_view kFullName = "Kelo.LuaManager";
    using Bytes = std::vector<std::byte>;

    void Init(Engine::GameObject& parent) override;
    void Free() override;

    // The run operations catch and log every error and answer none (an empty list).
    LuaValues SimpleDoString(std::string_view chunk, std::string_view name) override;
    LuaValues SimpleDoString(const std::vector<uint8_t>& chunk, std::string_view name) override;
    LuaValues SimpleDoScript(std::string_view scriptName) override;
    // Before Init it runs on the shared interpreter and adds a configuration loader to it.
    LuaValues LoadConfig(std::string_view configPath) override;
    // The entry points re-run "Main", then call its global; errors raised by the global are
    // thrown as Engine::Lua::LuaException.
    void RunScriptMain() override;
    void RunScriptFree() override;
    void RunScriptQuit() override;
    // Empty when the script asset is missing.
    std::vector<uint8_t> LoadScript(std::string_view path, bool updatePath) override;
    void Tick() override;
    using ILuaManager::GetFunction;
    bool GetFunction(std::string_view tablename, std::string_view name, std::shared_ptr<ILuaFunction>& action) override;
    // Looked up once per attached interpreter, found or not.
    ClickAction GetClickAction() override;
    // Looked up again on every call until found.
    TextStyleCallback TextStyleAction() override;

    // The Lua bridge's shared interpreter as the base layer sees it, created on first request
    // (with the host's bindings and start-up chunk). The same object while the interpreter lasts.
    static std::shared_ptr<ILuaEnv> SharedLuaEnv();
    // The shared interpreter itself, prepared the same way.
    static std::shared_ptr<Engine::Lua::LuaEnv> SharedEnv();

    // Errors the handlers raise are logged as this manager's, never thrown.
    void OnFocus(bool hasFocus);
    void OnPause(bool pauseStatus);

    // None when the asset is missing (or there is no resource manager).
    static std::optional<Bytes> LoadScriptChunk(std::string_view path, bool updatePath);
    LuaValues CallMethod(std::string_view module, std::string_view func, const LuaValues& args);
    // None without an interpreter or such a global function; errors are thrown as Engine::Lua::LuaException.
    LuaValues CallFunction(std::string_view funcName, const LuaValues& args);
    LuaValues SafeDoScript(std::string_view scriptName, std::string_view chunkName = "chunk");
    std::string GetString(std::string_view valueName);
    bool IsScriptExists(std::string_view path);
    bool IsConfigExists(std::string_view path);
    // Warns when the asset is missing.
    static std::optional<Bytes> ReadConfigScript(std::string_view configPath);

    // Development (the runner's --source-scripts): every script and the configuration script that
    // the content source tree `folder` holds ("Assets/ToolGen/...", "Assets/Game/Config/...",
    // mapped as the content builder maps them) is read from there, afresh at each load, instead
    // of from the packed content; the others still come from the packed content. Empty: off.
    static void SetSourceScripts(const std::string& folder);

    static std::string updateScriptPath(std::string_view path);
    static std::string UpdateConfigPath(std::string_view confPath, bool isAssetBundle);

    // The attached interpreter; none before Init and after Free.
    const std::shared_ptr<Engine::Lua::LuaEnv>& Env() const { return luaEnv; }
    bool IsExiting() const { return exiting; }

private:
    // Loads and runs one content script; throws what the bridge or the loader raised.
    LuaValues RunScriptChunk(std::string_view scriptName);
    void initInterpreter();
    void freeInterpreter();
    LuaValues RunChunk(std::string_view chunk, std::string_view name, std::string_view kind);

    std::shared_ptr<Engine::Lua::LuaEnv> luaEnv;
    ClickAction _btnClickAction;
    bool _initializeClickAction = false;
    TextStyleCallback _textStyleAction;
    bool exiting = false;  // set while and after freeing: the script loader refuses
    bool mainStarted = false;  // RunScriptMain ran on the attached interpreter
};

}  // namespace Kelo
