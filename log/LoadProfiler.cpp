/*
 * Measures how long named resources and single bundle reads take, in seconds and in frames, and
 * writes completed measurements to the engine log. Two stopwatches share one process-wide state:
 * the name-keyed one takes the first call for a name as the start and the next as the end, while
 * the load-keyed one is told its stage. Both store the time and frame number at the start and
 * remove that entry at the end, and Finish turns the difference into a line.
 */
#include "log/LoadProfiler.h"

#include <charconv>

#include "core/RuntimeRef.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"

namespace Kelo {

using Engine::Debug;

namespace {
struct ProfilingState {
    float lastTime = 0;
    std::optional<std::map<std::string, ResProfilingData, std::less<>>> resProfiling;
    std::map<uint64_t, ResProfilingData> loads;
};
ProfilingState& State() {
    static ProfilingState s;
    return s;
}

constexpr size_t kMaxPendingLoads = 1024;

float Now() { return static_cast<float>(Engine::Time::RealtimeSinceStartup()); }
int32_t Frame() { return static_cast<int32_t>(Engine::Time::frameCount()); }

// The shortest text that reads back as the same float.
std::string FloatText(float v) {
    char buf[32];
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
}  // namespace

void LoadProfiler::ShowFrameInfo(std::string_view methodName, int32_t lineNumber) {
    const float now = Now();
    Debug::LogWarning(std::string(methodName) + " : " + std::to_string(lineNumber) + ", Frame Count " +
                      std::to_string(Engine::Time::frameCount()) + ", Rendered Frame Count " +
                      std::to_string(Engine::Time::renderedFrameCount()) + ", time " + FloatText(now) +
                      ", time delay " + FloatText(now - State().lastTime));
    // Moves the reference point for the next call: calls at 10 and 12.5 seconds make the second
    // report a delay of 2.5. The first call after start-up or Reset measures from 0.
    State().lastTime = now;
}

void LoadProfiler::Finish(const ResProfilingData& started, std::string_view name, std::string_view extra) {
    const float elapsed = Now() - started.time;
    const int32_t frames = Frame() - started.frameCount;
    const std::string line = "Cost ," + FloatText(elapsed) + ", second(s) to load ," + std::string(name) + ", frame ," +
                             std::to_string(frames) + ", " + std::string(extra);
    // Strictly more than half a second is a warning: 0.75 warns, exactly 0.5 is an ordinary line.
    if (elapsed > 0.5f) Debug::LogWarning(line);
    else Debug::Log(line);
}

void LoadProfiler::ShowResLoadTime(const std::optional<std::string>& resStr, std::string_view extra) {
    auto& s = State();
    if (!s.resProfiling) s.resProfiling.emplace();
    if (!resStr) return;
    auto it = s.resProfiling->find(*resStr);
    if (it == s.resProfiling->end()) {
        s.resProfiling->emplace(*resStr, ResProfilingData{Now(), Frame()});
        return;
    }
    // Copied because the erase destroys the entry that Finish still needs.
    const ResProfilingData started = it->second;
    s.resProfiling->erase(it);
    Finish(started, *resStr, extra);
}

bool LoadProfiler::Enabled(std::string_view setting) {
    IVeskConfig* config = RuntimeRef::VeskConfig();
    return config && config->GetB(setting);
}

void LoadProfiler::ShowABLoadTime(const std::string& abResStr, std::string_view extra) {
    if (abResStr.starts_with("game/config_")) return;
    if (Enabled("DBGLogABLoad")) ShowResLoadTime(abResStr, extra);
}

void LoadProfiler::ShowScriptResLoadTime(const std::string& scriptResStr, std::string_view extra) {
    if (Enabled("DBGLogWidgetLoad")) ShowResLoadTime(scriptResStr, extra);
}

void LoadProfiler::BundleLoad(uint64_t load, const std::string& name, std::string_view extra, LoadStage stage) {
    auto& loads = State().loads;
    if (stage == LoadStage::Start) {
        // The setting is read only at the start. Done and Failed look for the stored entry
        // instead, so a read begun while logging was on is still ended after it is switched off,
        // and one never recorded is ignored.
        if (name.starts_with("game/config_") || !Enabled("DBGLogABLoad")) return;
        // a read abandoned half-way (its manager freed) never ends: the oldest such go first
        if (loads.size() >= kMaxPendingLoads) loads.erase(loads.begin());
        loads[load] = ResProfilingData{Now(), Frame()};
        return;
    }
    auto it = loads.find(load);
    if (it == loads.end()) return;
    const ResProfilingData started = it->second;
    loads.erase(it);
    if (stage == LoadStage::Done) Finish(started, name, extra);
}

std::string LoadProfiler::GetDeviceID() { return Engine::Application::deviceUniqueIdentifier(); }

size_t LoadProfiler::PendingCount() {
    auto& s = State();
    return s.loads.size() + (s.resProfiling ? s.resProfiling->size() : 0);
}

void LoadProfiler::Reset() {
    auto& s = State();
    s.lastTime = 0;
    s.resProfiling.reset();
    s.loads.clear();
}

}  // namespace Kelo
