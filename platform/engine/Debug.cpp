/*
 * Formats log messages to stderr and passes them on to listeners. The Log calls all end in Write,
 * which takes the one hub's mutex and holds it through both outputs, so messages from different
 * threads come out one after another. The switches and the listener list live in that hub and
 * change under the same mutex.
 */
#include "platform/engine/Debug.h"

#include <cstdio>
#include <mutex>
#include <vector>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define KELO_HAS_BACKTRACE 1
#endif

namespace Engine {

namespace {
struct LogHub {
    std::recursive_mutex mutex;  // recursive: a listener may log
    Event<const std::string&, const std::string&, LogType> listeners;
    bool console = true;
    bool stacks = false;
};
LogHub& Hub() {
    static LogHub hub;
    return hub;
}
const char* LevelText(LogType t) {
    switch (t) {
        case LogType::Error: return "ERROR";
        case LogType::Assert: return "ASSERT";
        case LogType::Warning: return "WARN";
        case LogType::Log: return "INFO";
        case LogType::Exception: return "EXCEPTION";
    }
    return "INFO";
}
}  // namespace

void Debug::Log(std::string_view m) { Write(LogType::Log, m); }
void Debug::LogWarning(std::string_view m) { Write(LogType::Warning, m); }
void Debug::LogError(std::string_view m) { Write(LogType::Error, m); }
void Debug::LogException(const std::exception& e, std::string_view st) {
    // A trace passed by the caller wins over the one in the exception. The view points into `e`,
    // which outlives the Write call that copies it.
    if (auto* traced = dynamic_cast<const TracedError*>(&e); traced && st.empty()) st = traced->StackTrace();
    Write(LogType::Exception, e.what(), st);
}

void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& hub = Hub();
    // Listeners take std::string and printf needs a terminated string, which a string_view does
    // not promise.
    std::string condition(message);
    std::string trace(stackTrace);
    std::lock_guard lock(hub.mutex);
    // Capture fills in only a missing trace, and Assert is not among the levels that get one.
    if (trace.empty() && hub.stacks && (type == LogType::Error || type == LogType::Exception))
        trace = CurrentStackTrace();
    if (hub.console) {
        std::fprintf(stderr, "%-5s %s\n", LevelText(type), condition.c_str());
        if (!trace.empty()) std::fprintf(stderr, "%s\n", trace.c_str());
    }
    hub.listeners.Invoke(condition, trace, type);
}

void Debug::AddListener(Listener l) {
    std::lock_guard lock(Hub().mutex);
    Hub().listeners.Add(std::move(l));
}
// Takes out one registration per call. A lambda listener matches only through a kept copy of the
// delegate that was added.
void Debug::RemoveListener(const Listener& l) {
    std::lock_guard lock(Hub().mutex);
    Hub().listeners.Remove(l);
}
void Debug::SetConsoleEnabled(bool enabled) { std::lock_guard lock(Hub().mutex); Hub().console = enabled; }
bool Debug::ConsoleEnabled() { std::lock_guard lock(Hub().mutex); return Hub().console; }
void Debug::SetCaptureStackTraces(bool on) { std::lock_guard lock(Hub().mutex); Hub().stacks = on; }

std::string Debug::CurrentStackTrace() {
    std::string out;
#ifdef KELO_HAS_BACKTRACE
    void* frames[48];
    int n = backtrace(frames, 48);
    char** names = backtrace_symbols(frames, n);
    if (names) {
        // Starts at 1 to leave out this function's own frame.
        for (int i = 1; i < n; ++i) { out += names[i]; out += '\n'; }
        // backtrace_symbols returns a single malloc block, so the strings are not freed one by
        // one.
        std::free(names);
    }
#endif
    return out;
}

}  // namespace Engine
