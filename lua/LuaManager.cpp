/*
 * Carries a script from its module name to a run: the name is mapped to an asset path, the bytes
 * come from the source tree if one is set and otherwise from the resource manager, and the
 * interpreter executes them. Init must precede the entry points, which do nothing without an
 * attached interpreter; RunScriptFree and RunScriptQuit also need an earlier RunScriptMain and
 * must come before Free. Chunk runs go through Logged, which turns an exception into log lines and
 * an empty list, while CallFunction lets it through. The source script table and adapter slot are
 * static, so the static loaders need no manager instance.
 */
#include "lua/LuaManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "core/ManagerSupport.h"
#include "core/RuntimeRef.h"
#include "core/LuaAdapters.h"
#include "lua/bindings/HostBindings.h"
#include "platform/assets/TextAsset.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/modules/JsonModule.h"
#include "platform/lua/modules/PbModule.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "update/model/UpdateRollback.h"

namespace Kelo {

using Engine::Debug;
using Engine::Lua::LuaEnv;
using Engine::Lua::LuaFunction;
using Engine::Lua::LuaTable;

namespace {

// Prefix of the error line the simple runs write for a failed chunk.
constexpr std::string_view kBridgeError = "[LuaManager] LuaEnv exception : ";

// What a log line needs from an exception. The traceback stays empty for anything but a
// LuaException.
struct Failure {
    std::string message;
    std::string traceback;
};

// What the current exception says; called inside a catch block.
Failure CurrentFailure() {
    // Rethrowing the exception in flight lets the handlers below sort it by type in one place.
    // With no exception in flight, the bare throw would end the program through std::terminate.
    try {
        throw;
    } catch (const Engine::Lua::LuaException& e) {
        return {e.Message(), e.Traceback()};
    } catch (const std::exception& e) {
        return {e.what(), {}};
    } catch (...) {
        return {"unknown exception", {}};
    }
}

// The run operations' one failure rule: whatever `run` throws is logged as
// `prefix + message + separator + traceback`, then `what` (the script run) on a line of its own
// when given, and the run answers none.
template <class F>
LuaValues Logged(F&& run, std::string_view prefix, std::string_view separator,
                 std::optional<std::string_view> what = std::nullopt) {
    try {
        return run();
    } catch (...) {
        Failure f = CurrentFailure();
        // With kBridgeError and "\n", a Lua error "boom" is logged as "[LuaManager] LuaEnv
        // exception : boom" with the traceback starting on the next line.
        Debug::LogError(std::string(prefix) + f.message + std::string(separator) + f.traceback);
        if (what) Debug::LogError(std::string(*what));
        return {};
    }
}

// Nothing is copied, so the view is valid only as long as the vector lives and is not resized.
std::string_view View(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string MapDots(std::string_view path) {
    // The extension has to go before the dots are mapped: "ui.bag.lua" becomes "ui.bag" and then
    // "ui/bag". In the other order the suffix would turn into "/lua" and stay in the path.
    std::string text = PathUtil::RemoveAll(path, ".lua");
    std::replace(text.begin(), text.end(), '.', '/');
    return text;
}

// The cached callbacks hold plain references, not counted callbacks, so they never keep the
// interpreter from being disposed.
template <class... A>
Engine::Delegate<void(A...)> CallbackOf(const LuaFunction& fn) {
    // The function is captured by value, so the delegate stays bound to the function found at
    // lookup; a script that later assigns a new one to the same global is not noticed. Whatever
    // the handler returns is dropped.
    return Engine::Delegate<void(A...)>([fn](A... args) { fn.Invoke<void>(args...); });
}

// A missing global gives an invalid function instead of an error, so callers test Valid() before
// they use it.
LuaFunction GlobalFunction(const LuaEnv& env, std::string_view name) {
    LuaFunction fn;
    if (!env.TryGetGlobal<LuaFunction>(name, fn)) return {};
    return fn;
}

// The scripts of the source tree given by SetSourceScripts, by the asset path they are packed as.
std::map<std::string, std::filesystem::path, std::less<>>& SourceScripts() {
    static std::map<std::string, std::filesystem::path, std::less<>> scripts;
    return scripts;
}

// None means "not from the source tree", whether the feature is off, the asset is not listed or
// the file cannot be read; the loaders then go on to the packed content. The file is opened at
// every call, so an edited script is picked up at its next load.
std::optional<std::vector<std::byte>> ReadSourceScript(std::string_view asset) {
    auto& scripts = SourceScripts();
    if (scripts.empty()) return std::nullopt;
    auto it = scripts.find(PathUtil::ToLowerAscii(asset));  // asset names match ignoring case
    if (it == scripts.end()) return std::nullopt;
    std::ifstream in(it->second, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        Debug::LogError("[LuaManager] Cannot read the source script " + it->second.string());
        return std::nullopt;
    }
    // As the content builder does: a chunk loaded from memory may not start with a byte-order mark.
    if (text.starts_with("\xef\xbb\xbf")) text.erase(0, 3);
    auto* p = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(p, p + text.size());
}

// Held weakly, so this slot does not keep the adapter, or the interpreter behind it, alive.
std::weak_ptr<LuaEnvAdapter>& SharedAdapter() {
    static std::weak_ptr<LuaEnvAdapter> adapter;
    return adapter;
}

}  // namespace

// ---- lifecycle ----

void LuaManager::Init(Engine::GameObject& parent) {
    AttachManager(*this, "LuaManager", parent);
    initInterpreter();
}

void LuaManager::Free() {
    // Undoes Init in reverse: the interpreter goes while the manager is still attached.
    freeInterpreter();
    DetachManager(*this, "LuaManager");
}

void LuaManager::initInterpreter() {
    Debug::Log("[LuaManager] LuaEnv Start");
    // An earlier Free leaves this flag set, and the loader added below refuses every name while it
    // is set.
    exiting = false;
    luaEnv = SharedEnv();
    luaEnv->RegisterModule("rapidjson", &Engine::Lua::OpenRapidJson);
    luaEnv->RegisterModule("pb", &Engine::Lua::OpenPb);
    // The loader stays with the interpreter, which may outlive this manager: it refuses then too.
    Engine::Ref<LuaManager> self(this);
    luaEnv->AddLoader([self](std::string_view name) -> std::optional<Bytes> {
        LuaManager* manager = self.Get();
        if (!manager || manager->exiting) return std::nullopt;
        return LoadScriptChunk(name, true);
    });
}

void LuaManager::freeInterpreter() {
    // Set before Dispose, so that a require raised during the teardown finds no script.
    exiting = true;
    // From here on RunScriptFree and RunScriptQuit do nothing, so they have to be called before
    // Free.
    mainStarted = false;
    // Dispose runs only while the active scene is named "Main"; in other scenes the references are
    // just dropped. A failing Dispose is logged and the rest of the cleanup still takes place.
    if (luaEnv && Engine::SceneManager::GetActiveScene().name() == "Main") {
        try {
            luaEnv->Dispose();
        } catch (const Engine::Lua::LuaInvalidOperation& e) {
            Debug::LogError(std::string("LuaEnv Dispose InvalidOperationException Exception: ") + e.what());
        } catch (const std::exception& e) {
            Debug::LogError(std::string("[LuaManager] freeInterpreter Exception: ") + e.what());
        }
    }
    // Both callbacks refer to functions of the interpreter being given up. Clearing the flag as
    // well lets GetClickAction look again after the next Init.
    _btnClickAction = nullptr;
    _initializeClickAction = false;
    _textStyleAction = nullptr;
    luaEnv.reset();
    LuaEnv::ResetShared();
    Debug::Log("[LuaManager] LuaEnv Free");
}

std::shared_ptr<LuaEnv> LuaManager::SharedEnv() {
    RegisterHostBindings();
    auto env = LuaEnv::SharedIfAny();
    // A disposed interpreter may still sit in the shared slot; it is dropped there first so that
    // Shared() below does not hand it out again.
    if (env && env->Disposed()) {
        LuaEnv::ResetShared();
        env.reset();
    }
    if (!env) env = LuaEnv::Shared();
    // Runs on every request, for an interpreter that already exists as well as for a new one.
    PrepareInterpreter(*env);
    return env;
}

std::shared_ptr<ILuaEnv> LuaManager::SharedLuaEnv() {
    auto env = SharedEnv();
    auto& slot = SharedAdapter();
    auto adapter = slot.lock();
    // A new adapter is made when the last holder let go of the old one or when the shared
    // interpreter has been replaced since.
    if (!adapter || adapter->Env() != env) {
        adapter = std::make_shared<LuaEnvAdapter>(env);
        slot = adapter;
    }
    return adapter;
}

// ---- path mapping ----

std::string LuaManager::updateScriptPath(std::string_view path) {
    std::string text = PathUtil::ToLowerAscii(MapDots(path));
    // The first match wins, and "core/" is looked for anywhere in the text. "Core.Net.Client"
    // gives "assets/toolgen/corescripts/net/client.bytes", "Config.Item" gives
    // "assets/game/config/item.bytes", and a plain "UI.Bag" falls through to
    // "assets/toolgen/gamescripts/ui/bag.bytes".
    if (text.find("core/") != std::string::npos)
        return "assets/toolgen/corescripts/" + PathUtil::RemoveAll(text, "core/") + ".bytes";
    if (text.starts_with("veskconfig")) return "assets/toolgen/veskconfigscripts/" + text + ".bytes";
    if (text.starts_with("config/")) return "assets/game/" + text + ".bytes";
    return "assets/toolgen/gamescripts/" + text + ".bytes";
}

std::string LuaManager::UpdateConfigPath(std::string_view confPath, bool isAssetBundle) {
    // Unlike updateScriptPath, this keeps the case of the name.
    std::string text = MapDots(confPath);
    if (isAssetBundle) return "assets/toolgen/veskconfigscripts/" + text + ".bytes";
    // Every "." became "/", so the text cannot climb out of the folder.
    return PathUtil::PathCombine(PathUtil::PathCombine(Engine::Application::dataPath(), "Game"), text + ".lua");
}

// ---- loading ----

void LuaManager::SetSourceScripts(const std::string& folder) {
    namespace fs = std::filesystem;
    auto& scripts = SourceScripts();
    // Cleared before any check, so a call with an empty or unreadable folder also ends an earlier
    // mapping.
    scripts.clear();
    if (folder.empty()) return;
    const fs::path assets = fs::path(folder) / "Assets";
    std::error_code ec;
    fs::recursive_directory_iterator it(assets, ec), end;
    if (ec) {
        Debug::LogError("[LuaManager] The source tree " + folder + " has no readable Assets folder: " + ec.message());
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || !PathUtil::EqualsIgnoreCase(it->path().extension().string(), ".lua")) continue;
        // The key must equal what updateScriptPath builds: "Assets/ToolGen/GameScripts/UI/Bag.lua"
        // becomes "assets/toolgen/gamescripts/ui/bag.bytes", the path that "UI.Bag" maps to.
        std::string asset = PathUtil::ToLowerAscii("Assets/" + fs::relative(it->path(), assets, ec).generic_string());
        asset.replace(asset.size() - 4, 4, ".bytes");
        // If two files differ only in case they share a key, and emplace keeps the first one
        // found.
        scripts.emplace(std::move(asset), it->path());
    }
    Debug::LogWarning("[LuaManager] Development: " + std::to_string(scripts.size()) + " scripts come from the source tree " +
                      folder);
}

std::optional<LuaManager::Bytes> LuaManager::LoadScriptChunk(std::string_view path, bool updatePath) {
    // With updatePath false the caller passes a finished asset path, which is used as it stands.
    std::string asset = updatePath ? updateScriptPath(path) : std::string(path);
    if (auto source = ReadSourceScript(asset)) return source;
    IResourceManager* resources = RuntimeRef::ResourceManager();
    if (!resources) return std::nullopt;
    auto text = resources->Load<Engine::TextAsset>(asset);
    if (!text) return std::nullopt;
    auto bytes = text->Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

std::vector<uint8_t> LuaManager::LoadScript(std::string_view path, bool updatePath) {
    auto chunk = LoadScriptChunk(path, updatePath);
    // A missing asset and an empty one look the same to the caller; LoadScriptChunk tells them
    // apart.
    if (!chunk) return {};
    auto* p = reinterpret_cast<const uint8_t*>(chunk->data());
    return std::vector<uint8_t>(p, p + chunk->size());
}

std::optional<LuaManager::Bytes> LuaManager::ReadConfigScript(std::string_view configPath) {
    std::string asset = UpdateConfigPath(configPath, true);
    if (auto source = ReadSourceScript(asset)) return source;
    IResourceManager* resources = RuntimeRef::ResourceManager();
    // Stays empty without a resource manager, so that case and a failed load share the warning
    // below.
    Engine::Ref<Engine::TextAsset> text;
    if (resources) text = resources->Load<Engine::TextAsset>(asset);
    if (!text) {
        Debug::LogWarning("[LuaManager] Load config script from ResourceManager failed : " + asset);
        return std::nullopt;
    }
    auto bytes = text->Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

bool LuaManager::IsScriptExists(std::string_view path) {
    IResourceManager* resources = RuntimeRef::ResourceManager();
    // Maps the name as the script loader does; without a resource manager the answer is false.
    return resources && resources->IsAssetBundleContains(updateScriptPath(path));
}

bool LuaManager::IsConfigExists(std::string_view path) {
    IResourceManager* resources = RuntimeRef::ResourceManager();
    return resources && resources->IsAssetBundleContainScript(updateScriptPath(path));
}

// ---- runs ----

LuaValues LuaManager::RunChunk(std::string_view chunk, std::string_view name, std::string_view kind) {
    // The kind serves only this message, telling the text overload from the byte overload.
    if (!luaEnv) {
        Debug::LogError("[LuaManager] SimpleDoStringCommon(" + std::string(kind) + ") luaEnv is null");
        return {};
    }
    return Logged([&] { return luaEnv->DoString(chunk, name); }, kBridgeError, "\n");
}

LuaValues LuaManager::SimpleDoString(std::string_view chunk, std::string_view name) {
    return RunChunk(chunk, name, "text");
}

LuaValues LuaManager::SimpleDoString(const std::vector<uint8_t>& chunk, std::string_view name) {
    return RunChunk(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), name, "bytes");
}

// Needs an attached interpreter, which both callers check first. A missing asset is thrown so that
// their Logged wrapper reports it like a script error.
LuaValues LuaManager::RunScriptChunk(std::string_view scriptName) {
    auto chunk = LoadScriptChunk(scriptName, true);
    if (!chunk) throw std::runtime_error("the script asset " + updateScriptPath(scriptName) + " is missing");
    return luaEnv->DoString(View(*chunk), "chunk");
}

LuaValues LuaManager::SimpleDoScript(std::string_view scriptName) {
    if (!luaEnv) {
        Debug::LogError("[LuaManager] SimpleDoScript luaEnv is null");
        return {};
    }
    return Logged([&] { return RunScriptChunk(scriptName); }, kBridgeError, "\n");
}

LuaValues LuaManager::SafeDoScript(std::string_view scriptName, std::string_view) {
    if (!luaEnv) {
        Debug::LogError("[LuaManager] SafeDoScript luaEnv needs to be initialized");
        return {};
    }
    return Logged([&] { return RunScriptChunk(scriptName); }, "[LuaManager] SafeDoScript an exception occurred : ", "\n ",
                  scriptName);
}

LuaValues LuaManager::LoadConfig(std::string_view configPath) {
    auto chunk = ReadConfigScript(configPath);
    return Logged([&] {
        // The local copy keeps the interpreter alive for the whole run, even if the script leads
        // to luaEnv being reset.
        std::shared_ptr<LuaEnv> env = luaEnv;
        if (!env) {
            // Before Init: the shared interpreter, with a loader of its own for what the
            // configuration requires. Each such call adds one more.
            env = SharedEnv();
            env->AddLoader([](std::string_view name) -> std::optional<Bytes> {
                if (PathUtil::StartsWithIgnoreCase(name, "veskconfig")) return ReadConfigScript(name);
                return LoadScriptChunk(name, true);
            });
        }
        // A missing configuration has already drawn a warning from ReadConfigScript; this throw
        // adds the error lines and gives an empty result.
        if (!chunk)
            throw std::runtime_error("the configuration script " + UpdateConfigPath(configPath, true) + " is missing");
        return env->DoString(View(*chunk), "config");
    }, "[LuaManager] LoadConfig an exception occurred : ", "\n ", configPath);
}

LuaValues LuaManager::CallFunction(std::string_view funcName, const LuaValues& args) {
    if (!luaEnv) return {};
    LuaFunction fn = GlobalFunction(*luaEnv, funcName);
    if (!fn.Valid()) return {};
    return fn.Call(std::span<const Engine::Lua::LuaValue>(args));
}

LuaValues LuaManager::CallMethod(std::string_view module, std::string_view func, const LuaValues& args) {
    // The module runs again on each call and its results are dropped. A failure there is only
    // logged, and the function is then looked up as a global, not inside the module, so one left
    // by an earlier run can still be called.
    SafeDoScript(module);
    return CallFunction(func, args);
}

void LuaManager::RunScriptMain() {
    if (!luaEnv) return;
    // Set before the script runs, so Free and Quit are still passed on when Init throws.
    mainStarted = true;
    // A freshly updated version counts as booted once its Init has returned (update/model/UpdateRollback.h).
    const std::string folder = ResourceConfig::SaveDataPath();
    UpdateRollback::BeforeInit(folder);
    try {
        CallMethod("Main", "Init", {});
    } catch (const std::exception& e) {
        UpdateRollback::InitFailed(folder, e.what());
        throw;
    }
    // CallMethod also returns normally when "Main" failed to load or has no Init, so the global is
    // looked up again to tell a finished Init from one that never ran. The interpreter is tested
    // again in case Init led to its release.
    LuaFunction init = luaEnv ? GlobalFunction(*luaEnv, "Init") : LuaFunction();
    if (init.Valid()) UpdateRollback::InitReturned(folder);
    else UpdateRollback::InitFailed(folder, "the main script defines no Init");
}

// Free and Quit end what Init began: before it (a stop before the content has loaded) there is
// neither a main script to load nor anything of it to end.
void LuaManager::RunScriptFree() {
    if (luaEnv && mainStarted) CallMethod("Main", "Free", {});
}

void LuaManager::RunScriptQuit() {
    if (luaEnv && mainStarted) CallMethod("Main", "Quit", {});
}

void LuaManager::Tick() {
    if (luaEnv) luaEnv->Tick();
}

// A handler that raises is the script's fault, not the player loop's: logged, and the notice
// goes on to the other behaviours.
void LuaManager::OnFocus(bool hasFocus) {
    // A script without this global is no error: CallFunction answers none and nothing is logged.
    if (luaEnv) Logged([&] { return CallFunction("AppOnFocus", {hasFocus}); }, "[LuaManager] AppOnFocus failed: ", "\n");
}

void LuaManager::OnPause(bool pauseStatus) {
    if (luaEnv) Logged([&] { return CallFunction("AppOnPause", {pauseStatus}); }, "[LuaManager] AppOnPause failed: ", "\n");
}

// ---- globals ----

bool LuaManager::GetFunction(std::string_view tablename, std::string_view name, std::shared_ptr<ILuaFunction>& action) {
    if (!luaEnv) return false;
    LuaTable table;
    if (!luaEnv->TryGetGlobal<LuaTable>(tablename, table) || !table.Valid()) return false;
    LuaFunction fn;
    // True means that the table exists, not the function: a missing function gives true with a
    // null action. When the table is missing, the answer is false and action keeps its old value.
    if (table.TryGet<LuaFunction>(name, fn) && fn.Valid()) action = std::make_shared<LuaFunctionAdapter>(fn);
    else action = nullptr;
    return true;
}

ClickAction LuaManager::GetClickAction() {
    // A call without an interpreter leaves the flag unset, so asking too early does not use up the
    // single lookup.
    if (!_initializeClickAction && luaEnv) {
        _initializeClickAction = true;
        LuaFunction fn = GlobalFunction(*luaEnv, "ON_POINTER_CLICK");
        if (fn.Valid()) _btnClickAction = CallbackOf<Engine::Component*, const std::string&>(fn);
    }
    return _btnClickAction;
}

TextStyleCallback LuaManager::TextStyleAction() {
    if (!_textStyleAction && luaEnv) {
        LuaFunction fn = GlobalFunction(*luaEnv, "ON_TEXT_STYLE_CHANGE");
        if (fn.Valid()) _textStyleAction = CallbackOf<Engine::Component*, const std::string&>(fn);
    }
    return _textStyleAction;
}

// Values other than strings and numbers, such as tables and booleans, read as empty, just like a
// missing global.
std::string LuaManager::GetString(std::string_view valueName) {
    if (!luaEnv) return {};
    Engine::Lua::LuaValue value;
    if (!luaEnv->TryGetGlobal<Engine::Lua::LuaValue>(valueName, value)) return {};
    if (const std::string* text = value.ToString()) return *text;
    // a number reads as Lua writes it (tostring): 42, 1.5, 3.0
    if (value.IsInteger()) return std::to_string(*value.ToInteger());
    if (value.IsFloat()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14g", *value.ToNumber());
        std::string text(buf);
        // A float of 3.0 prints as "3", which holds only digits, so ".0" is added; "1.5" and
        // "1e+20" hold other characters and stay as they are.
        if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
        return text;
    }
    return {};
}

}  // namespace Kelo
