/*
 * Keeps language files current by comparing three tables of entries, one list per language:
 * shipped, cached on the device, and published by the server. Init fills them from the hand-over
 * and the saved list, InitAppLang fetches a missing language and picks the changed files of those
 * present, StartUpdate downloads the picks, and a commit callback set in the constructor records
 * them. The tables share entry objects, whose OldFile link, set in Init, decides what is picked
 * and which copy is removed. Init must run first: without its tables the other steps end early or
 * report failure.
 */
#include "update/LanguageUpdater.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>

#include "core/RuntimeRef.h"
#include "locale/Locale.h"
#include "platform/engine/Debug.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/ResourceManager.h"
#include "update/DurableFile.h"
#include "update/DynamicAsyncController.h"
#include "update/model/StagedFiles.h"

namespace Kelo {

using Engine::Debug;
namespace fs = std::filesystem;

namespace {
// Configured names and looked-up ones both pass through here, so "EN" and "en" meet as one key.
// Plain char could be negative, for which std::tolower is undefined.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
// Strips line breaks and tabs but leaves spaces, so a stray carriage return does not reach the
// version comparison or the saved list.
std::string TrimVersionLine(std::string_view s) {
    auto isTrim = [](char c) { return c == '\n' || c == '\r' || c == '\t'; };
    while (!s.empty() && isTrim(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrim(s.back())) s.remove_suffix(1);
    return std::string(s);
}
bool NeedsUpdate(const ResourceInfoPtr& e) { return e && e->HasDifferentOldFile(); }

ResourceManager* Manager() {
    return ResourceManager::HasInstance() ? &ResourceManager::Instance() : nullptr;
}
}  // namespace

LanguageUpdater::LanguageUpdater() {
    // its existence makes the resource updater set language files aside and hand them here
    ResourceUpdater::LanguageUpdaterInit = [](LanguageHandOver data) { return LanguageUpdater::Instance().Init(std::move(data)); };
    ResourceUpdater::LanguageFilesCommitted = [] {
        if (LanguageUpdater::HasInstance()) LanguageUpdater::Instance().AfterUpdateSuccess();
    };
}

// The Init hook calls Instance() without a check, so neither hook may stay set once this object is
// gone.
LanguageUpdater::~LanguageUpdater() {
    ResourceUpdater::LanguageUpdaterInit = nullptr;
    ResourceUpdater::LanguageFilesCommitted = nullptr;
}

std::shared_ptr<ILanguageUpdater> LanguageUpdater::Shared() { return InstancePtr(); }

std::string LanguageUpdater::SaveDataPath() const { return ResourceConfig::SaveDataPath(); }

std::vector<std::string> LanguageUpdater::keys() const {
    if (LanguageKeys) return LanguageKeys();
    std::vector<std::string> out;
    if (const auto& config = Locale::Instance().GetLanguageConfig())
        for (const auto& item : config->l) {
            std::string k = Lower(item.v);
            if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(std::move(k));
        }
    return out;
}

// The first key, in the order given, that occurs anywhere in the name wins: with "en" and "zh",
// "lang_zh_ui" gives "zh". An empty key is passed over because it would match any name.
std::optional<std::string> LanguageUpdater::keyOf(std::string_view name, const std::vector<std::string>& ks) const {
    for (const auto& k : ks)
        if (!k.empty() && name.find(k) != std::string_view::npos) return k;
    return std::nullopt;
}

// Null means the table has no such language, which differs from an empty list. The pointer leads
// into the vector, so adding a language to the table can leave it dangling and it must be fetched
// again.
std::vector<ResourceInfoPtr>* LanguageUpdater::listOf(LangDict& dict, std::string_view key) {
    for (auto& [k, list] : dict)
        if (k == key) return &list;
    return nullptr;
}
const std::vector<ResourceInfoPtr>* LanguageUpdater::listOf(const LangDict& dict, std::string_view key) {
    for (const auto& [k, list] : dict)
        if (k == key) return &list;
    return nullptr;
}

void LanguageUpdater::LogFormat(const std::string& message) { Debug::Log(message); }

void LanguageUpdater::ReadLangAssets() {
    LangAssetsFile file(saveLangPath);
    file.Read();
    _saveLangAssets = file.Lines();
}

// The file is committed before _saveLangAssets changes, so a commit that throws leaves the lines
// in memory as they were. Callers have to catch that exception.
void LanguageUpdater::WriteLangAssets(std::string_view text, bool append) {
    // An append rewrites the whole file too: a crash leaves the old list or the new one.
    std::string whole;
    if (append) {
        for (const auto& l : _saveLangAssets) whole += l + "\n";
        whole += std::string(text) + "\n";
    } else {
        whole = std::string(text);
        if (whole.empty() || whole.back() != '\n') whole += "\n";
    }
    CommitFileDurably(saveLangPath, whole);
    if (append) {
        _saveLangAssets.emplace_back(text);
    } else {
        _saveLangAssets = VersionFile::FromText(saveLangPath, whole).lines;
        // The final line break can read back as an empty last line. Kept, it would become a blank
        // line between entries at the next append.
        if (!_saveLangAssets.empty() && _saveLangAssets.back().empty()) _saveLangAssets.pop_back();
    }
}

// Decides, for the published files, which local copy each would replace. Missing or empty input
// ends the routine before any table changes.
Engine::Routine LanguageUpdater::Init(LanguageHandOver data) {
    auto keep = InstancePtr();
    if (!data.remoteVersion || data.remoteVersion->empty() || data.diffLangFiles.empty()) {
        Debug::Log("[LanguageUpdater]  Init failed , remoteVersion null.");
        co_return;
    }
    _cdnUrl = data.cdnUrl;
    remoteVersion = TrimVersionLine(*data.remoteVersion);
    if (saveLangPath.empty()) saveLangPath = (fs::path(SaveDataPath()) / std::string(kLangFileName)).string();
    ReadLangAssets();
    appVersion = data.apkFiles && !data.apkFiles->lines.empty() ? TrimVersionLine(data.apkFiles->lines[0]) : std::string();
    std::optional<ResourceVersionInfo> saved;
    if (!_saveLangAssets.empty()) {
        saved = ResourceVersionInfo(_saveLangAssets[0]);
    } else {
        try {
            WriteLangAssets(appVersion, false);
        } catch (const std::exception& e) {
            Debug::LogError(std::string("[LanguageUpdater] Write lang.txt failed: ") + e.what());
        }
    }
    const ResourceVersionInfo app(appVersion), remote(remoteVersion);
    // No saved list counts as older than the package. With the package at 1.5, the saved list at
    // 1.3 and the server at 1.7 the flags are true, false, false: cached entries get no link to
    // the package, while published ones link to a cached copy first and a packaged file second.
    const bool appNewerThanSaved = !saved || app.IsNewVersion(*saved);
    const bool appNewerThanRemote = app.IsNewVersion(remote);
    const bool savedNewerThanRemote = saved && saved->IsNewVersion(remote);
    Debug::Log(fmt::format("[LanguageUpdater] Compare  Version : {0}, {1}, {2}, {3}, {4}, {5}", appVersion,
                           saved ? saved->Version() : std::string(), remoteVersion, appNewerThanSaved, appNewerThanRemote,
                           savedNewerThanRemote));

    const auto ks = keys();
    // A list for each key is made up front, so listOf finds one for whatever keyOf returns and the
    // loops below dereference it unchecked.
    auto fresh = [&ks] {
        LangDict d;
        for (const auto& k : ks) d.emplace_back(k, std::vector<ResourceInfoPtr>{});
        return d;
    };
    appLangDict = fresh();
    cacheLangDict = fresh();
    remoteLangDict = fresh();
    appRemoteFiles.clear();
    _hasDicts = true;
    if (data.apkFiles)
        for (const auto& e : data.apkFiles->Entries())
            if (IsLangAsset(e->Name))
                if (auto k = keyOf(e->Name, ks)) listOf(appLangDict, *k)->push_back(e);
    tmpMap.clear();
    for (size_t i = 1; i < _saveLangAssets.size(); ++i) {
        if (_saveLangAssets[i].empty()) continue;
        auto parsed = ResourceInfo::Parse(_saveLangAssets[i]);
        if (!parsed) {
            Debug::LogError("[LanguageUpdater] " + saveLangPath + ":" + std::to_string(i + 1) + ": " + parsed.Error());
            continue;
        }
        auto e = std::make_shared<ResourceInfo>(std::move(*parsed));
        if (!appNewerThanSaved)
            if (auto it = data.appFileDict.find(e->Name); it != data.appFileDict.end()) e->OldFile = it->second;
        tmpMap.emplace(e->Name, e);
        if (auto k = keyOf(e->Name, ks)) listOf(cacheLangDict, *k)->push_back(e);
    }
    for (const auto& e : data.diffLangFiles) {
        auto k = keyOf(e->Name, ks);
        if (!k) continue;
        e->OldFile = nullptr;
        // The cached copy is preferred and the packaged file is the fallback. Each is ruled out
        // when its own version is newer than the server's. If neither fits, OldFile stays null and
        // there is nothing to replace.
        if (auto it = tmpMap.find(e->Name); !savedNewerThanRemote && it != tmpMap.end()) e->OldFile = it->second;
        else if (!appNewerThanRemote)
            if (auto b = data.appFileDict.find(e->Name); b != data.appFileDict.end()) e->OldFile = b->second;
        listOf(remoteLangDict, *k)->push_back(e);
    }
    IsUseDynamicAsync = RuntimeRef::VeskConfig() ? RuntimeRef::VeskConfig()->GetB("UseDynamicAsync_Lang") : false;
    co_await CheckAppLangDict();
}

Engine::Routine LanguageUpdater::CheckAppLangDict() {
    // A language listed in the packaged list but not shipped (its files left out of the package)
    // counts as absent: one packaged file present is enough.
    const fs::path package(ResourceConfig::AppDataPath());
    for (auto& [key, list] : appLangDict) {
        const auto* cached = listOf(cacheLangDict, key);
        // A cache at least as large as the packaged list settles the matter without touching the
        // disk: 12 cached files against 10 listed ones need no look.
        if (list.empty() || (cached && cached->size() >= list.size())) continue;
        bool present = false;
        for (const auto& e : list) {
            std::error_code ec;
            if (fs::is_regular_file(package / e->FullName, ec)) {
                present = true;
                break;
            }
        }
        if (!present) {
            list.clear();
            Debug::Log(fmt::format("[LanguageUpdater] In Check Lang , Remove : {0}", key));
        }
        // Spreads the disk checks over frames. The loop holds references into appLangDict while it
        // waits, so the table must not be rebuilt in between.
        co_await Engine::EndOfFrame{};
    }
}

// True when neither the package nor the cache has a file for the language. An unknown number gives
// an empty key and counts as missing too.
bool LanguageUpdater::IsNeedDownload(int32_t language) {
    if (!_hasDicts) return false;
    auto name = LanguageName ? LanguageName(language) : Locale::Instance().GetLanguageName(language);
    const std::string key = name ? Lower(*name) : std::string();
    const auto* app = listOf(appLangDict, key);
    const auto* cache = listOf(cacheLangDict, key);
    return (!app || app->empty()) && (!cache || cache->empty());
}

// A failed download still reaches OnInitSuccess. Without a server address the routine ends without
// that signal, which the patcher also takes as finished.
Engine::Routine LanguageUpdater::InitAppLang(int32_t language) {
    auto keep = InstancePtr();
    if (_cdnUrl.empty()) co_return;
    if (IsNeedDownload(language)) {
        auto found = LanguageName ? LanguageName(language) : Locale::Instance().GetLanguageName(language);
        std::string name = found ? Lower(*found) : std::string();
        Debug::Log(fmt::format("[LanguageUpdater] Start  Init App Lang : {0}, {1}", language, name));
        std::optional<std::vector<ResourceInfoPtr>> list;
        const auto* remote = listOf(remoteLangDict, name);
        if (remote && !remote->empty()) {
            list = *remote;
        } else if (const auto* en = listOf(remoteLangDict, "en"); en && !en->empty()) {
            list = *en;
            name = "en";
            // The number changes along with the name, so OnInitSuccess tells listeners the
            // substitute: a request for a language with no published files ends as "en".
            language = LanguageIndex ? LanguageIndex("en") : Locale::Instance().FindLanguageIndex("en");
        }
        // a failure here is not the player's business: the language stays missing, the flow goes on
        co_await DownloadAppLangInner(language, name, std::move(list), {}, false);
    }
    // Both calls follow the download: the manifest needs the entries it added to the cache, and
    // the picking must see the links it cleared, or new files could be fetched twice.
    InitLangManifest();
    InitAppRemoteFiles();
    OnInitSuccess.Invoke(language);
}

void LanguageUpdater::InitLangManifest() {
    auto* rm = Manager();
    if (!rm) return;
    for (const auto& [key, list] : cacheLangDict)
        for (const auto& e : list) {
            rm->SetManifestValue(e->Name, e->FullName);
            rm->AddLangFileName(e->Name);
        }
}

// Picks changed files for languages found in the package or the cache and sums their sizes for
// TotalSize. If two published "en" files differ, of 100 and 250 bytes, they add 350; a language
// found in neither adds nothing.
void LanguageUpdater::InitAppRemoteFiles() {
    appRemoteFiles.clear();
    _totalSize = 0;
    std::string text;
    for (const auto& [key, app] : appLangDict) {
        const auto* cache = listOf(cacheLangDict, key);
        const auto* remote = listOf(remoteLangDict, key);
        if ((app.empty() && (!cache || cache->empty())) || !remote || remote->empty()) continue;
        std::vector<ResourceInfoPtr> picked;
        for (const auto& e : *remote)
            if (NeedsUpdate(e)) {
                picked.push_back(e);
                _totalSize += e->Size;
            }
        if (picked.empty()) continue;
        text += key + " :[ ";
        for (const auto& e : picked) text += e->ToString() + ", ";
        text += "]\n";
        appRemoteFiles.emplace_back(key, std::move(picked));
    }
    Debug::Log("  ______  InitAppRemoteFiles : \n" + text);
}

// Clamped rather than cut: a sum of 3000000000 bytes comes back as 2147483647, where a plain cast
// would turn negative.
int32_t LanguageUpdater::TotalSize() const {
    return static_cast<int32_t>(std::min<int64_t>(_totalSize, INT32_MAX));
}

void LanguageUpdater::OnApplicationPause(bool) { IsPause = true; }

Engine::Routine LanguageUpdater::RunEngine(std::vector<ResourceInfoPtr> files, bool useLocalSize, bool report, bool* ok) {
    // Shared with the listeners, so they stay valid even if the engine keeps them beyond this
    // frame. If neither event fires the value stays 0, which counts as failure.
    auto result = std::make_shared<int>(0);  // 1 success, 2 failure
    DynamicAsyncController::ErrorEvent onError;
    if (report) onError = OnError;
    onError.Add([result](const std::string&) { *result = 2; });
    DynamicAsyncController::SuccessEvent onSuccess;
    onSuccess.Add([result] { *result = 1; });
    int64_t total = 0;
    for (const auto& f : files) total += f->Size;
    auto& engine = DynamicAsyncController::Instance();
    engine.Init(files, _cdnUrl, total, onError, OnUpdateProgress, onSuccess, useLocalSize);
    co_await engine.StartUpdate(std::nullopt);
    *ok = *result == 1;
}

// Either queues the picked files for the content's run and returns before they arrive, or
// downloads them here. On both routes, recording waits for the content's commit.
Engine::Routine LanguageUpdater::StartUpdate() {
    auto keep = InstancePtr();
    if (appRemoteFiles.empty()) co_return;
    std::vector<ResourceInfoPtr> all;
    for (const auto& [key, list] : appRemoteFiles) all.insert(all.end(), list.begin(), list.end());
    const bool combined = RuntimeRef::VeskConfig() && RuntimeRef::VeskConfig()->GetB("UseDynamicAsync");
    Debug::Log(fmt::format("[LanguageUpdater] StartUpdate : {0}, {1}", remoteVersion, appRemoteFiles.size()));
    if (combined) {
        // Queued with the content: the resource updater's engine run fetches them with its own
        // files, and its commit of "version.txt" brings "lang.txt" in step (LanguageFilesCommitted).
        // Done whenever the content goes through the engine, so one run carries everything.
        _totalSize = 0;
        for (const auto& f : all) _totalSize += f->Size;
        DynamicAsyncController::Instance().Init(all, _cdnUrl, _totalSize, OnError, OnUpdateProgress, {}, false);
        co_return;
    }
    IsStartUpdate = true;
    // One engine run for every language: the files are verified on their way in, and nothing is
    // recorded unless all of them arrived.
    bool ok = false;
    co_await RunEngine(all, false, true, &ok);
    if (!ok) {
        errorMsg = "[LanguageUpdater] StartUpdate  Break  !!! : " + std::to_string(all.size());
        Debug::Log(fmt::format("[LanguageUpdater] StartUpdate  Break  !!! : {0}, {1}",
                               appRemoteFiles.empty() ? std::string() : appRemoteFiles.front().first, all.size()));
        IsStartUpdate = false;
        co_return;  // the engine reported the file's failure through OnError
    }
    MoveStagedIn(DynamicAsyncController::Instance().Staged());
    // Recorded with the content's commit (ResourceUpdater::LanguageFilesCommitted), which the
    // patcher's download runs next: a content download that fails then leaves "lang.txt" naming
    // the files of the version in force.
    IsStartUpdate = false;
}

void LanguageUpdater::MoveStagedIn(const std::vector<std::string>& staged) {
    // Language files have hashed names, so nothing normally waits; a fixed-path one that does
    // is moved in once its list is written.
    if (!staged.empty()) StagedFiles::MoveIn(SaveDataPath(), staged);
}

// Must follow the write of the saved list, or a crash could leave a list naming a deleted file.
// The path is built below the save folder, so the packaged file is not touched.
void LanguageUpdater::DeleteReplacedCopy(ResourceInfo& entry) {
    if (!entry.HasDifferentOldFile()) return;
    // a path that stays the same names the new file itself: keep it
    if (entry.OldFile->FullName != entry.FullName) {
        std::error_code ec;
        fs::path old = fs::path(SaveDataPath()) / entry.OldFile->FullName;
        if (fs::exists(old, ec)) fs::remove(old, ec);
    }
    entry.OldFile = nullptr;
}

// The order is the cache table, the saved list, then the manifest and the deletions, so the old
// copies outlive a failed write.
void LanguageUpdater::AfterUpdateSuccess() {
    if (appRemoteFiles.empty()) return;
    auto* rm = Manager();
    for (const auto& [key, list] : appRemoteFiles) {
        auto* cache = listOf(cacheLangDict, key);
        if (!cache) {
            cacheLangDict.emplace_back(key, std::vector<ResourceInfoPtr>{});
            cache = &cacheLangDict.back().second;
        }
        for (const auto& e : list) {
            // Replacing by name avoids a second entry for the same file. A cache list may cover
            // part of a language: if 2 of 10 packaged files changed, it gains 2 entries.
            auto it = std::find_if(cache->begin(), cache->end(), [&](const ResourceInfoPtr& c) { return c->Name == e->Name; });
            if (it != cache->end()) *it = e;
            else {
                cache->push_back(e);
                if (rm) rm->AddLangFileName(e->Name);
            }
        }
    }
    std::string text = remoteVersion + "\n";
    for (const auto& [key, list] : cacheLangDict)
        for (const auto& e : list) text += e->ofn + "\n";
    try {
        WriteLangAssets(text, false);
    } catch (const std::exception& e) {
        // the old list stays in force and still names the old files, which are kept
        errorMsg = std::string("[LanguageUpdater] Write lang.txt failed: ") + e.what();
        Debug::LogError(errorMsg);
        OnError.Invoke(errorMsg);
        return;
    }
    for (const auto& [key, list] : appRemoteFiles)
        for (const auto& e : list) {
            if (rm) rm->SetManifestValue(e->Name, e->FullName);
            DeleteReplacedCopy(*e);
        }
    appRemoteFiles.clear();
    OnUpdateSuccess.Invoke();
}

// Records a language fetched on demand by appending its files to the saved list, whose version
// line stays as it is. An exception is logged and the loop goes on with the next file.
void LanguageUpdater::AfterUpdateSuccess(const std::vector<ResourceInfoPtr>& list, const std::string& name) {
    auto* rm = Manager();
    auto* cache = listOf(cacheLangDict, name);
    if (!cache) {
        cacheLangDict.emplace_back(name, std::vector<ResourceInfoPtr>{});
        cache = &cacheLangDict.back().second;
    }
    for (const auto& e : list) {
        try {
            cache->push_back(e);
            WriteLangAssets(e->ofn, true);
            if (rm) {
                rm->AddLangFileName(e->Name);
                rm->SetManifestValue(e->Name, e->FullName);
            }
            DeleteReplacedCopy(*e);
        } catch (const std::exception& ex) {
            errorMsg = fmt::format("[LanguageUpdater] AfterUpdateSuccess failed: {0}\n{1}", e->Name, ex.what());
            Debug::LogError(errorMsg);
        }
    }
    if (auto* remote = listOf(remoteLangDict, name))
        for (const auto& e : *remote) e->OldFile = nullptr;
}

Engine::Routine LanguageUpdater::DownloadAppLangInner(int32_t language, std::string name,
                                                      std::optional<std::vector<ResourceInfoPtr>> list,
                                                      Engine::Delegate<void(bool)> onEnd, bool report) {
    if (IsStartUpdate) {
        Debug::LogWarning("[LanguageUpdater] Already  DownloadAppLang .");
        co_return;
    }
    // No list at all means nothing is published under that name and is a failure; an empty list
    // goes on to the engine.
    if (!list) {
        errorMsg = fmt::format("[LanguageUpdater] DownloadAppLang  no  Exists, lange:{0}, name:{1}", language, name);
        Debug::LogError(errorMsg);
        if (onEnd) onEnd(false);
        co_return;
    }
    IsStartUpdate = true;
    Debug::Log(fmt::format("[LanguageUpdater] DownloadAppLang : {0}, {1}, {2}", language, name, list->size()));
    _totalSize = 0;
    for (const auto& f : *list) _totalSize += f->Size;
    bool ok = false;
    co_await RunEngine(*list, true, report, &ok);
    if (ok) {
        MoveStagedIn(DynamicAsyncController::Instance().Staged());
        AfterUpdateSuccess(*list, name);
    }
    // Cleared before onEnd, so the callback can start another download.
    IsStartUpdate = false;
    if (onEnd) onEnd(ok);
}

Engine::Routine LanguageUpdater::DownloadAppLang(int32_t language, Engine::Delegate<void(bool)> onEnd) {
    auto keep = InstancePtr();
    if (!_hasDicts) {
        errorMsg = "[LanguageUpdater] DownloadAppLang  remoteLangDict  no  Exists";
        Debug::LogError(errorMsg);
        if (onEnd) onEnd(false);
        co_return;
    }
    OnUpdateProgress.Clear();
    auto found = LanguageName ? LanguageName(language) : Locale::Instance().GetLanguageName(language);
    std::string name = found ? Lower(*found) : std::string();
    std::optional<std::vector<ResourceInfoPtr>> list;
    // No English substitute is used here, unlike in InitAppLang: a language without a published
    // list ends in onEnd(false).
    if (const auto* remote = listOf(remoteLangDict, name)) list = *remote;
    co_await DownloadAppLangInner(language, name, std::move(list), std::move(onEnd), true);
}

}  // namespace Kelo
