#pragma once
// The options a tester works with in the debug console: most run a fixed snippet of the game's
// scripts, a few act on the host (restart, log filter, account preferences, the update-test
// marker folder, the device id). Main thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Delegate.h"

namespace Kelo {

class DebugOptions final {
public:
    enum class Kind { Button, Text };
    // One entry of the console's option list.
    struct Option {
        std::string name;
        std::string category;
        Kind kind;
        std::function<void(DebugOptions&)> press;                        // buttons
        std::function<std::string(DebugOptions&)> get;                   // text fields
        std::function<void(DebugOptions&, const std::string&)> set;      // text fields
    };

    static DebugOptions& Current();
    // Puts Current into the console's option registry (OptionRegistered).
    static void OnStartup();
    static const std::vector<Option>& Options();

    void DemonChannelList();
    void DemonShowDevUnlock();
    void DemonHideDevUnlock();
    void DemonRestartApp();
    std::string Setting();
    void SetSetting(const std::string& value);
    void CleanAccount();
    void HotUpdateTestOpen();
    void HotUpdateTestClose();
    void RestartApp();
    void PlayVideo();
    void ForceGC();
    void SdkFunction();
    void CopyDriveID();
    void OpenLog();
    void Demon1();
    void Demon2();
    void AllData();
    void SkipGuide();
    void Adjust();
    void ShowHierarchy();
    void HideHierarchy();
    const std::string& MyLuaScript() const { return mLuaScript; }
    void SetMyLuaScript(const std::string& script);
    void RunLuaScript();

    void OnPropertyChanged(const std::string& propertyName);
    Engine::Event<DebugOptions*, const std::string&> PropertyChanged;

    std::string setting;
    std::string mLuaScript;

    // Hooks of what sits above this folder; unset hooks do nothing.
    static inline std::function<void()> AppRestart;                  // App.Restart
    static inline std::function<bool()> PanelVisible;                // the console's panel
    static inline std::function<void()> HidePanel;
    static inline std::function<bool(const std::string&)> SetClipboard;  // true when copied
    static inline std::function<void(DebugOptions&)> OptionRegistered;

private:
    void RunSnippet(std::string_view snippet);
    void HidePanelFirst();
};

}  // namespace Kelo
