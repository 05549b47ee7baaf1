#pragma once
// Records every log line while alive, so tests assert the exact texts.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Debug.h"

namespace KeloTest {

struct LogLine {
    Engine::LogType type;
    std::string text;
    std::string stackTrace;
};

class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    std::vector<std::string> Texts() const;
    // Lines of one level, or lines that begin with a prefix (e.g. "[App] ").
    std::vector<std::string> Texts(Engine::LogType type) const;
    std::vector<std::string> WithPrefix(std::string_view prefix) const;
    bool Contains(std::string_view exact) const;
    bool ContainsPart(std::string_view part) const;
    size_t Count(std::string_view exact) const;
    // Errors and exceptions.
    std::vector<std::string> Errors() const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogLine> _lines;
    Engine::Debug::Listener _listener;
    bool _wasConsole;
};

}  // namespace KeloTest
