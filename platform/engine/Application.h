#pragma once
// Application facts and notices. Folders are set by the runner; focus, pause, quit and
// low-memory notices are injected here and delivered to every listening component.
#include <string>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/Delegate.h"

namespace Engine {

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, OSXEditor, OSXPlayer, IPhonePlayer, Android };

class Application {
public:
    static const std::string& dataPath();
    static void SetDataPath(std::string path);
    // Read-only files shipped inside the package.
    static const std::string& streamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);
    // Writable per-application folder; created when set.
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);

    static const std::string& version();
    static void SetVersion(std::string version);
    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform p);
    static std::string PlatformName(RuntimePlatform p);
    static bool isMobilePlatform();
    static bool isEditor() { return false; }

    // Stable per installation: made once and kept in the persistent data folder.
    static std::string deviceUniqueIdentifier();
    // The device language as its English name ("English", "ChineseSimplified", ...), read from
    // the environment unless set.
    static const std::string& systemLanguage();
    static void SetSystemLanguage(std::string language);

    // Recorded and logged; handed to the desktop opener only when enabled.
    static void OpenURL(const std::string& url);
    static const std::vector<std::string>& OpenedUrls();
    static void SetOpenUrlsOnDesktop(bool enabled);

    static void AddLogMessageReceived(Debug::Listener listener) { Debug::AddListener(std::move(listener)); }
    static void RemoveLogMessageReceived(const Debug::Listener& listener) { Debug::RemoveListener(listener); }

    // Quitting: the runner stops driving frames and shuts the engine down.
    static void Quit(int exitCode = 0);
    static bool isQuitRequested();
    static int exitCode();
    static bool isFocused();

    // Notices, delivered at once to active behaviours and to these events.
    static void NotifyFocus(bool hasFocus);
    static void NotifyPause(bool paused);
    static void NotifyLowMemory();
    static Event<>& lowMemory();
    static Event<>& quitting();

    // Back to the defaults (tests).
    static void Reset();
};

}  // namespace Engine
