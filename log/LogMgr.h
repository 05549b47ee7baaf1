#pragma once
// Tagged logging: debug lines of a category pass only when the log setting (one regular
// expression, kept in the persistent preferences) matches the category; warnings and errors
// always pass. Everything ends in the engine log, where the error capture sees it.
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {
class Object;
}

namespace Base {

class ILog {
public:
    virtual ~ILog() = default;
    virtual void Debug(std::string_view message) = 0;
    virtual void Debug(std::string_view message, const Engine::Object* context) = 0;
    virtual void Warn(std::string_view message) = 0;
    virtual void Warn(std::string_view message, const Engine::Object* context) = 0;
    virtual void Error(std::string_view message) = 0;
    virtual void Error(std::string_view message, const Engine::Object* context) = 0;
};

// Debug at information level, Warn at warning level, Error at error level. The engine log keeps
// no object per line, so a context adds its name to the line instead.
class ConsoleLog final : public ILog {
public:
    void Debug(std::string_view message) override;
    void Debug(std::string_view message, const Engine::Object* context) override;
    void Warn(std::string_view message) override;
    void Warn(std::string_view message, const Engine::Object* context) override;
    void Error(std::string_view message) override;
    void Error(std::string_view message, const Engine::Object* context) override;
};

class Logger final : public ILog {
public:
    Logger(bool enable, ILog* logger) : enable(enable), logger(logger) {}
    void Refresh(bool enable, ILog* logger);
    void Debug(std::string_view message) override;
    void Debug(std::string_view message, const Engine::Object* context) override;
    void Warn(std::string_view message) override;
    void Warn(std::string_view message, const Engine::Object* context) override;
    void Error(std::string_view message) override;
    void Error(std::string_view message, const Engine::Object* context) override;

    bool enable;
    ILog* logger;  // the shared ConsoleLog, which lives for the process
};

class LogMgr final {
public:
    LogMgr() = delete;
    static constexpr std::string_view LogSettingSaveKey = "__log_setting_key__";

    static void Debug(std::string_view category, std::string_view message);
    static void Debug(std::string_view category, std::string_view message, const Engine::Object* context);
    static void Warn(std::string_view category, std::string_view message);
    static void Warn(std::string_view category, std::string_view message, const Engine::Object* context);
    static void Error(std::string_view category, std::string_view message);
    static void Error(std::string_view category, std::string_view message, const Engine::Object* context);

    static Logger& Get(std::string_view category);
    static std::string GetSetting();
    // Stores `set` (valid expression or not) and re-evaluates every logger.
    static void RefreshSetting(std::string_view set);
    // A setting that is not a valid expression enables no category but "Global" (as an empty one
    // does); one warning names it when it is first evaluated, not one per line.
    static bool CheckEnable(std::string_view category);

    static ConsoleLog& SharedConsoleLog();
    static size_t LoggerCount();
    // Forgets the in-memory setting and loggers, so the preference is read again (tests).
    static void ResetForTests();
};

}  // namespace Base
