/*
 * Downloads a queue of files, several at a time, and commits the new version list once all are
 * verified. Init and Append fill and sort the queue; StartUpdate then starts a routine per file,
 * retries delayed ones, waits for the rest and ends in OnSuccess or OnUpdateError. The routines
 * share the byte credits in _downloadSizeDict, the transfers in reqDict and the path marks in
 * _busy. Each remembers the value of _run it began with and stops once that has changed.
 */
#include "update/DynamicAsyncController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/RuntimeRef.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "platform/engine/WorkerPool.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/net/StreamTransfer.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/Utilities.h"
#include "update/model/StagedFiles.h"

namespace Kelo {

namespace {

double Now() { return Engine::Time::RealtimeSinceStartup(); }

// The progress callback takes 32-bit numbers, so a larger total is held at 2147483647 and a
// negative one at 0.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// An empty folder gives the relative path unchanged, because an added slash would make it
// absolute.
std::string JoinPath(const std::string& folder, const std::string& relative) {
    if (folder.empty() || folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

// Tries an integer first, then a floating-point number cut towards zero, so 2.9 reads as 2. A
// missing key reads as 0, which callers can't tell from a stored 0.
int64_t TableInt(const ILuaTable& table, const char* key) {
    int64_t value = 0;
    if (!table.Get(std::string(key), value)) {
        double d = 0;
        if (table.Get(std::string(key), d)) value = static_cast<int64_t>(d);
    }
    return value;
}

// Outcome of the on-disk check of one file, shared between the worker and the routine.
struct DiskCheck {
    bool done = false;
    bool complete = false;
};

// Hashes a file already on disk on a worker, so a large file never stalls a frame; the answer
// arrives on the main thread.
std::shared_ptr<DiskCheck> StartDiskCheck(const std::string& savePath, const std::string& hash, int64_t size) {
    auto check = std::make_shared<DiskCheck>();
    Engine::WorkerPool::Run([check, savePath, hash, size] {
        auto digest = Engine::Sha256OfFile(savePath, size);
        // Compares only as many characters as the listed hash has, so a shortened hash still
        // matches. An empty hash never matches, which forces a new download.
        bool match = digest && !hash.empty() && digest->compare(0, hash.size(), hash) == 0;
        // Both fields are written on the main thread, where the waiting routine reads them, so
        // they need no lock. The shared pointer keeps them alive even if that routine has ended.
        Engine::MainThreadQueue::Post([check, match] {
            check->complete = match;
            check->done = true;
        });
    });
    return check;
}

}  // namespace

// Restores the defaults and clears _isInit, so the next Init or Append reads the configuration
// again.
void DynamicAsyncController::ResetProcessState() {
    UseLimit = -1;
    reqNumLimit = 20;
    reqTimeout = 30;
    sortStat = 1;
    _isInit = false;
    showDebugInfo.reset();
}

// Applies the settings table once. While the configuration or the table is not available _isInit
// stays false, so a later Init or Append tries again and the defaults hold until then.
void DynamicAsyncController::readSettings() {
    if (_isInit) return;
    IVeskConfig* config = RuntimeRef::VeskConfig();
    if (!config) return;
    auto table = config->GetT("UpdateAsyncSettings");
    if (!table) return;
    _isInit = true;
    // The cap is applied in 64 bits before the cast, so a huge setting can't wrap to a negative
    // limit. Zero, negative or missing values keep the default.
    if (int64_t n = TableInt(*table, "numLimit"); n > 0) reqNumLimit = static_cast<int32_t>(std::min<int64_t>(n, 1000));
    if (int64_t t = TableInt(*table, "reqTimeout"); t > 0) reqTimeout = static_cast<int32_t>(std::min<int64_t>(t, 3600));
    sortStat = TableInt(*table, "sort") < 0 ? -1 : 1;
    // Only a negative UseLimit is replaced, so a value set earlier wins over the table.
    if (UseLimit < 0) UseLimit = static_cast<int32_t>(std::clamp<int64_t>(TableInt(*table, "limit"), -1, 1000));
    // A limit of 3 becomes 2, and a limit of 1 becomes 0, the value that makes StartUpdate
    // download one file after another. A negative limit stays as it is.
    if (UseLimit > 0) UseLimit -= 1;
    std::shared_ptr<ILuaTable> debug;
    if (table->Get(std::string("DebugInfo"), debug)) showDebugInfo = debug;
}

// Shared by Init and Append, so the URL, callbacks and size flag of the latest call serve the
// whole queue, including files queued before it.
void DynamicAsyncController::common(std::string cdnUrl, ErrorEvent onError, ProgressEvent onUpdateProgress,
                                    SuccessEvent onSuccess, bool localSize) {
    _cdnUrl = std::move(cdnUrl);
    OnError = std::move(onError);
    OnUpdateProgress = std::move(onUpdateProgress);
    OnSuccess = std::move(onSuccess);
    useLocalSize = localSize;
    readSettings();
}

// Puts the largest files first when sortStat is positive and the smallest first otherwise; equal
// sizes keep their queue order. StartUpdate takes files from both ends and relies on this order.
void DynamicAsyncController::sortQueue() {
    int dir = sortStat;
    std::stable_sort(_allList.begin(), _allList.end(), [dir](const ResourceInfoPtr& a, const ResourceInfoPtr& b) {
        return dir > 0 ? a->Size > b->Size : a->Size < b->Size;
    });
}

void DynamicAsyncController::Init(const std::vector<ResourceInfoPtr>& diffFiles, std::string cdnUrl, int64_t totalSize,
                                  ErrorEvent onError, ProgressEvent onUpdateProgress, SuccessEvent onSuccess,
                                  bool localSize) {
    common(std::move(cdnUrl), std::move(onError), std::move(onUpdateProgress), std::move(onSuccess), localSize);
    // Adds to whatever is still queued. Null entries are dropped here because the sort and the
    // routines dereference every item unchecked.
    for (const auto& f : diffFiles)
        if (f) _allList.push_back(f);
    _langFileSize = totalSize;
    sortQueue();
    Engine::Debug::Log(fmt::format("[DynamicAsyncController]  Init : {0}, {1}, {2}", reqNumLimit, sortStat, UseLimit));
}

void DynamicAsyncController::Append(const std::vector<ResourceInfoPtr>& diffFiles, std::string cdnUrl,
                                    int64_t totalSize, ErrorEvent onError, ProgressEvent onUpdateProgress,
                                    SuccessEvent onSuccess, bool localSize) {
    common(std::move(cdnUrl), std::move(onError), std::move(onUpdateProgress), std::move(onSuccess), localSize);
    for (const auto& f : diffFiles)
        if (f) _allList.push_back(f);
    _resFileSize = totalSize;
    sortQueue();
    Engine::Debug::Log(fmt::format("[DynamicAsyncController]  Append : {0}, {1}, {2}, {3} , {4}", diffFiles.size(),
                                   _allList.size(), totalSize, _totalSize(), useLocalSize ? "True" : "False"));
}

bool DynamicAsyncController::isManifest(const ResourceInfo& file) const {
    return file.Name.starts_with(ResourceConfig::TargetName() + ".");
}

// Books the difference to the last report, so repeated reports don't count twice: 300 and then 500
// adds 300 and then 200. Reporting 0 for a restarted file takes its 500 back.
void DynamicAsyncController::record(const std::string& name, int64_t bytes, bool finished) {
    auto& task = _downloadSizeDict[name];
    task.name = name;
    if (task.IsOver) return;  // a finished file keeps its credit
    _downloadedTotal += bytes - task.downloadSize;
    task.downloadSize = bytes;
    if (finished) task.IsOver = true;
}

int64_t DynamicAsyncController::DownloadedBytes() const { return _downloadedTotal; }

// A file without an entry counts as incomplete, and an empty queue counts as complete, so a run
// with nothing to download goes straight on to the commit.
bool DynamicAsyncController::allComplete() const {
    for (const auto& f : _allList) {
        auto it = _downloadSizeDict.find(f->Name);
        if (it == _downloadSizeDict.end() || !it->second.IsOver) return false;
    }
    return true;
}

// Counts transfers at stage 2 or below. IsAsyncWell refuses a new start while more than one of
// them is in this state.
int DynamicAsyncController::notCopyingCount() const {
    int n = 0;
    for (const auto& [key, req] : reqDict)
        if (req->stat() <= 2) ++n;
    return n;
}

void DynamicAsyncController::addToDelayList(const ResourceInfoPtr& file) {
    // Compares pointers, so a file that fails repeatedly is listed once.
    if (std::find(_delayList.begin(), _delayList.end(), file) == _delayList.end()) _delayList.push_back(file);
}

void DynamicAsyncController::tryToDeleteOldFile(const ResourceInfo& file) {
    // When old and new share one path, the file there is already the new one and must not be
    // removed.
    if (!file.HasDifferentOldFile() || file.OldFile->FullName == file.FullName) return;
    if (!ResourceInfo::CheckRelativePath(file.OldFile->FullName)) return;
    std::error_code ec;
    // With `ec` a failed removal is ignored: a leftover file costs space but doesn't fail an
    // update that is already committed.
    std::filesystem::remove(JoinPath(ResourceConfig::SaveDataPath(), file.OldFile->FullName), ec);
}

// Called by a transfer's hook to ease the load: a limit of 20 with a timeout of 30 becomes 19 with
// 35, then 18 with 40. The limit stops at 2 and the timeout at 60.
void DynamicAsyncController::SlowDown(int reason) {
    int32_t old = reqNumLimit;
    reqNumLimit = std::max(2, reqNumLimit - 1);
    reqTimeout = std::min(reqTimeout + 5, 60);
    Engine::Debug::LogWarning(fmt::format("[SlowDown] {0} , {1} -> {2} , {3}", reason, old, reqNumLimit, reqTimeout));
}

void DynamicAsyncController::AsyncReqFinish() { _throughput.OnFinish(DownloadedBytes(), Now()); }

void DynamicAsyncController::OnApplicationPause(bool paused) {
    if (paused) return;  // transfers keep running in the background
    // On return, a StartUpdate loop still at work goes over the queue again. Files in place with
    // the right hash are skipped, and one still running is waited for through _busy.
    leftPointer = 0;
    rightPointer = static_cast<int32_t>(_allList.size()) - 1;
    _isDoUpdateOk = true;
}

Engine::Routine DynamicAsyncController::StartUpdate(std::optional<std::vector<std::string>> updateVersionAssets) {
    Engine::Ref<DynamicAsyncController> self(this);
    // Raised before anything is reset, so routines left from an earlier run see a different number
    // when they resume and don't write into the new run's state.
    uint64_t run = ++_run;
    _downloadSizeDict.clear();
    _downloadedTotal = 0;
    reqDict.clear();
    _delayList.clear();
    _busy.clear();
    _startOrder.clear();
    _fileErrors.clear();
    _staged.clear();
    JumpNum = RedownNum = 0;
    tmpSize = 0;
    _throughput.Reset();
    _isDoUpdateOk = firstShowDebugInfo = leftStat = true;
    leftPointer = 0;
    // Both pointers are inclusive bounds of the files not yet started; an empty queue gives -1,
    // and the loop below is skipped.
    rightPointer = static_cast<int32_t>(_allList.size()) - 1;
    maxByteSize = 0;
    errorMsg.clear();
    _manifest.reset();
    _startTime = _speedTime = Now();
    _speedBytes = 0;
    // Started after the resets because it reads the times and totals set above.
    Engine::StartRoutine(*this, RefreshProgress(run));

    ResourceInfoPtr largeFile;
    while (leftPointer < static_cast<int32_t>(_allList.size())) {
        if (rightPointer < leftPointer) {
            Engine::Debug::Log(fmt::format(" ..........  Break  Updater  : {0}, {1}", leftPointer, rightPointer));
            break;
        }
        // Takes one file from the front and then files from the back until the front one is
        // finished. With sizes 900, 500, 40 and 10, the 900 starts first, 10 and 40 follow beside
        // it, and 500 has its turn once 900 is done. This keeps one slot on a large file while
        // small ones pass through the other slots.
        ResourceInfoPtr file = leftStat ? _allList[static_cast<size_t>(leftPointer++)]
                                        : _allList[static_cast<size_t>(rightPointer--)];
        bool manifest = isManifest(*file);
        if (manifest) _manifest = file;
        if (UseLimit == 0) {
            // Awaited, so files go strictly one by one; leftStat stays true here and the queue is
            // taken from front to back.
            co_await DoUpdateSync(file, manifest);
            // The controller may be destroyed or a new run begun while this routine sleeps, so
            // this test follows each wait. `self` has to be tested first, because reading _run
            // needs a live object.
            if (!self || run != _run) co_return;
            continue;
        }
        // Named, not a temporary of the co_await: gcc 12 destroys such a temporary twice.
        Engine::Until wait1{[this] {
            int n = reqNum();
            if (n < 2) return true;
            // The limit is tested before IsAsyncWell, because that call uses up a credit when it
            // agrees and the credit would be lost if the limit then forbade the start.
            return n < reqNumLimit && _throughput.IsAsyncWell(notCopyingCount(), DownloadedBytes(), Now());
        }};
        co_await wait1;
        if (!self || run != _run) co_return;
        if (leftStat) {
            largeFile = file;
            leftStat = false;
        } else if (largeFile) {
            auto it = _downloadSizeDict.find(largeFile->Name);
            if (it != _downloadSizeDict.end() && it->second.IsOver) leftStat = true;
        }
        Engine::StartRoutine(*this, DoUpdateAsync(file, manifest));
        co_await Engine::NextFrame{};
        if (!self || run != _run) co_return;
    }

    Engine::Debug::Log(fmt::format("[DelayList] Start : {0}, rn:{1}", _delayList.size(), reqNum()));
    // A copy, because a transfer failing during the waits below may append to _delayList and
    // invalidate the iteration.
    auto delayed = _delayList;
    for (const auto& file : delayed) {
        Engine::Until wait2{[this] { return reqNum() <= 1; }};
        co_await wait2;
        if (!self || run != _run) co_return;
        Engine::StartRoutine(*this, DoUpdateAsync(file, false));
        // A failed file clears this flag and a later finished one sets it again. If it is still
        // false here the run is given up, but only after the transfers and disk checks in progress
        // have ended.
        if (!_isDoUpdateOk) {
            std::string inFlight;
            for (const auto& [key, req] : reqDict) inFlight += req->url() + " " + req->ToString() + "\n";
            Engine::Debug::Log(fmt::format("   Err  And  Wait : {0}, \n{1}", _cdnUrl + file->FullName, inFlight));
            Engine::Until wait3{[this] { return reqDict.empty() && _busy.empty(); }};
            co_await wait3;
            if (!self || run != _run) co_return;
            if (errorMsg.empty()) errorMsg = "[DynamicAsyncController] DoUpdate failed, Update interrupted";
            OnUpdateError();
            co_return;
        }
    }

    // Success only when every queued file is complete and verified; a failure flag fails at
    // once; and when nothing is in flight any more but a file is still incomplete, the run fails
    // instead of waiting for ever or reporting success short.
    for (;;) {
        // _busy is needed beside reqDict because a file whose disk check is running has no
        // transfer yet and would otherwise look idle.
        bool idle = reqDict.empty() && _busy.empty();
        // Tested before the failure flag, so a run whose failed file succeeded on its second
        // attempt still counts as a success.
        if (idle && allComplete()) break;
        if (!_isDoUpdateOk || idle) {
            // The file's own message goes with it, so the caller learns which file failed and why.
            std::string fileError = errorMsg;
            errorMsg = "[DynamicAsyncController] DoUpdate failed, Update interrupted";
            Engine::Debug::LogError(errorMsg);
            if (!_isDoUpdateOk && !fileError.empty()) errorMsg += "\n" + fileError;
            // Reached when one file failed and another finished afterwards, which set the flag to
            // true again. The flag then says nothing about the failure, so the incomplete files
            // are listed with the reasons kept in _fileErrors.
            if (idle && _isDoUpdateOk) {
                std::string missing;
                for (const auto& f : _allList) {
                    auto it = _downloadSizeDict.find(f->Name);
                    if (it != _downloadSizeDict.end() && it->second.IsOver) continue;
                    missing += "\n" + f->FullName;
                    if (auto why = _fileErrors.find(f->FullName); why != _fileErrors.end()) missing += ": " + why->second;
                }
                errorMsg += ", incomplete files:" + missing;
            }
            OnUpdateError();
            co_return;
        }
        co_await Engine::NextFrame{};
        if (!self || run != _run) co_return;
    }

    ++_run;  // stops the progress routine and any per-file routine left
    if (updateVersionAssets) {
        std::string folder = ResourceConfig::SaveDataPath();
        std::string text;
        for (const auto& line : *updateVersionAssets) text += line + "\n";
        // The list is committed before MoveIn puts the staged files over the old ones. In the
        // other order, a stop between the two steps would leave the old list naming files that had
        // already been replaced.
        if (auto saved = StagedFiles::Commit(folder, text, _staged); !saved) {
            Engine::Debug::LogError("[ResourceUpdater] Save version.txt failed : " + saved.Error());
            _staged.clear();
            co_return;
        }
        StagedFiles::MoveIn(folder, _staged);
        _staged.clear();
    }
    double elapsed = std::max(Now() - _startTime, 0.001);
    Engine::Debug::Log(fmt::format("[DynamicAsyncController] StartUpdate  Over  \n {0}, {1}, {2} \n {3}, {4}",
                                   _allList.size(), FormatTime(elapsed),
                                   FormatSize(static_cast<double>(_totalSize()) / elapsed), JumpNum, RedownNum));
    // Replaced copies go only once the new list is committed: until then the old list names them.
    if (updateVersionAssets)
        for (const auto& f : _allList) tryToDeleteOldFile(*f);
    maxByteSize = 0;
    _allList.clear();
    // The queue is emptied and the callback copied first, because the callback may queue files for
    // another run and so replace OnSuccess while it is being invoked.
    auto onSuccess = OnSuccess;
    onSuccess.Invoke();
}

// Takes one file from the path check over the disk check to the transfer, then looks at the
// request once a frame. It returns nothing: the outcome is left in _downloadSizeDict, _fileErrors
// and _isDoUpdateOk for StartUpdate to read.
Engine::Routine DynamicAsyncController::DoUpdateAsync(ResourceInfoPtr file, bool manifest) {
    (void)manifest;
    Engine::Ref<DynamicAsyncController> self(this);
    uint64_t run = _run;
    auto alive = [&] { return static_cast<bool>(self) && run == _run; };
    // Checked before FullName is joined to the save folder, since the result names the file that
    // is written.
    if (auto safe = ResourceInfo::CheckRelativePath(file->FullName); !safe) {
        errorMsg = "[DynamicAsyncController] Download file failed : " + file->FullName + "\n" + safe.Error();
        Engine::Debug::LogError(errorMsg);
        _isDoUpdateOk = false;
        co_return;
    }
    std::string savePath = JoinPath(ResourceConfig::SaveDataPath(), file->FullName);
    std::string url = _cdnUrl + file->FullName;

    // A file scheduled again while its check or transfer runs waits for it rather than
    // starting a second writer of the same file.
    if (_busy.count(file->FullName)) {
        std::string current;
        if (auto it = reqDict.find(file->FullName); it != reqDict.end()) current = it->second->ToString();
        Engine::Debug::LogWarning(fmt::format("[SendWebRequest] path Repeat : {0} , \n{1}", file->FullName, current));
        Engine::Until wait4{[this, &file] { return _busy.count(file->FullName) == 0; }};
        co_await wait4;
        if (!alive()) co_return;
        // The routine waited for may have completed the file, which leaves nothing to do; if it
        // failed, this one goes on and downloads it.
        auto it = _downloadSizeDict.find(file->Name);
        if (it != _downloadSizeDict.end() && it->second.IsOver) co_return;
    }
    // Releases the path on every way out of the routine. The run test matters because _busy is
    // cleared between runs: a late release from an old run would take away a mark set by the new
    // one.
    struct BusyMark {
        DynamicAsyncController* owner;
        Engine::Ref<DynamicAsyncController> ref;
        std::string key;
        uint64_t run;
        ~BusyMark() {
            if (!ref || owner->_run != run) return;
            if (auto it = owner->_busy.find(key); it != owner->_busy.end() && --it->second <= 0) owner->_busy.erase(it);
        }
    } busy{this, self, file->FullName, run};
    ++_busy[file->FullName];

    std::error_code ec;
    // A file of the same path may belong to the list in force: the new one waits beside it.
    const bool inPlace = std::filesystem::is_regular_file(savePath, ec);
    if (inPlace) {
        auto size = std::filesystem::file_size(savePath, ec);
        // A file of the wrong length can't match, so only one of the right length is worth
        // hashing.
        bool sameLength = !ec && static_cast<int64_t>(size) == file->Size;
        bool complete = false;
        if (sameLength) {
            // The length alone would keep a corrupted file for ever: the hash decides.
            auto check = StartDiskCheck(savePath, file->Hash, file->Size);
            Engine::Until wait5{[check] { return check->done; }};
            co_await wait5;
            if (!alive()) co_return;
            complete = check->complete;
        }
        // Credited in full without a transfer, so a run started again after an interruption
        // fetches only what is missing or different.
        if (complete) {
            record(file->Name, file->Size, true);
            ++JumpNum;
            co_return;
        }
        ++RedownNum;
    }

    // Sum of the sizes in flight, taken off again when the file finishes or fails. A routine
    // stopped by a newer run leaves it alone, because StartUpdate sets it to 0.
    tmpSize += file->Size;
    auto req = HovaHttpAsync::Get(url, reqTimeout);
    // The hooks hold a checked reference because the request may outlive the controller.
    req->SetHooks({[self](int reason) {
                       if (self) self->SlowDown(reason);
                   },
                   [self] {
                       if (self) self->AsyncReqFinish();
                   }});
    reqDict[file->FullName] = req;
    _startOrder.push_back(file->FullName);
    // If a file already stands at savePath, the body goes to the staged path instead and replaces
    // it only after the commit.
    req->SendWebRequest(file->FullName, savePath, file->Size, file->Hash,
                        inPlace ? StagedFiles::PathFor(savePath) : std::string());
    // Takes back the bytes an earlier failed attempt had credited, so a retry doesn't count them
    // twice.
    record(file->Name, 0, false);
    // The first wait is stretched by Reconnect(): with a timeout of 30 and a value of 3, it lasts
    // 90 seconds. After a cancel the plain timeout applies.
    double limit = static_cast<double>(reqTimeout) * req->Reconnect();
    double noted = Now();
    for (;;) {
        // Looked at every frame, not every fixed tick: a small file often ends within a frame,
        // and its slot would otherwise stay taken for up to a fixed step.
        co_await Engine::NextFrame{};
        // Only the request is disposed of here: the controller's members may be gone or belong to
        // a newer run.
        if (!alive()) {
            req->Dispose();
            co_return;
        }
        // The reason is kept per file, the slot is freed and the file is put on the delay list.
        // StartUpdate tries it again if it is listed by the time the main loop ends; otherwise the
        // final wait fails the run.
        if (req->isHttpError()) {
            errorMsg = fmt::format("[DynamicAsyncController] Download file failed : {0}\n{1}", savePath, req->error());
            Engine::Debug::LogError(errorMsg);
            _fileErrors[file->FullName] = errorMsg;
            _isDoUpdateOk = false;
            reqDict.erase(file->FullName);
            tmpSize -= file->Size;
            req->Dispose();
            addToDelayList(file);
            co_return;
        }
        if (req->isOver()) {
            reqDict.erase(file->FullName);
            if (inPlace) _staged.push_back(file->FullName);
            record(file->Name, file->Size, true);
            req->Dispose();
            // This also covers up another file's failure, which is why StartUpdate asks
            // allComplete before it reports success.
            _isDoUpdateOk = true;
            tmpSize -= file->Size;
            // The _busy mark lasts as long as the routine, so the path stays taken for one more
            // frame.
            co_await Engine::NextFrame{};
            co_return;
        }
        int stage = req->stat();
        // Only stages up to 1 are timed; a transfer that has got further is not cancelled here,
        // however long it takes. `noted` is reset first so that the next attempt gets its full
        // wait.
        if (stage <= 1 && Now() - noted > limit) {
            noted = Now();
            Engine::Debug::Log(fmt::format("[Async]  Req  Cancel  Over : {0} \n{1} \n{2}", req->ToString(), url, savePath));
            req->TimeoutCancel();
            if (!alive()) co_return;
            limit = reqTimeout;
        }
        // Capped at the listed size, so a longer body can't push the progress beyond the total.
        record(file->Name, std::min<int64_t>(req->ReadSize(), file->Size), false);
    }
}

// The one-at-a-time form of DoUpdateAsync. StartUpdate awaits it, so it needs no _busy mark, and a
// failed file is not put on the delay list: the final wait in StartUpdate finds it incomplete and
// ends the run.
Engine::Routine DynamicAsyncController::DoUpdateSync(ResourceInfoPtr file, bool manifest) {
    (void)manifest;
    Engine::Ref<DynamicAsyncController> self(this);
    uint64_t run = _run;
    auto alive = [&] { return static_cast<bool>(self) && run == _run; };
    if (auto safe = ResourceInfo::CheckRelativePath(file->FullName); !safe) {
        errorMsg = safe.Error();
        Engine::Debug::LogError("[DynamicAsyncController] Download file failed : " + file->FullName + " , False\n" + errorMsg);
        _isDoUpdateOk = false;
        co_return;
    }
    std::string savePath = JoinPath(ResourceConfig::SaveDataPath(), file->FullName);
    std::error_code ec;
    const bool inPlace = std::filesystem::is_regular_file(savePath, ec);
    if (inPlace && static_cast<int64_t>(std::filesystem::file_size(savePath, ec)) == file->Size) {
        auto check = StartDiskCheck(savePath, file->Hash, file->Size);
        Engine::Until wait6{[check] { return check->done; }};
        co_await wait6;
        if (!alive()) co_return;
        if (check->complete) {
            record(file->Name, file->Size, true);
            co_return;
        }
    }
    // Streamed and verified like a parallel transfer, one at a time: the body never sits whole
    // in memory and an unverified body never reaches the file.
    auto req = HovaHttpAsync::Get(_cdnUrl + file->FullName, reqTimeout);
    reqDict[file->FullName] = req;
    _startOrder.push_back(file->FullName);
    req->SendWebRequest(file->FullName, savePath, file->Size, file->Hash,
                        inPlace ? StagedFiles::PathFor(savePath) : std::string());
    record(file->Name, 0, false);
    while (!req->isDone()) {
        co_await Engine::NextFrame{};
        if (!alive()) {
            req->Dispose();
            co_return;
        }
        // An estimate, since a float holds about seven digits; the exact size is recorded once the
        // file is finished.
        record(file->Name, static_cast<int64_t>(req->downloadProgress() * static_cast<float>(file->Size)), false);
    }
    reqDict.erase(file->FullName);
    // isDone also ends the loop for a failed request, so isOver decides which of the two it was.
    if (req->isOver()) {
        if (inPlace) _staged.push_back(file->FullName);
        record(file->Name, file->Size, true);
        _isDoUpdateOk = true;
    } else {
        errorMsg = fmt::format("[DynamicAsyncController] Download file failed : {0} , {1}\n{2}", savePath, "False",
                               req->error());
        Engine::Debug::LogError(errorMsg);
        _fileErrors[file->FullName] = errorMsg;
        _isDoUpdateOk = false;
    }
    req->Dispose();
}

// Reports progress once a frame for as long as its run is the current one; raising _run is what
// ends it.
Engine::Routine DynamicAsyncController::RefreshProgress(uint64_t run) {
    Engine::Ref<DynamicAsyncController> self(this);
    while (self && run == _run) {
        double now = Now();
        int64_t bytes = DownloadedBytes();
        if (now - _speedTime >= 0.5) {
            // A rise from 1,000,000 to 1,600,000 bytes over the half second shows as 1,200,000
            // bytes per second.
            _currentSpeed = static_cast<double>(bytes - _speedBytes) / 0.5;
            _speedTime = now;
            _speedBytes = bytes;
        }
        if (showDebugInfo) {
            double elapsed = std::max(now - _startTime, 0.001);
            std::string text = fmt::format("\n req:{0} , tmpSize:{1}, {2}, {3}, {4}\n", reqNum(), Utilities::GetFileSize(tmpSize),
                                           _isDoUpdateOk ? "T" : "F", reqNumLimit, reqTimeout);
            text += fmt::format("({0} / {1} / {2}) s1:{3}, s2:{4}, t:{5}\n", leftPointer, rightPointer, _allList.size(),
                                FormatSize(_currentSpeed), FormatSize(static_cast<double>(bytes) / elapsed),
                                FormatTime(elapsed));
            text += fmt::format("aa:{0} , t2:{1} , s2:{2} , {3}\n", _throughput.asyncAgain,
                                FormatTime(now - _throughput.lastTime2), FormatSize(_throughput.lastSpeed2),
                                FormatTime(static_cast<double>(_throughput.timePad)));
            for (const auto& [key, req] : reqDict) {
                std::ostringstream mid;
                mid << req->MId();
                text += fmt::format("  mid:{0} , req:{1}\n", mid.str(), req->ToString());
            }
            _debugText = std::move(text);
        }
        // Never falls within a run, so the progress shown doesn't jump back when a restarted
        // transfer gives up its credited bytes.
        maxByteSize = std::max(maxByteSize, bytes);
        // Copied because the callback may call Init or Append, which replace OnUpdateProgress.
        auto progress = OnUpdateProgress;
        progress.Invoke(Clamp32(maxByteSize), useLocalSize ? Clamp32(_totalSize()) : 0);
        // The callback itself may have destroyed the controller or started another run, so this is
        // tested before going on.
        if (!self || run != _run) co_return;
        co_await Engine::NextFrame{};
    }
}

void DynamicAsyncController::OnUpdateDebugInfo(Engine::Component* text) {
    if (!showDebugInfo || !text) return;
    firstShowDebugInfo = false;
}

void DynamicAsyncController::WhereStop() {
    std::string notStarted;
    int32_t count = 0;
    // The pointers enclose the files not yet started. With five files, two taken from the front
    // and one from the back, they are 2 and 3, so two files are listed; after a full pass they
    // have crossed and none are.
    for (int32_t i = std::max(leftPointer, 0); i <= rightPointer && i < static_cast<int32_t>(_allList.size()); ++i) {
        notStarted += _allList[static_cast<size_t>(i)]->FullName + "\n";
        ++count;
    }
    Engine::Debug::Log(fmt::format("  _______  WhereStop : {0} , {1} , {2} , {3}\n no down:{4}",
                                   FormatSize(static_cast<double>(DownloadedBytes())), _isDoUpdateOk ? "True" : "False",
                                   count, _cdnUrl, notStarted));
    std::string inFlight;
    for (const auto& [key, req] : reqDict) inFlight += req->ToString() + "\n";
    Engine::Debug::Log(fmt::format("  _______  WhereStop  Dev Inof : \n{0}", inFlight));
}

void DynamicAsyncController::OnUpdateError() {
    // Raised first, so that the routines still asleep stop at their next step and leave the
    // cleared state alone.
    ++_run;
    // Has to precede the clearing below, because it lists the contents of reqDict and _allList.
    WhereStop();
    // Transfers still in flight are cancelled (their temporary files stay for a resume), so a
    // later run never has two writers on one file.
    for (auto& [key, req] : reqDict) req->Dispose();
    reqDict.clear();
    // No commit will name them: the list in force keeps its own files.
    for (const auto& name : _staged) {
        std::error_code ec;
        std::filesystem::remove(StagedFiles::PathFor(JoinPath(ResourceConfig::SaveDataPath(), name)), ec);
    }
    _staged.clear();
    _busy.clear();
    _allList.clear();
    // Called last and from a copy, because the handler may queue files and start the next run at
    // once.
    auto onError = OnError;
    onError.Invoke(errorMsg);
}

std::string DynamicAsyncController::FormatSize(double size) {
    if (!std::isfinite(size)) return Utilities::GetFileSize(0);
    // The upper bound lies just below the largest 64-bit integer, so the cast is defined for any
    // finite size.
    return Utilities::GetFileSize(static_cast<int64_t>(std::clamp(size, -1.0, 9.0e18)));
}

// The largest unit that isn't zero picks the suffix, but the number is the whole span in that
// unit: 90 seconds give "1.50m".
std::string DynamicAsyncController::FormatTime(std::chrono::microseconds span) {
    int64_t us = span.count();
    double totalMs = static_cast<double>(us) / 1000.0;
    int64_t totalSeconds = us / 1000000;
    int64_t hours = (totalSeconds / 3600) % 24;
    int64_t minutes = (totalSeconds / 60) % 60;
    int64_t seconds = totalSeconds % 60;
    if (hours > 0) return fmt::format("{0:.2f}h", totalMs / 3600000.0);
    if (minutes > 0) return fmt::format("{0:.2f}m", totalMs / 60000.0);
    if (seconds <= 0) return fmt::format("{0:.2f}ms", totalMs);
    return fmt::format("{0:.2f}s", totalMs / 1000.0);
}

// Splits longer spans into two units: 0.5 gives "500ms", 90 gives "1m30s" and 5400 gives "1h30m".
// The comparison with 60 is strict, so exactly 60 seconds stay "60.00 s". A value that isn't
// finite is shown as "0ms".
std::string DynamicAsyncController::FormatTime(double seconds) {
    double ms = seconds * 1000.0;
    if (!std::isfinite(ms)) ms = 0;
    if (ms <= 1000.0) return std::to_string(static_cast<int64_t>(ms)) + "ms";
    double v = ms / 1000.0;
    int divisions = 0;
    while (divisions < 2 && v > 60.0) {
        v /= 60.0;
        ++divisions;
    }
    auto whole = static_cast<int64_t>(v);
    auto part = static_cast<int64_t>((v - static_cast<double>(whole)) * 60.0);
    if (divisions == 0) return fmt::format("{0:.2f} s", v);
    if (divisions == 1) return fmt::format("{0}m{1}s", whole, part);
    return fmt::format("{0}h{1}m", whole, part);
}

}  // namespace Kelo
