#pragma once
// The engine log: one line per call with its level, optional stack trace; every line also goes to
// the subscribers of MessageReceived (Application::LogMessageReceived is the same list).
// Safe to call from any thread; subscribers run on the calling thread.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/Delegate.h"

namespace Engine {

// An error that carries the stack trace of where it was raised (a script traceback); the log
// writes that trace with it.
class TracedError : public std::runtime_error {
public:
    TracedError(const std::string& message, std::string stackTrace)
        : std::runtime_error(message), _stackTrace(std::move(stackTrace)) {}
    const std::string& StackTrace() const { return _stackTrace; }

private:
    std::string _stackTrace;
};

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

class Debug {
public:
    using Listener = Delegate<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
    static void LogException(const std::exception& e, std::string_view stackTrace = {});
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    static void AddListener(Listener l);
    static void RemoveListener(const Listener& l);

    // Lowest level written to stderr (subscribers always get every line); Log by default.
    static void SetConsoleEnabled(bool enabled);
    static bool ConsoleEnabled();
    // Attach a stack trace text to error lines that have none (off by default: costly).
    static void SetCaptureStackTraces(bool on);
    static std::string CurrentStackTrace();
};

}  // namespace Engine
