// Logging and diagnostics as scripts see them: Base.LogMgr, Kelo.LogManager, Kelo.KeloDebug
// (silent), Kelo.DebugOptions.Current and the load stopwatch of "Kelo.Utilities".
#include <optional>
#include <string>

#include "log/DebugOptions.h"
#include "log/LoadProfiler.h"
#include "log/LogManager.h"
#include "log/LogMgr.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "resources/Utilities.h"

namespace Kelo::detail {

using Engine::Lua::LuaClass;

namespace {
// Stand-in types for the static facades.
struct LogMgrFacade {};
struct KeloDebugFacade {};

// All entries are static and no constructor is bound, so scripts call them on the class itself.
// The result of CheckEnable is returned, which lets a script ask about a category before it builds
// a costly message.
void BindLogMgr(lua_State* L) {
    using Base::LogMgr;
    LuaClass<LogMgrFacade>(L, "Base.LogMgr")
        .Static("Debug", [](std::string category, std::string message) { LogMgr::Debug(category, message); })
        .Static("Warn", [](std::string category, std::string message) { LogMgr::Warn(category, message); })
        .Static("Error", [](std::string category, std::string message) { LogMgr::Error(category, message); })
        .Static("GetSetting", [] { return LogMgr::GetSetting(); })
        .Static("RefreshSetting", [](std::string set) { LogMgr::RefreshSetting(set); })
        .Static("CheckEnable", [](std::string category) { return LogMgr::CheckEnable(category); });
}

// Keeps scripts that call these functions running while nothing is printed, drawn or stopped:
// Assert(false, "x") simply returns. Lua still evaluates the arguments before the call, so an
// expensive message costs its time even though it is discarded.
void BindKeloDebug(lua_State* L) {
    // any values, up to a format and three arguments or a condition, message and context
    using Any = std::optional<Engine::Lua::LuaValue>;
    // Every parameter is optional, so calls with anything from no argument to four fit the same
    // function. It captures nothing, so one lambda can serve all the entries below that take
    // arguments.
    auto silent = [](Any, Any, Any, Any) {};
    LuaClass<KeloDebugFacade>(L, "Kelo.KeloDebug")
        .Static("Assert", silent)
        .Static("AssertFormat", silent)
        .Static("Break", [] {})
        .Static("ClearDeveloperConsole", [] {})
        .Static("DrawLine", silent)
        .Static("DrawRay", silent)
        .Static("Log", silent)
        .Static("LogError", silent)
        .Static("LogErrorFormat", silent)
        .Static("LogException", silent)
        .Static("LogFormat", silent)
        .Static("LogWarning", silent)
        .Static("LogWarningFormat", silent);
}

// Instance wraps the address of the existing manager in an Engine::Ref instead of copying it, so
// scripts and C++ work on the same object. GetMd5 is bound as a static and needs no instance.
void BindLogManager(lua_State* L) {
    LuaClass<LogManager>(L, "Kelo.LogManager")
        .Base<Engine::Behaviour>()
        .StaticProperty("Instance", [] { return Engine::Ref<LogManager>(&LogManager::Instance()); })
        .Method("InitWithEnv", &LogManager::InitWithEnv)
        .Method("GetUserId", &LogManager::GetUserId)
        .Method("GetServerId", &LogManager::GetServerId)
        .Static("GetMd5", [](std::string content) { return LogManager::GetMd5(content); })
        .Property("uploadEnable", &LogManager::uploadEnable);
}

// Besides the two text settings, this gives scripts one method per button option, so the set of
// methods depends on what DebugOptions::Options() holds when the state is bound. An option added
// later does not show up in a state that is already bound.
void BindDebugOptions(lua_State* L) {
    LuaClass<DebugOptions> cls(L, "Kelo.DebugOptions");
    // the process-wide instance, never owned by a script
    cls.StaticProperty("Current", [] { return std::shared_ptr<DebugOptions>(&DebugOptions::Current(), [](DebugOptions*) {}); })
        .Property("Setting", [](DebugOptions& d) { return d.Setting(); },
                  [](DebugOptions& d, std::string v) { d.SetSetting(v); })
        .Property("MyLuaScript", [](DebugOptions& d) { return d.MyLuaScript(); },
                  [](DebugOptions& d, std::string v) { d.SetMyLuaScript(v); });
    // Options of other kinds are skipped. A button's name becomes the method name as it stands, so
    // renaming the option also renames what scripts call.
    for (const auto& option : DebugOptions::Options())
        if (option.kind == DebugOptions::Kind::Button) {
            // The handler is copied into the closure, which therefore does not refer to the loop's
            // option after binding ends.
            auto press = option.press;
            cls.Method(option.name.c_str(), [press](DebugOptions& d) { press(d); });
        }
}

// The Lua class is bound on Utilities, but the calls go to LoadProfiler. An omitted extra falls
// back to a default text, while resStr is handed on still optional, so ShowResLoadTime itself has
// to deal with a missing one.
void BindProfiling(lua_State* L) {
    LuaClass<Utilities>(L, "Kelo.Utilities")
        .Static("ShowFrameInfo", [](std::string methodName, int32_t lineNumber) {
            LoadProfiler::ShowFrameInfo(methodName, lineNumber);
        })
        .Static("ShowResLoadTime", [](std::optional<std::string> resStr, std::optional<std::string> extra) {
            LoadProfiler::ShowResLoadTime(resStr, extra.value_or(""));
        })
        .Static("ShowABLoadTime", [](std::string name, std::optional<std::string> extra) {
            LoadProfiler::ShowABLoadTime(name, extra.value_or(""));
        })
        .Static("ShowScriptResLoadTime", [](std::string name, std::optional<std::string> extra) {
            LoadProfiler::ShowScriptResLoadTime(name, extra.value_or(""));
        });
}
}  // namespace

// Each helper binds one class under its own name and uses nothing that another helper bound, so
// their order among themselves does not matter.
void BindLog(lua_State* L) {
    BindLogMgr(L);
    BindKeloDebug(L);
    BindLogManager(L);
    BindDebugOptions(L);
    BindProfiling(L);
}

}  // namespace Kelo::detail
