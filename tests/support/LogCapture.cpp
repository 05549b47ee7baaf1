/*
 * Registers a listener with the engine's log for the life of the object and stores each line it
 * receives. Queries work on the copy that Lines takes under the mutex, so logging from another
 * thread can go on while they search. Text comparisons are case-sensitive.
 */
#include "tests/support/LogCapture.h"

namespace KeloTest {

// The console state is read before it is switched off, so the destructor can put it back.
LogCapture::LogCapture(bool quiet) : _wasConsole(Engine::Debug::ConsoleEnabled()) {
    _listener = Engine::Debug::Listener([this](const std::string& c, const std::string& st, Engine::LogType t) {
        std::lock_guard lock(_mutex);
        _lines.push_back({t, c, st});
    });
    Engine::Debug::AddListener(_listener);
    if (quiet) Engine::Debug::SetConsoleEnabled(false);
}

LogCapture::~LogCapture() {
    // The listener captures this, so it is removed before the members it writes to are destroyed.
    Engine::Debug::RemoveListener(_listener);
    Engine::Debug::SetConsoleEnabled(_wasConsole);
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> out;
    for (auto& l : Lines()) out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::Texts(Engine::LogType type) const {
    std::vector<std::string> out;
    for (auto& l : Lines())
        if (l.type == type) out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::WithPrefix(std::string_view prefix) const {
    std::vector<std::string> out;
    // substr stops at the end of the text, so a line shorter than the prefix simply does not
    // match.
    for (auto& l : Lines())
        if (std::string_view(l.text).substr(0, prefix.size()) == prefix) out.push_back(l.text);
    return out;
}

bool LogCapture::Contains(std::string_view exact) const { return Count(exact) > 0; }

bool LogCapture::ContainsPart(std::string_view part) const {
    for (auto& l : Lines())
        if (l.text.find(part) != std::string::npos) return true;
    return false;
}

size_t LogCapture::Count(std::string_view exact) const {
    size_t n = 0;
    for (auto& l : Lines())
        if (l.text == exact) ++n;
    return n;
}

std::vector<std::string> LogCapture::Errors() const {
    std::vector<std::string> out;
    for (auto& l : Lines())
        if (l.type == Engine::LogType::Error || l.type == Engine::LogType::Exception) out.push_back(l.text);
    return out;
}

void LogCapture::Clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

}  // namespace KeloTest
