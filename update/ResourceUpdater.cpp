// The check: decisions on the application and resource versions, the remote list and its
// difference from the base list, and the hand-over of language files.
#include "update/ResourceUpdater.h"

#include <fmt/format.h>

#include <limits>
#include <set>

#include "core/RuntimeRef.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/net/WebRequest.h"
#include "resources/paths/ResourceConfig.h"
#include "update/ConfigManager.h"
#include "update/model/ListSignature.h"
#include "update/model/UpdateRollback.h"
#include "update/ResourceUpdaterFiles.h"
#include "update/ResourceUpdaterRequest.h"

namespace Kelo {

using Engine::Application;
using Engine::Debug;

namespace {

// Content may not take the place of the updater's own files in the persistent data folder:
// the lists, their temporary and staged copies, the device id, or the marker folder "1" that
// changes the login query.
std::string ReservedPath(std::string_view fullName) {
    // Returns the reason for a refusal, or an empty string when the path may be used. Exact names
    // are matched first; for "1" the folder's content counts too, so "1/a" is refused while "10/a"
    // passes.
    for (std::string_view own : {std::string_view(kVersionFileName), std::string_view(kLangFileName),
                                 ResourceUpdater::kStagedListName, std::string_view("1")})
        if (fullName == own || (own == "1" && fullName.starts_with("1/")))
            return "'" + std::string(fullName) + "' is one of the updater's own files";
    for (std::string_view suffix : {std::string_view(".part"), std::string_view(".tmp"), ResourceUpdater::kStagedSuffix})
        if (fullName.ends_with(suffix)) return "'" + std::string(fullName) + "' ends like a temporary file";
    // Walks the path one segment at a time and refuses a segment that begins with a dot, which
    // also covers "." and "..", so an entry cannot climb out of the data folder that way. For
    // "a/.b/c" the first pass looks at "a", the slash at index 1 moves start to 2, and ".b/c" is
    // refused.
    size_t start = 0;
    for (;;) {
        if (fullName.substr(start).starts_with(".")) return "'" + std::string(fullName) + "' has a hidden name";
        const size_t slash = fullName.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

}  // namespace

int32_t ResourceUpdater::TotalSize() const {
    return static_cast<int32_t>(std::min<int64_t>(_totalSize, std::numeric_limits<int32_t>::max()));
}

// The argument is ignored, so leaving and coming back both raise the flag. The request loops lower
// it before each attempt; a failure that finds it raised is put down to the interruption and
// retried.
void ResourceUpdater::OnApplicationPause(bool) { IsPause = true; }

Engine::Routine ResourceUpdater::StartForceUpdate() {
    auto info = ConfigManager::Instance().GetServerBaseInfo();
    const std::string url = info ? info->apkUrl : std::string();
    Debug::Log(url);
    Application::OpenURL(url);
    co_return;
}

// Coroutines here return no value, so the steps report through member flags and events. A forced
// application update and a version gone back from also end in OnSuccess: the caller has to read
// IsForceUpdate() and the total size to tell the outcomes apart.
Engine::Routine ResourceUpdater::CheckUpdate() {
    // Held in the coroutine frame, this keeps the object alive across the waits even if the owner
    // lets go. lock() gives null for an object not owned by a shared_ptr, where shared_from_this()
    // would throw.
    auto keepAlive = weak_from_this().lock();
    Debug::Log("[ResourceUpdater] CheckUpdate");
    co_await FetchLoginInfo();
    if (!_isFetchLoginInfoOk) co_return;

    auto info = ConfigManager::Instance().GetServerBaseInfo();
    _cdnUrl = info->ResCdnUrl();
    const ResourceVersionInfo app(Application::version());
    if (ResourceVersionInfo(info->BaseVersion()).IsNewVersion(app)) {
        _isForceUpdate = true;
        OnSuccess.Invoke();
        co_return;
    }
    // Unlike the application check above, this one does not end the run; the flag is raised and
    // the list is still fetched.
    if (ResourceVersionInfo(info->ForceResVersion()).IsNewVersion(app)) _isForceResUpdate = true;
    const std::string offered = info->ResVersion();

    co_await ReadVersionAssets();  // a version that failed to boot is gone back from here
    // Asked after ReadVersionAssets, because the version given up there may be the very one on
    // offer.
    if (UpdateRollback::IsBad(ResourceConfig::SaveDataPath(), offered)) {
        Debug::LogWarning("[ResourceUpdater] Version " + offered +
                          " was gone back from on this device; it is not fetched again until a newer one is offered");
        _totalSize = 0;
        _diffFiles.clear();
        OnSuccess.Invoke();
        co_return;
    }
    // FetchVersionFile sets this flag as its last step and leaves it alone on failure, so a true
    // left by an earlier check would let a failed fetch pass.
    _versionFileOk = false;
    co_await FetchVersionFile();
    if (!_versionFileOk) co_return;
    info = ConfigManager::Instance().GetServerBaseInfo();
    const ResourceVersionInfo patcher(info ? info->ResVersion() : std::string());

    const VersionFile& remote = _updateVersionAssets;
    // A named object lets the choice below bind a reference; a temporary in its place would make
    // the packaged list be copied.
    static const VersionFile kNone;
    // Equal versions keep the saved list as the base, since it loses only to a strictly newer
    // application. Without a saved list the packaged one serves, and without either the comparison
    // is against an empty list.
    const bool savedIsBase = _saveVersionAssets && _savedVersion && !app.IsNewVersion(*_savedVersion);
    const VersionFile& base = savedIsBase ? *_saveVersionAssets : (_appVersionAssets ? *_appVersionAssets : kNone);
    const bool filterLang = static_cast<bool>(LanguageUpdaterInit);
    _diffFiles = GetDiffFileList(remote, base, filterLang);

    // Not only on a fresh install: whenever the saved list is not the base (an application
    // upgrade brought newer packaged content), content older than the application is never
    // fetched, or every boot would fetch it again while the packaged content wins.
    if (!savedIsBase && app.IsNewVersion(patcher)) {
        // The total stays at the 0 set by FetchVersionFile on this branch, while _diffFiles keeps
        // its entries.
        Debug::Log(fmt::format("[ResourceUpdater] The APP version is higher than the remote patcher version, app {0}, patcher {1}",
                               app.Version(), patcher.Version()));
    } else {
        // Adds to the 0 that FetchVersionFile left: entries of 300 and 500 bytes give 800.
        for (const auto& entry : _diffFiles) _totalSize += entry->Size;
        Debug::Log(fmt::format("[ResourceUpdater] diffFile:{0}; LangLen:{1}， hasLang:{2}, totalSize:{3}", _diffFiles.size(),
                               _diffLangFiles.size(), filterLang ? "True" : "False", _totalSize));
    }
    OnSuccess.Invoke();
}

// The text passes the transfer, the signature where one is required, and the line checks before it
// becomes the remote list. A failure at any of these raises OnError here, so the caller just
// returns.
Engine::Routine ResourceUpdater::FetchVersionFile() {
    auto info = ConfigManager::Instance().GetServerBaseInfo();
    const std::string url = info->VersionUrl();
    const std::string announced = info->ResVersion();  // the record may be replaced while we wait
    Debug::Log("[ResourceUpdater] VersionUrl:" + url);
    BoundedText answer;
    for (;;) {
        // Lowered before each attempt so that a pause during this request counts and an older one
        // does not.
        IsPause = false;
        co_await answer.Fetch(url, reqTimeout, kMaxVersionFileBytes);
        if (answer.Failed() && answer.Request() && RetryAfterPause(*answer.Request(), "Get version file failed")) continue;
        break;
    }
    IsPause = false;
    if (answer.Failed()) {
        Debug::LogError("[ResourceUpdater] Get version file failed : " + answer.Error());
        OnError.Invoke(answer.Error());
        co_return;
    }
    // CommitVersionList saves this text beside "version.txt", or removes the saved signature when
    // there is none; a leftover from an earlier check would be stored with a list it does not
    // belong to.
    _listSignature.reset();
    if (ListSignature::Required()) {
        // nothing of the list is used, not even logged, before its signature and version pass
        BoundedText signature;
        for (;;) {
            IsPause = false;
            co_await signature.Fetch(url + std::string(ListSignature::kSuffix), reqTimeout, ListSignature::kMaxSignatureText);
            if (signature.Failed() && signature.Request() && RetryAfterPause(*signature.Request(), "Get version file failed"))
                continue;
            break;
        }
        IsPause = false;
        // A signature that cannot be fetched is treated like one that does not match: the list is
        // rejected, not taken as unsigned.
        auto checked = signature.Failed()
                           ? Engine::Result<void>(Engine::Fail(url + ": its signature cannot be fetched: " + signature.Error()))
                           : ListSignature::CheckRemote(answer.Text(), signature.Text(), url, announced,
                                                        _savedVersion ? std::optional(_savedVersion->Version()) : std::nullopt);
        if (!checked) {
            Debug::LogError("[ResourceUpdater] Remote version file rejected : " + checked.Error());
            // With no lines left, StartUpdate refuses to run, so an earlier check's list cannot be
            // installed after this rejection.
            _updateVersionAssets = {};
            _diffFiles.clear();
            OnError.Invoke(checked.Error());
            co_return;
        }
        _listSignature = signature.Text();
    }
    Debug::Log("[ResourceUpdater] updateVersion:" + answer.Text());
    _totalSize = 0;
    // Parsed into a local first, so the member receives the list once the line checks have passed.
    VersionFile remote = VersionFile::FromText(url, answer.Text());
    if (auto checked = CheckRemoteList(remote); !checked) {
        Debug::LogError("[ResourceUpdater] Remote version file rejected : " + checked.Error());
        _updateVersionAssets = {};
        _diffFiles.clear();
        OnError.Invoke(checked.Error());
        co_return;
    }
    _updateVersionAssets = std::move(remote);
    newResVersion = ResourceVersionInfo(_updateVersionAssets.lines.front()).Version();
    _versionFileOk = true;
}

Engine::Result<void> ResourceUpdater::CheckRemoteList(const VersionFile& remote) const {
    auto at = [&](size_t index, const std::string& why) {
        return Engine::Fail(remote.source + ":" + std::to_string(index + 1) + ": " + why);
    };
    // Comes before any parsing, so an oversized list costs no further work. The version line and
    // empty lines count towards the limit.
    if (remote.lines.size() > kMaxVersionFileLines)
        return Engine::Fail(remote.source + ": " + std::to_string(remote.lines.size()) + " lines, more than " +
                            std::to_string(kMaxVersionFileLines));
    const ResourceVersionInfo version(remote.lines.front());
    if (!version.IsValid()) return at(0, "malformed version '" + remote.lines.front() + "': " + version.Problem());
    std::set<std::string, std::less<>> paths;
    for (size_t i = 1; i < remote.lines.size(); ++i) {
        const std::string& line = remote.lines[i];
        // Empty lines, such as one left by a final line end, are skipped but still counted, which
        // keeps the reported line numbers true to the file.
        if (line.empty()) continue;
        auto entry = ResourceInfo::Parse(line);
        if (!entry) return at(i, entry.Error() + ": " + line);
        if (!UpdateFiles::IsContentHash(entry->Hash))
            return at(i, "hash '" + entry->Hash + "' is not 32 lower-case hex digits: " + line);
        // Two entries for one path would compete for the same file on disk. The comparison is
        // exact, so names that differ in case count as different.
        if (!paths.insert(entry->FullName).second) return at(i, "names '" + entry->FullName + "' a second time");
        if (auto reserved = ReservedPath(entry->FullName); !reserved.empty()) return at(i, reserved + ": " + line);
    }
    return {};
}

// Does nothing while no language updater is registered. The hand-over takes copies, so the
// updater's work does not depend on this object's lists staying unchanged.
Engine::Routine ResourceUpdater::InitLanguageUpdater() {
    auto keepAlive = weak_from_this().lock();
    if (!LanguageUpdaterInit) co_return;
    LanguageHandOver handOver;
    handOver.cdnUrl = _cdnUrl;
    handOver.diffLangFiles = _diffLangFiles;
    handOver.apkFiles = _appVersionAssets;
    handOver.appFileDict = _appFileDict;
    if (!_updateVersionAssets.empty()) handOver.remoteVersion = _updateVersionAssets.lines.front();
    co_await LanguageUpdaterInit(std::move(handOver));
}

}  // namespace Kelo
