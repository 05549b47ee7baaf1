#pragma once
// One update run against the content server: login information (with the service's
// redirects), the forced-update decisions, the remote version list and its difference from the
// base list, the hand-over of language files, and the download of the changed files, one after
// another or through the parallel download engine. Reports only through its three events.
//
// The new "version.txt" is the single commit point: every file is checked against its entry
// (size and SHA-256) before it takes its place, a file that replaces one of the same path waits
// beside it until the list is committed, and files the new list no longer names are removed only
// after the commit. Main thread only; a run keeps its object alive while it runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Contracts.h"
#include "update/model/ResourceBase.h"
#include "update/model/StagedFiles.h"
#include "update/ServerBaseInfo.h"

namespace Engine {
class WebRequest;
}

namespace Kelo {

// What the language pack updater is given after a check.
struct LanguageHandOver {
    std::string cdnUrl;
    std::vector<ResourceInfoPtr> diffLangFiles;
    std::optional<VersionFile> apkFiles;  // the packaged version file
    std::map<std::string, ResourceInfoPtr, std::less<>> appFileDict;
    std::optional<std::string> remoteVersion;  // line 1 of the remote list; none without one
};

class ResourceUpdater final : public ResourceBase,
                              public IResourceUpdater,
                              public std::enable_shared_from_this<ResourceUpdater> {
public:
    static constexpr std::string_view kFullName = "Kelo.ResourceUpdater";
    static constexpr int32_t reqTimeout = 20;
    // Bounds on what the network hands us.
    static constexpr size_t kMaxLoginInfoBytes = 64 * 1024;
    static constexpr int kMaxLoginInfoDepth = 16;
    static constexpr size_t kMaxVersionFileBytes = 32 * 1024 * 1024;
    static constexpr size_t kMaxVersionFileLines = 200000;
    static constexpr int kMaxLoginRequests = 20;

    // The language pack updater's initialisation, set while its single instance exists; its
    // presence also makes the check set language files aside.
    static inline std::function<Engine::Routine(LanguageHandOver)> LanguageUpdaterInit;
    // Set by the language pack updater: the language files of this update (fetched in its own run
    // or in this run's download engine) are recorded only once "version.txt" is committed, so a
    // failed update leaves "lang.txt" as it was too.
    static inline std::function<void()> LanguageFilesCommitted;
    // The in-game debug console, initialised when the log output is switched on.
    static inline std::function<void()> InitDebugConsole;

    ResourceUpdater() = default;

    bool IsForceUpdate() const override { return _isForceUpdate; }
    bool IsForceResUpdate() const override { return _isForceResUpdate; }
    // Clamped to the 32-bit range callers know; the sum is kept in 64 bits.
    int32_t TotalSize() const override;
    int64_t TotalSize64() const { return _totalSize; }
    Engine::Routine StartForceUpdate() override;
    Engine::Routine StartUpdate() override;
    Engine::Routine CheckUpdate() override;
    Engine::Routine InitLanguageUpdater() override;
    std::string GetOldResVersion() override { return ResourceBase::GetOldResVersion(); }
    std::string GetNewResVersion() override { return ResourceBase::GetNewResVersion(); }
    void OnUpdateDebugInfo(Engine::Component* text) override;
    void OnApplicationPause(bool pause) override;

    bool IsUseDynamicAsync = false;
    bool IsPause = false;

    Engine::Routine FetchLoginInfo();
    Engine::Routine DoUpdate(std::string url, ResourceInfoPtr file, bool isManifest);
    bool IsFetchLoginInfoOk() const { return _isFetchLoginInfoOk; }
    bool IsDoUpdateOk() const { return _isDoUpdateOk; }
    const std::vector<ResourceInfoPtr>& DiffFiles() const { return _diffFiles; }
    const std::vector<std::string>& UpdateVersionAssets() const { return _updateVersionAssets.lines; }
    const std::string& CdnUrl() const { return _cdnUrl; }

    // The marker that lists files waiting beside their target for the commit, and their suffix
    // (update/model/StagedFiles.h; its recovery runs wherever the saved list is read).
    static constexpr std::string_view kStagedListName = StagedFiles::kListName;
    static constexpr std::string_view kStagedSuffix = StagedFiles::kSuffix;

private:
    // The request loop's pause rule: a failure while IsPause is set is retried at once.
    bool RetryAfterPause(const Engine::WebRequest& request, std::string_view what);
    Engine::Routine FetchVersionFile();
    // The remote list held to the saved list's line checks; the failure names file and line.
    Engine::Result<void> CheckRemoteList(const VersionFile& remote) const;
    void ApplyLogSwitch(const ServerBaseInfo& info);
    void UpdateProgress(const std::string& name, int64_t bytesDownloaded);
    int64_t getBytesDownloaded() const;
    void UpdateResourcePath();
    // The download engine's run; it reports through this object's events.
    Engine::Routine StartEngineUpdate();
    void FinishEngineUpdate();
    void ForwardDebugInfo(Engine::Component* text);
    // The download engine's text of a time span.
    static std::string FormatElapsed(double seconds);
    // Names the staged files, then commits "version.txt"; a failure is reported (OnError).
    // `staged` adds the files the download engine left waiting.
    bool CommitVersionList(const std::vector<std::string>& staged = {});
    // Moves the staged files in place and removes what the new list no longer names.
    void AfterCommit();
    void Fail(const std::string& message);

    std::vector<ResourceInfoPtr> _diffFiles;
    VersionFile _updateVersionAssets;  // the remote list; no lines until a check read one
    std::string _cdnUrl;
    int64_t _totalSize = 0;
    bool _isForceUpdate = false;
    bool _isForceResUpdate = false;
    std::map<std::string, int64_t, std::less<>> _downloadSizeDict;
    int64_t downloadSizeMax = 0;
    bool _isFetchLoginInfoOk = false;
    bool _isDoUpdateOk = false;
    bool _versionFileOk = false;
    std::vector<std::string> _staged;  // FullNames verified and waiting beside their target
    std::string _loginBody;            // the last login answer, bounded by kMaxLoginInfoBytes
    std::optional<std::string> _listSignature;  // the checked ".sig" of the remote list, when keys are in use
};

}  // namespace Kelo
