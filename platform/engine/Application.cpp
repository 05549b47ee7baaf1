/*
 * Keeps the application's facts in one process-wide record, read and changed through static
 * accessors, and passes focus, pause and low-memory notices on to behaviours or event handlers.
 * The language and the device identifier are worked out on first request and then cached, and an
 * empty cached string means "not worked out yet". The identifier is stored inside the persistent
 * data folder, so changing that folder drops the cached one. Nothing here takes a lock.
 */
#include "platform/engine/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/engine/Ascii.h"
#include "platform/engine/detail/World.h"

// POSIX leaves this declaration to the program; it hands the child process in OpenURL the same
// environment.
extern char** environ;

namespace Engine {

namespace fs = std::filesystem;

namespace {
struct AppState {
    std::string dataPath = fs::current_path().string();
    std::string streamingAssetsPath = (fs::current_path() / "StreamingAssets").string();
    std::string persistentDataPath = (fs::temp_directory_path() / "kelo-persistent").string();
    std::string version = "1.0.0";
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string deviceId;
    std::string language;
    std::vector<std::string> openedUrls;
    bool openOnDesktop = false;
    bool quitRequested = false;
    int exitCode = 0;
    bool focused = true;
    Event<> lowMemory;
    Event<> quitting;
};
// Built on the first call, so the default folders come from the working directory at that moment
// and a later change of directory doesn't move them.
AppState& S() {
    static AppState s;
    return s;
}

// Matches lower-cased prefixes, so encoding suffixes don't matter: "zh_TW.UTF-8" becomes
// "zh_tw.utf-8" and gives ChineseTraditional. The traditional variants must be tested before plain
// "zh", which would otherwise claim them.
std::string LanguageFromLocale(std::string loc) {
    if (loc.empty() || loc == "C" || loc == "POSIX") return "English";
    const std::string lower = Ascii::ToLower(loc);
    auto starts = [&](const char* p) { return lower.rfind(p, 0) == 0; };
    if (starts("zh_tw") || starts("zh_hk") || starts("zh_mo") || starts("zh-hant")) return "ChineseTraditional";
    if (starts("zh")) return "ChineseSimplified";
    static const std::pair<const char*, const char*> kNames[] = {
        {"en", "English"}, {"ja", "Japanese"}, {"ko", "Korean"}, {"fr", "French"}, {"de", "German"},
        {"es", "Spanish"}, {"pt", "Portuguese"}, {"ru", "Russian"}, {"it", "Italian"}, {"th", "Thai"},
        {"vi", "Vietnamese"}, {"id", "Indonesian"}, {"ar", "Arabic"}, {"tr", "Turkish"}, {"he", "Hebrew"},
    };
    for (auto& [code, name] : kNames)
        if (starts(code)) return name;
    return "Unknown";
}

// Two 64-bit values give 16 hex digits each, 32 in all, the length deviceUniqueIdentifier demands
// when reading the file back. Digits go out one at a time, lowest first, so zeros are kept: 0x1F
// is written as "f1" and fourteen zeros.
std::string NewDeviceId() {
    std::random_device rd;
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
    std::ostringstream out;
    out << std::hex;
    for (int i = 0; i < 2; ++i) {
        uint64_t v = gen();
        for (int b = 0; b < 16; ++b) out << ((v >> (b * 4)) & 0xF);
    }
    return out.str();
}
}  // namespace

const std::string& Application::dataPath() { return S().dataPath; }
void Application::SetDataPath(std::string p) { S().dataPath = std::move(p); }
const std::string& Application::streamingAssetsPath() { return S().streamingAssetsPath; }
void Application::SetStreamingAssetsPath(std::string p) { S().streamingAssetsPath = std::move(p); }
const std::string& Application::persistentDataPath() { return S().persistentDataPath; }
// A folder that can't be created is logged, not refused: the path is taken either way.
void Application::SetPersistentDataPath(std::string p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) Debug::LogError("Can't create the persistent data folder " + p + ": " + ec.message());
    S().persistentDataPath = std::move(p);
    S().deviceId.clear();
}

const std::string& Application::version() { return S().version; }
void Application::SetVersion(std::string v) { S().version = std::move(v); }
RuntimePlatform Application::platform() { return S().platform; }
void Application::SetPlatform(RuntimePlatform p) { S().platform = p; }
bool Application::isMobilePlatform() {
    return S().platform == RuntimePlatform::Android || S().platform == RuntimePlatform::IPhonePlayer;
}

