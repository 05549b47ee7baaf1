#pragma once
// The load-time profiling functions of the scripts' "Utilities": a two-call stopwatch keyed by a
// name for scripts, and one keyed by load for the bundle reads of the resource manager, so two
// overlapping reads of one bundle are measured apart and a failed read leaves nothing behind.
// Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Kelo {

struct ResProfilingData {
    float time = 0;          // seconds since start-up
    int32_t frameCount = 0;
};

enum class LoadStage { Start, Done, Failed };

class LoadProfiler final {
public:
    LoadProfiler() = delete;

    static void ShowFrameInfo(std::string_view methodName, int32_t lineNumber);
    // First call starts the measurement of `resStr`, the second writes it and forgets the key.
    static void ShowResLoadTime(const std::optional<std::string>& resStr, std::string_view extra);
    static void ShowABLoadTime(const std::string& abResStr, std::string_view extra);
    static void ShowScriptResLoadTime(const std::string& scriptResStr, std::string_view extra);
    // One bundle read of the resource manager: `load` names the read, `name` the bundle.
    static void BundleLoad(uint64_t load, const std::string& name, std::string_view extra, LoadStage stage);
    static std::string GetDeviceID();

    static size_t PendingCount();  // measurements started and not ended (names and loads)
    static void Reset();           // tests

private:
    static bool Enabled(std::string_view setting);
    static void Finish(const ResProfilingData& started, std::string_view name, std::string_view extra);
};

}  // namespace Kelo
