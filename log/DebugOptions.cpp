/*
 * Backs a console's option list with a table that ties each name to a member function. A button
 * press goes through the table to its member, which either sends a script snippet to the Lua
 * manager through RunSnippet or acts on the host through a hook, the preferences, the log settings
 * or the file system. Text options read and write through getter and setter pairs, and the setters
 * raise PropertyChanged. Options that restart, open a dialog or run the typed script first hide
 * the console panel.
 */
#include "log/DebugOptions.h"

#include <filesystem>

#include "core/RuntimeRef.h"
#include "log/LoadProfiler.h"
#include "log/LogMgr.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Preferences.h"

namespace Kelo {

using Engine::Debug;

DebugOptions& DebugOptions::Current() {
    static DebugOptions current;
    return current;
}

void DebugOptions::OnStartup() {
    // The hook has to be set before this runs; otherwise nothing is registered and there is no
    // second attempt.
    if (OptionRegistered) OptionRegistered(Current());
}

const std::vector<DebugOptions::Option>& DebugOptions::Options() {
    using D = DebugOptions;
    auto button = [](std::string name, std::string category, void (D::*m)()) {
        // The instance is passed in at press time, so the one static table serves any
        // DebugOptions. Buttons leave get and set empty and text options leave press empty;
        // calling an empty std::function throws, so check `kind` first.
        return Option{std::move(name), std::move(category), Kind::Button, [m](D& d) { (d.*m)(); }, {}, {}};
    };
    static const std::vector<Option> options = {
        button("DemonChannelList", "Game", &D::DemonChannelList),
        button("DemonShowDevUnlock", "Game", &D::DemonShowDevUnlock),
        button("DemonHideDevUnlock", "Game", &D::DemonHideDevUnlock),
        button("DemonRestartApp", "Game", &D::DemonRestartApp),
        Option{"Setting", "Log", Kind::Text, {}, [](D& d) { return d.Setting(); },
               [](D& d, const std::string& v) { d.SetSetting(v); }},
        button("CleanAccount", "Account", &D::CleanAccount),
        button("HotUpdateTestOpen", "Update", &D::HotUpdateTestOpen),
        button("HotUpdateTestClose", "Update", &D::HotUpdateTestClose),
        button("RestartApp", "App", &D::RestartApp),
        button("PlayVideo", "Game", &D::PlayVideo),
        button("ForceGC", "App", &D::ForceGC),
        button("SdkFunction", "Game", &D::SdkFunction),
        button("CopyDriveID", "App", &D::CopyDriveID),
        button("OpenLog", "Log", &D::OpenLog),
        button("Demon1", "Game", &D::Demon1),
        button("Demon2", "Game", &D::Demon2),
        button("AllData", "Game", &D::AllData),
        button("SkipGuide", "Game", &D::SkipGuide),
        button("Adjust", "Game", &D::Adjust),
        button("ShowHierarchy", "Game", &D::ShowHierarchy),
        button("HideHierarchy", "Game", &D::HideHierarchy),
        Option{"MyLuaScript", "Lua", Kind::Text, {}, [](D& d) { return d.MyLuaScript(); },
               [](D& d, const std::string& v) { d.SetMyLuaScript(v); }},
        button("RunLuaScript", "Lua", &D::RunLuaScript),
    };
    return options;
}

void DebugOptions::RunSnippet(std::string_view snippet) {
    // Without a Lua manager the press does nothing, and nothing is logged.
    if (ILuaManager* lua = RuntimeRef::LuaManager()) lua->SimpleDoString(snippet, "chunk");
}

void DebugOptions::HidePanelFirst() {
    // Both hooks are needed: with PanelVisible unset the panel is left as it is, even if HidePanel
    // is set.
    if (PanelVisible && PanelVisible() && HidePanel) HidePanel();
}

void DebugOptions::DemonChannelList() { RunSnippet("Game.AreaList.PanelSelectChannel:Active()"); }
void DebugOptions::DemonShowDevUnlock() { RunSnippet("DevUnlock(0)"); }
void DebugOptions::DemonHideDevUnlock() { RunSnippet("DevUnlock(1)"); }
void DebugOptions::DemonRestartApp() {
    HidePanelFirst();
    RunSnippet("Main.RestartGame()");
}

std::string DebugOptions::Setting() {
    // LogMgr holds the real value; the `setting` field is only a copy, renewed on each read.
    setting = Base::LogMgr::GetSetting();
    return setting;
}

void DebugOptions::SetSetting(const std::string& value) {
    setting = value;
    // LogMgr is updated before listeners are told, because a listener reading Setting() back gets
    // its answer from LogMgr.
    Base::LogMgr::RefreshSetting(value);
    OnPropertyChanged("Setting");
}

void DebugOptions::CleanAccount() {
    for (const char* key : {"Account", "TestAccount"}) {
        const std::string old = Engine::Preferences::GetString(key, "");
        // A missing key and an empty stored value look the same here; both are skipped without a
        // log entry.
        if (old.empty()) continue;
        Engine::Preferences::DeleteKey(key);
        Debug::Log("清除账号：" + old);
    }
}

namespace {
// Shared by both update-test options, so that closing looks for the very folder that opening made.
std::string MarkerFolder() {
    return (std::filesystem::path(Engine::Application::persistentDataPath()) / "1").string();
}
}  // namespace

void DebugOptions::HotUpdateTestOpen() {
    const std::string path = MarkerFolder();
    std::error_code ec;
    // A plain file of that name counts as existing too. The error_code overloads report failures
    // through `ec` instead of throwing.
    if (std::filesystem::exists(path, ec)) {
        Debug::LogWarning("指定的目录/文件已存在：" + path);
        return;
    }
    // create_directories can return false without setting an error, hence the fixed "not created"
    // text.
    if (std::filesystem::create_directories(path, ec) && !ec) Debug::Log("建立目录成功：" + path);
    else Debug::LogError("建立目录失败：" + (ec ? ec.message() : std::string("not created")));
}

void DebugOptions::HotUpdateTestClose() {
    const std::string path = MarkerFolder();
    std::error_code ec;
    // A plain file at this path is reported as a missing folder and left in place, as is a path
    // that cannot be examined.
    if (!std::filesystem::is_directory(path, ec)) {
        Debug::LogWarning("指定的目录不存在：" + path);
        return;
    }
    // remove() refuses a folder that holds files, which is what the option promises
    if (std::filesystem::remove(path, ec) && !ec) Debug::Log("删除目录成功：" + path);
    else Debug::LogError("删除目录出错：" + (ec ? ec.message() : std::string("not removed")));
}

void DebugOptions::RestartApp() {
    HidePanelFirst();
    // Restarts through the host's hook, whereas DemonRestartApp asks the game's scripts to do it.
    if (AppRestart) AppRestart();
}

void DebugOptions::PlayVideo() {
    HidePanelFirst();
    RunSnippet("SWidgets.Dialog:Show({data = {url = 'OpenVideo.mp4'}, dialogType = 'Video'})");
}

void DebugOptions::ForceGC() { RunSnippet("ForceGC()"); }

void DebugOptions::SdkFunction() {
    HidePanelFirst();
    RunSnippet("SWidgets.Sdk:Active()");
}

void DebugOptions::CopyDriveID() {
    const std::string id = LoadProfiler::GetDeviceID();
    // The hook returns true only when the copy worked. In all other cases the id goes to the log,
    // where it can still be read.
    if (SetClipboard && SetClipboard(id)) Debug::Log("Already  copy  id : " + id);
    else Debug::Log("[DebugOptions] No clipboard here, the device id is : " + id);
}

void DebugOptions::OpenLog() { Debug::SetConsoleEnabled(true); }
void DebugOptions::Demon1() { RunSnippet("Demo1()"); }
void DebugOptions::Demon2() { RunSnippet("Demo2()"); }
void DebugOptions::AllData() { RunSnippet("AllData()"); }
void DebugOptions::SkipGuide() { RunSnippet("SkipGuide()"); }
void DebugOptions::Adjust() { RunSnippet("Adjust()"); }
void DebugOptions::ShowHierarchy() { RunSnippet("ShowHierarchy()"); }
void DebugOptions::HideHierarchy() { RunSnippet("HideHierarchy()"); }

void DebugOptions::SetMyLuaScript(const std::string& script) {
    // Only stores the text; it runs when RunLuaScript is pressed.
    mLuaScript = script;
    OnPropertyChanged("MyLuaScript");
}

void DebugOptions::RunLuaScript() {
    HidePanelFirst();
    // The panel is hidden even when there is no script to run.
    if (!mLuaScript.empty()) RunSnippet(mLuaScript);
}

// Passes the instance along with the name, so a listener can read the new value from it.
void DebugOptions::OnPropertyChanged(const std::string& propertyName) { PropertyChanged.Invoke(this, propertyName); }

}  // namespace Kelo
