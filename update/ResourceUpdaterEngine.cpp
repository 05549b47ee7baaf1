// The resource updater's use of the parallel download engine. The engine fetches and verifies
// the files; the commit of "version.txt" and the clean-up after it stay here, so both download
// paths share one commit point and a failed commit is reported instead of ending silently.
#include "platform/engine/Debug.h"
#include "update/DynamicAsyncController.h"
#include "update/ResourceUpdater.h"

namespace Kelo {

Engine::Routine ResourceUpdater::StartEngineUpdate() {
    auto keepAlive = weak_from_this().lock();
    DynamicAsyncController::SuccessEvent onSuccess;
    onSuccess.Add([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->FinishEngineUpdate();
    });
    auto& engine = DynamicAsyncController::Instance();
    engine.Append(_diffFiles, _cdnUrl, _totalSize, OnError, OnUpdateProgress, onSuccess, false);
    co_await engine.StartUpdate(std::nullopt);
}

void ResourceUpdater::FinishEngineUpdate() {
    if (!CommitVersionList(DynamicAsyncController::Instance().Staged())) return;
    AfterCommit();
    if (LanguageFilesCommitted) LanguageFilesCommitted();
    UpdateResourcePath();
    OnSuccess.Invoke();
}

void ResourceUpdater::ForwardDebugInfo(Engine::Component* text) { DynamicAsyncController::Instance().OnUpdateDebugInfo(text); }

std::string ResourceUpdater::FormatElapsed(double seconds) { return DynamicAsyncController::FormatTime(seconds); }

}  // namespace Kelo
