// The update: the changed files, one after another or through the download engine, then the
// commit of the new list and the clean-up that only a committed list allows.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include "core/RuntimeRef.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "platform/net/WebRequest.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "update/ResourceUpdater.h"
#include "update/DurableFile.h"
#include "update/ResourceUpdaterFiles.h"
#include "update/ResourceUpdaterRequest.h"
#include "update/model/ListSignature.h"
#include "update/model/UpdateRollback.h"

namespace Kelo {

namespace fs = std::filesystem;
using Engine::Debug;

namespace {

std::string SavePath(std::string_view fullName) {
    return PathUtil::PathCombine(ResourceConfig::SaveDataPath(), fullName);
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

bool IsManifestEntry(const ResourceInfo& entry) { return entry.Name.starts_with(ResourceConfig::TargetName() + "."); }

// A transfer nobody reads any more must not keep writing.
struct AbortUnlessDone {
    std::shared_ptr<Engine::WebRequest> request;
    ~AbortUnlessDone() {
        if (request && !request->IsDone()) request->Abort();
    }
};

// A verification failure is one failed attempt; the file gets this many in all.
constexpr int kVerifyAttempts = 3;


}  // namespace

void ResourceUpdater::Fail(const std::string& message) {
    _isDoUpdateOk = false;
    OnError.Invoke(message);
}

void ResourceUpdater::OnUpdateDebugInfo(Engine::Component* text) {
    if (IsUseDynamicAsync) ForwardDebugInfo(text);
}

Engine::Routine ResourceUpdater::StartUpdate() {
    auto keepAlive = weak_from_this().lock();
    const double start = Engine::Time::RealtimeSinceStartup();
    if (_updateVersionAssets.empty()) {
        Debug::LogError("[ResourceUpdater] StartUpdate without a checked remote version file");
        OnError.Invoke("no remote version file: CheckUpdate has not succeeded");
        co_return;
    }
    if (IsUseDynamicAsync) {
        co_await StartEngineUpdate();
        co_return;
    }

    _downloadSizeDict.clear();
    downloadSizeMax = 0;
    _staged.clear();
    for (const auto& entry : _diffFiles) {
        co_await DoUpdate(_cdnUrl, entry, IsManifestEntry(*entry));
        if (!_isDoUpdateOk) {
            Debug::LogError("[ResourceUpdater] DoUpdate failed, Update interrupted");
            co_return;
        }
    }
    if (!CommitVersionList()) co_return;
    Debug::Log(fmt::format("  Updater Over : {0}", FormatElapsed(Engine::Time::RealtimeSinceStartup() - start)));
    AfterCommit();
    if (LanguageFilesCommitted) LanguageFilesCommitted();
    UpdateResourcePath();
    OnSuccess.Invoke();
}

bool ResourceUpdater::CommitVersionList(const std::vector<std::string>& staged) {
    _staged.insert(_staged.end(), staged.begin(), staged.end());
    // the saved file equals the remote text: a final line end is not doubled
    std::vector<std::string> lines = _updateVersionAssets.lines;
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    // The list in force and its files are kept aside until the new version has booted once.
    const std::string previous = _saveVersionAssets && _savedVersion ? _savedVersion->Version() : std::string();
    if (auto kept = UpdateRollback::Prepare(ResourceConfig::SaveDataPath(), GetNewResVersion(), previous); !kept) {
        Debug::LogError("[ResourceUpdater] Save version.txt failed : " + kept.Error());
        _staged.clear();
        OnError.Invoke(kept.Error());
        return false;
    }
    // The signature goes first: a crash between the two leaves a pair that fails the check at
    // boot, which falls back to the packaged content, never a list trusted without its own.
    const std::string signaturePath = SavePath("version.txt" + std::string(ListSignature::kSuffix));
    try {
        if (_listSignature) CommitFileDurably(signaturePath, *_listSignature);
        else std::filesystem::remove(signaturePath);
    } catch (const std::exception& e) {
        Debug::LogError("[ResourceUpdater] Save version.txt failed : " + std::string(e.what()));
        _staged.clear();
        OnError.Invoke(e.what());
        return false;
    }
    // the staged files are named before the commit, so a crash right after it can finish their moves
    if (auto saved = StagedFiles::Commit(ResourceConfig::SaveDataPath(), text, _staged); !saved) {
        Debug::LogError("[ResourceUpdater] Save version.txt failed : " + saved.Error());
        _staged.clear();
        OnError.Invoke(saved.Error());
        return false;
    }
    return true;
}

Engine::Routine ResourceUpdater::DoUpdate(std::string url, ResourceInfoPtr file, bool isManifest) {
    auto keepAlive = weak_from_this().lock();
    (void)isManifest;  // the replaced manifest, like every replaced file, goes only after the commit
    const std::string savePath = SavePath(file->FullName);
    const std::string source = url + file->FullName;
    if (UpdateFiles::MatchesEntry(savePath, *file)) {
        UpdateProgress(file->Name, file->Size);
        _isDoUpdateOk = true;
        co_return;
    }
    // a file of the same path belongs to the list in force: the new one waits beside it
    std::error_code ec;
    const bool inPlace = fs::exists(savePath, ec);
    Debug::Log("[ResourceUpdater] cdnPath: " + source + "\n" + savePath);

    auto out = std::make_shared<UpdateFiles::VerifiedFile>(savePath, file->FullName, file->Size, file->Hash);
    for (int attempt = 1;; ++attempt) {
        if (auto opened = out->Open(); !opened) {
            Debug::LogError("[ResourceUpdater] Write file failed: " + file->FullName + "\n" + opened.Error());
            Fail(opened.Error());
            co_return;
        }
        IsPause = false;
        AbortUnlessDone guard{Engine::WebRequest::Get(source)};
        auto request = guard.request;
        request->SetTimeout(reqTimeout);
        if (out->ResumeFrom() > 0) request->SetRequestHeader("Range", "bytes=" + std::to_string(out->ResumeFrom()) + "-");
        std::weak_ptr<Engine::WebRequest> weakRequest = request;
        request->SetBodySink([out, weakRequest](std::span<const std::byte> chunk) {
            auto live = weakRequest.lock();
            if (live && !out->Begin(live->GetResponseHeader("Content-Range"))) return false;
            return out->Write(chunk);
        });
        request->SendWebRequest();
        int64_t last = -1;
        while (!request->IsDone()) {
            co_await Engine::FixedTick{};
            if (const int64_t bytes = out->Written(); bytes != last) {
                last = bytes;
                UpdateProgress(file->Name, bytes);
            }
        }
        // an error page is reported as its status, never as content of the wrong size
        std::string failure = StatusFailure(*request);
        if (failure.empty()) failure = out->Error();
        if (failure.empty()) failure = TransferFailure(*request);
        if (!failure.empty() && RetryAfterPause(*request, "Download file failed")) continue;
        IsPause = false;
        if (failure.empty()) {
            auto done = inPlace ? out->Finish(StagedFiles::PathFor(savePath)) : out->Commit();
            if (done) break;
            failure = done.Error();
        }
        if (out->IsWriteError()) {
            Debug::LogError("[ResourceUpdater] Write file failed: " + file->FullName + "\n" + failure);
            Fail(failure);
            co_return;
        }
        // wrong bytes are worth another attempt; a refused request is the caller's to retry
        const bool verifyFailure =
            StatusFailure(*request).empty() && (!out->Error().empty() || !request->IsNetworkError());
        if (verifyFailure && attempt < kVerifyAttempts) {
            Debug::LogWarning("[ResourceUpdater] Download file failed : " + file->FullName + "\n" + failure);
            continue;
        }
        Debug::LogError("[ResourceUpdater] Download file failed : " + file->FullName + "\n" + failure);
        Fail(failure);
        co_return;
    }
    if (inPlace) _staged.push_back(file->FullName);
    UpdateProgress(file->Name, file->Size);
    _isDoUpdateOk = true;
    co_await Engine::NextFrame{};
}

void ResourceUpdater::UpdateProgress(const std::string& name, int64_t bytesDownloaded) {
    _downloadSizeDict.insert_or_assign(name, bytesDownloaded);
    downloadSizeMax = std::max(getBytesDownloaded(), downloadSizeMax);
    OnUpdateProgress.Invoke(Clamp32(downloadSizeMax), 0);
}

int64_t ResourceUpdater::getBytesDownloaded() const {
    int64_t sum = 0;
    for (const auto& [name, bytes] : _downloadSizeDict) sum += bytes;
    return sum;
}

void ResourceUpdater::UpdateResourcePath() {
    auto names = GetCachedFiles();
    if (!names) return;
    if (auto* manager = RuntimeRef::ResourceManager()) manager->SetCachedFileNames(std::move(*names));
}

void ResourceUpdater::AfterCommit() {
    // a file replaced in place is kept aside for a rollback before the new one takes its place
    for (const auto& fullName : _staged) UpdateRollback::Keep(ResourceConfig::SaveDataPath(), fullName);
    StagedFiles::MoveIn(ResourceConfig::SaveDataPath(), _staged);
    _staged.clear();

    // What the committed list names stays; what only the replaced lists named goes.
    std::set<std::string, std::less<>> named;
    for (const auto& entry : _updateVersionAssets.Entries()) named.insert(entry->FullName);
    std::set<std::string> unnamed;
    const bool langKept = static_cast<bool>(LanguageUpdaterInit);  // its files are the language updater's
    auto consider = [&](const ResourceInfo& old) {
        if (named.contains(old.FullName) || (langKept && IsLangAsset(old.Name))) return;
        unnamed.insert(old.FullName);
    };
    if (_saveVersionAssets)
        for (const auto& old : _saveVersionAssets->Entries()) consider(*old);
    for (const auto& entry : _diffFiles)
        if (entry->OldFile) consider(*entry->OldFile);
    for (const auto& fullName : unnamed) {
        const std::string path = SavePath(fullName);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        UpdateRollback::Keep(ResourceConfig::SaveDataPath(), fullName);  // goes for good once the new version boots
        if (!fs::exists(path, ec)) Debug::Log("[ResourceUpdater] removed " + fullName);
    }
}

}  // namespace Kelo
