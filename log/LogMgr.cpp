/*
 * Routes log lines by category to the engine log and filters the debug ones. LogMgr finds or
 * creates one Logger per category; that Logger holds an enable flag and a pointer to the
 * ConsoleLog all of them share, which writes the line. The flag is worked out when the Logger is
 * created and again when RefreshSetting changes the expression, so writing a line runs no pattern
 * match for a known category. The setting, the loggers and the compiled pattern live in one static
 * state.
 */
#include "log/LogMgr.h"

#include <re2/re2.h>

#include "platform/engine/Debug.h"
#include "platform/engine/Object.h"
#include "platform/engine/Preferences.h"

namespace Base {

namespace {
// Message "saved" with an object named "Door" becomes "saved (Door)"; a null context leaves the
// message as it is.
std::string WithContext(std::string_view message, const Engine::Object* context) {
    std::string line(message);
    if (context) line += " (" + context->Name() + ")";
    return line;
}

struct LogState {
    std::optional<std::string> setting;
    ConsoleLog console;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
    // The compiled form of `setting`, rebuilt when the setting changes.
    std::string compiledFor;
    std::unique_ptr<RE2> pattern;
    bool compiled = false;
};
LogState& State() {
    static LogState state;
    return state;
}

const RE2* Pattern(const std::string& setting) {
    auto& s = State();
    // A failed compilation is cached too: the same bad setting returns null here without compiling
    // or warning again.
    if (s.compiled && s.compiledFor == setting) return s.pattern && s.pattern->ok() ? s.pattern.get() : nullptr;
    s.compiled = true;
    s.compiledFor = setting;
    RE2::Options options;
    // Stops RE2 from writing its own error message, as the warning below already carries the
    // reason.
    options.set_log_errors(false);
    s.pattern = std::make_unique<RE2>(setting, options);
    if (!s.pattern->ok()) {
        Engine::Debug::LogWarning("[LogMgr] The log setting is not a valid expression, only Global debug lines show: " +
                                  setting + " (" + s.pattern->error() + ")");
        return nullptr;
    }
    return s.pattern.get();
}
}  // namespace

void ConsoleLog::Debug(std::string_view message) { Engine::Debug::Log(message); }
void ConsoleLog::Debug(std::string_view message, const Engine::Object* context) {
    Engine::Debug::Log(WithContext(message, context));
}
void ConsoleLog::Warn(std::string_view message) { Engine::Debug::LogWarning(message); }
void ConsoleLog::Warn(std::string_view message, const Engine::Object* context) {
    Engine::Debug::LogWarning(WithContext(message, context));
}
void ConsoleLog::Error(std::string_view message) { Engine::Debug::LogError(message); }
void ConsoleLog::Error(std::string_view message, const Engine::Object* context) {
    Engine::Debug::LogError(WithContext(message, context));
}

void Logger::Refresh(bool e, ILog* l) {
    enable = e;
    logger = l;
}
void Logger::Debug(std::string_view message) {
    if (enable) logger->Debug(message);
}
void Logger::Debug(std::string_view message, const Engine::Object* context) {
    // The check comes before the context is used, so a disabled category does not pay for building
    // the longer line.
    if (enable) logger->Debug(message, context);
}
void Logger::Warn(std::string_view message) { logger->Warn(message); }
void Logger::Warn(std::string_view message, const Engine::Object* context) { logger->Warn(message, context); }
void Logger::Error(std::string_view message) { logger->Error(message); }
void Logger::Error(std::string_view message, const Engine::Object* context) { logger->Error(message, context); }

void LogMgr::Debug(std::string_view c, std::string_view m) { Get(c).Debug(m); }
void LogMgr::Debug(std::string_view c, std::string_view m, const Engine::Object* o) { Get(c).Debug(m, o); }
void LogMgr::Warn(std::string_view c, std::string_view m) { Get(c).Warn(m); }
void LogMgr::Warn(std::string_view c, std::string_view m, const Engine::Object* o) { Get(c).Warn(m, o); }
void LogMgr::Error(std::string_view c, std::string_view m) { Get(c).Error(m); }
void LogMgr::Error(std::string_view c, std::string_view m, const Engine::Object* o) { Get(c).Error(m, o); }

Logger& LogMgr::Get(std::string_view category) {
    GetSetting();
    auto& loggers = State().loggers;
    if (auto it = loggers.find(category); it != loggers.end()) return *it->second;
    auto logger = std::make_unique<Logger>(CheckEnable(category), &State().console);
    // Loggers are held by pointer and refreshed in place, so a reference returned here stays valid
    // when categories are added or the setting changes. Only ResetForTests destroys them.
    return *loggers.emplace(std::string(category), std::move(logger)).first->second;
}

std::string LogMgr::GetSetting() {
    auto& s = State();
    if (!s.setting) s.setting = Engine::Preferences::GetString(LogSettingSaveKey, "");
    return *s.setting;
}

void LogMgr::RefreshSetting(std::string_view set) {
    auto& s = State();
    // Must be stored before the loop, because CheckEnable reads the setting back through
    // GetSetting.
    s.setting = std::string(set);
    Engine::Preferences::SetString(LogSettingSaveKey, set);
    for (auto& [category, logger] : s.loggers) logger->Refresh(CheckEnable(category), &s.console);
}

bool LogMgr::CheckEnable(std::string_view category) {
    if (category == "Global") return true;
    const std::string setting = GetSetting();
    // An empty expression would match every category, so it is handled before the pattern is
    // consulted.
    if (setting.empty()) return false;
    const RE2* pattern = Pattern(setting);
    // The match may lie anywhere in the name: "Net|UI" enables "Network" and "MainUI" but not
    // "Audio". Anchors are needed to name one category exactly, as in "^Net$".
    return pattern && RE2::PartialMatch(re2::StringPiece(category.data(), category.size()), *pattern);
}

ConsoleLog& LogMgr::SharedConsoleLog() { return State().console; }
size_t LogMgr::LoggerCount() { return State().loggers.size(); }

void LogMgr::ResetForTests() {
    auto& s = State();
    s.setting.reset();
    s.loggers.clear();
    s.compiled = false;
    s.pattern.reset();
}

}  // namespace Base