std::string Application::PlatformName(RuntimePlatform p) {
    switch (p) {
        case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
        case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
        case RuntimePlatform::OSXEditor: return "OSXEditor";
        case RuntimePlatform::OSXPlayer: return "OSXPlayer";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::Android: return "Android";
    }
    return "LinuxPlayer";
}

// Looks in memory, then in the file, and only then makes a new identifier.
std::string Application::deviceUniqueIdentifier() {
    auto& s = S();
    if (!s.deviceId.empty()) return s.deviceId;
    fs::path file = fs::path(s.persistentDataPath) / ".device-id";
    std::ifstream in(file);
    std::string id;
    // Only the length is checked; a missing, empty or cut-off first line leads to a new identifier
    // that replaces the file.
    if (in && std::getline(in, id) && id.size() == 32) {
        s.deviceId = id;
        return id;
    }
    id = NewDeviceId();
    std::error_code ec;
    fs::create_directories(s.persistentDataPath, ec);
    // Written under a temporary name and then renamed, so a run stopped midway doesn't leave a
    // half-written identifier under the final name. The inner block closes the stream, flushing
    // it, before the rename.
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << id << "\n";
    }
    fs::rename(tmp, file, ec);
    if (ec) Debug::LogWarning("Can't keep the device identifier in " + file.string() + ": " + ec.message());
    // Cached even when saving failed, so the answer stays the same until the cache is cleared.
    s.deviceId = id;
    return id;
}

const std::string& Application::systemLanguage() {
    auto& s = S();
    if (s.language.empty()) {
        // The usual POSIX precedence; a variable that is set but empty counts as unset and the
        // next one is tried.
        const char* v = std::getenv("LC_ALL");
        if (!v || !*v) v = std::getenv("LC_MESSAGES");
        if (!v || !*v) v = std::getenv("LANG");
        s.language = LanguageFromLocale(v ? v : "");
    }
    return s.language;
}
void Application::SetSystemLanguage(std::string language) { S().language = std::move(language); }

void Application::OpenURL(const std::string& url) {
    auto& s = S();
    // Recorded before the desktop check, so OpenedUrls also lists addresses that were never handed
    // to an opener.
    s.openedUrls.push_back(url);
    Debug::Log("[Application] OpenURL: " + url);
    if (!s.openOnDesktop) return;
    // argv, never a shell: the address cannot become a command
    pid_t pid;
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        Debug::LogWarning("[Application] No desktop opener for " + url);
}
const std::vector<std::string>& Application::OpenedUrls() { return S().openedUrls; }
void Application::SetOpenUrlsOnDesktop(bool enabled) { S().openOnDesktop = enabled; }

// Only records the request; a later call replaces the exit code.
void Application::Quit(int code) {
    S().quitRequested = true;
    S().exitCode = code;
}
bool Application::isQuitRequested() { return S().quitRequested; }
int Application::exitCode() { return S().exitCode; }
bool Application::isFocused() { return S().focused; }

void Application::NotifyFocus(bool hasFocus) {
    // Stored before delivery, so a behaviour asking isFocused inside its callback sees the new
    // value.
    S().focused = hasFocus;
    detail::DeliverToBehaviours([](Behaviour& b, bool v) { b.OnApplicationFocus(v); }, hasFocus, true);
}
void Application::NotifyPause(bool paused) {
    detail::DeliverToBehaviours([](Behaviour& b, bool v) { b.OnApplicationPause(v); }, paused, true);
}
void Application::NotifyLowMemory() {
    S().lowMemory.InvokeEach([](auto&& call) { detail::Call("a low-memory handler", call); });
}
Event<>& Application::lowMemory() { return S().lowMemory; }
Event<>& Application::quitting() { return S().quitting; }

// Folders and version keep their values. Clearing the identifier only empties the cache; the file
// stays, so the next request reads the same one if it was saved.
void Application::Reset() {
    auto& s = S();
    s.quitRequested = false;
    s.exitCode = 0;
    s.focused = true;
    s.openedUrls.clear();
    s.openOnDesktop = false;
    s.language.clear();
    s.deviceId.clear();
    s.platform = RuntimePlatform::LinuxPlayer;
    s.lowMemory.Clear();
    s.quitting.Clear();
}

}  // namespace Engine
