#pragma once
// Downloads a queue of content files into the persistent data folder, several at a time: two
// transfers at first, more only while throughput keeps rising, alternating between the largest
// and the smallest files left. Every file is checked against its entry (size and SHA-256) before
// it replaces the file on disk; a run reports success only when every queued file is complete.
// Routines run on this component, on the main thread; bodies stream on the transfer thread.
//
//   auto& engine = DynamicAsyncController::Instance();
//   engine.Append(files, cdnUrl, totalSize, onError, onProgress, onSuccess, false);
//   co_await engine.StartUpdate(remoteLines);
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ILuaEnv.h"
#include "core/SingletonMono.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/Routine.h"
#include "update/DownloadThroughput.h"
#include "update/HovaHttpAsync.h"
#include "update/model/ResourceInfo.h"

namespace Kelo {

// Per-file progress of one run.
struct TaskInfo {
    int64_t downloadSize = 0;  // bytes received or credited
    std::string name;          // logical name
    std::shared_ptr<HovaHttpAsync> req;  // never filled by the engine
    bool IsOver = false;       // the file is complete and verified
};

class DynamicAsyncController final : public SingletonMono<DynamicAsyncController> {
public:
    static constexpr std::string_view kFullName = "Kelo.DynamicAsyncController";
    using ErrorEvent = Engine::Event<const std::string&>;
    using ProgressEvent = Engine::Event<int32_t, int32_t>;
    using SuccessEvent = Engine::Event<>;

    // Mode switch read from "UpdateAsyncSettings"; 0 selects one-at-a-time mode.
    static inline int32_t UseLimit = -1;
    // Process-wide: changed by the settings and by slow-downs, kept for the process.
    static inline int32_t reqNumLimit = 20;
    static inline int32_t reqTimeout = 30;
    static inline int32_t sortStat = 1;

    // Queue the language pack updater's files (`_langFileSize` = totalSize).
    void Init(const std::vector<ResourceInfoPtr>& diffFiles, std::string cdnUrl, int64_t totalSize, ErrorEvent onError,
              ProgressEvent onUpdateProgress, SuccessEvent onSuccess, bool useLocalSize);
    // Queue the resource updater's files (`_resFileSize` = totalSize).
    void Append(const std::vector<ResourceInfoPtr>& diffFiles, std::string cdnUrl, int64_t totalSize, ErrorEvent onError,
                ProgressEvent onUpdateProgress, SuccessEvent onSuccess, bool useLocalSize);
    // Downloads the whole queue; given lines are committed as "version.txt" in the persistent
    // data folder once every file is verified. Ends after exactly one of OnSuccess / OnError,
    // except when the commit itself fails (logged, no callback). A verified file whose path is
    // taken waits beside it (update/model/StagedFiles.h) until the commit; without lines the
    // caller commits and moves those in itself (Staged(), StagedFiles::Commit and MoveIn).
    Engine::Routine StartUpdate(std::optional<std::vector<std::string>> updateVersionAssets);

    // Appends the current debug text to a text label, when "DebugInfo" is set. The platform has
    // no text label yet, so this keeps the text for DebugText() and touches nothing else.
    void OnUpdateDebugInfo(Engine::Component* text);
    const std::string& DebugText() const { return _debugText; }

    static std::string FormatSize(double size);
    static std::string FormatTime(std::chrono::microseconds span);
    static std::string FormatTime(double seconds);

    int64_t _totalSize() const { return _langFileSize + _resFileSize; }
    int32_t reqNum() const { return static_cast<int32_t>(reqDict.size()); }
    bool isReqOver() const { return reqDict.empty(); }

    // The engine's answers to its request objects.
    void SlowDown(int reason);
    void AsyncReqFinish();

    // Background and return: transfers keep running; on return the queue is walked from both
    // ends again and complete files are skipped.
    void OnApplicationPause(bool paused) override;

    // Diagnostics of the last run.
    int32_t JumpNum = 0;
    int32_t RedownNum = 0;
    std::string errorMsg;
    int64_t maxByteSize = 0;
    int32_t leftPointer = 0;
    int32_t rightPointer = 0;
    bool leftStat = true;
    bool _isDoUpdateOk = true;
    int64_t tmpSize = 0;
    size_t QueueLength() const { return _allList.size(); }
    const std::vector<ResourceInfoPtr>& Queue() const { return _allList; }
    const std::vector<ResourceInfoPtr>& DelayList() const { return _delayList; }
    const std::map<std::string, std::shared_ptr<HovaHttpAsync>, std::less<>>& Requests() const { return reqDict; }
    // Full names of the verified files of the last run waiting beside their target.
    const std::vector<std::string>& Staged() const { return _staged; }
    // Full names in the order their transfers started in the last run.
    const std::vector<std::string>& StartOrder() const { return _startOrder; }
    int64_t DownloadedBytes() const;

    // Forgets the process-wide settings state (tests).
    static void ResetProcessState();

private:
    void common(std::string cdnUrl, ErrorEvent onError, ProgressEvent onUpdateProgress, SuccessEvent onSuccess,
                bool useLocalSize);
    static void readSettings();
    void sortQueue();
    bool isManifest(const ResourceInfo& file) const;
    void record(const std::string& name, int64_t bytes, bool finished);
    bool allComplete() const;
    Engine::Routine DoUpdateAsync(ResourceInfoPtr file, bool manifest);
    Engine::Routine DoUpdateSync(ResourceInfoPtr file, bool manifest);
    Engine::Routine RefreshProgress(uint64_t run);
    void OnUpdateError();
    void WhereStop();
    void tryToDeleteOldFile(const ResourceInfo& file);
    int notCopyingCount() const;
    void addToDelayList(const ResourceInfoPtr& file);

    static inline bool _isInit = false;
    static inline std::shared_ptr<ILuaTable> showDebugInfo;

    std::vector<ResourceInfoPtr> _allList;
    std::vector<ResourceInfoPtr> _delayList;
    std::string _cdnUrl;
    int64_t _langFileSize = 0;
    int64_t _resFileSize = 0;
    ErrorEvent OnError;
    ProgressEvent OnUpdateProgress;
    SuccessEvent OnSuccess;
    bool useLocalSize = false;
    bool firstShowDebugInfo = true;
    std::map<std::string, TaskInfo, std::less<>> _downloadSizeDict;
    int64_t _downloadedTotal = 0;  // the sum of _downloadSizeDict, kept by record()
    std::map<std::string, std::shared_ptr<HovaHttpAsync>, std::less<>> reqDict;
    // Files whose own check or transfer is still running (the existing-file check included),
    // so a file scheduled again waits for it instead of starting a second writer.
    std::map<std::string, int, std::less<>> _busy;
    std::vector<std::string> _startOrder;
    std::vector<std::string> _staged;
    // The last failure of each file (by full name), so an incomplete file is reported with why.
    std::map<std::string, std::string, std::less<>> _fileErrors;
    DownloadThroughput _throughput;
    ResourceInfoPtr _manifest;
    std::string _debugText;
    double _startTime = 0;
    double _speedTime = 0;
    int64_t _speedBytes = 0;
    double _currentSpeed = 0;
    uint64_t _run = 0;  // routines of an older run stop touching the tables
};

}  // namespace Kelo
