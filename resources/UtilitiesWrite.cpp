// Utilities.GetFileSize and the asynchronous file writer.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/engine/Debug.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/WorkerPool.h"
#include "resources/Utilities.h"

namespace Kelo {

namespace {

// Files with a write in flight, main thread only: a second write to one of them fails at once
// instead of racing the first.
std::set<std::string>& Writing() {
    static std::set<std::string> writing;
    return writing;
}

// Temporary file beside the target, renamed over it when every byte is written. Empty when
// it succeeded, else the system's reason. Worker thread.
std::string WriteReplacing(const std::string& fileName, const void* data, size_t size) {
    std::error_code ec;
    auto folder = std::filesystem::path(fileName).parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return "cannot create folder '" + folder.string() + "': " + ec.message();
    }
    // Being in the same folder lets the rename replace the target in one step, so a reader finds
    // the old content or the new, not half of each.
    std::string temp = fileName + ".writing";
    // O_TRUNC clears whatever an interrupted earlier write left under this name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create '" + temp + "': " + std::strerror(errno);
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    std::string error;
    while (done < size) {
        // write may accept fewer bytes than asked. If it takes 6 of 10, the next pass starts at
        // offset 6 and asks for 4.
        ssize_t w = ::write(fd, p + done, size - done);
        if (w < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            error = "cannot write '" + temp + "': " + std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(w);
    }
    // close can report a write error that came late, so it must succeed before the rename. An
    // earlier error is kept as the more useful one.
    if (::close(fd) != 0 && error.empty()) error = "cannot close '" + temp + "': " + std::strerror(errno);
    if (error.empty()) {
        std::filesystem::rename(temp, fileName, ec);
        if (ec) error = "cannot rename '" + temp + "' to '" + fileName + "': " + ec.message();
    }
    // On any failure past the open the temporary file is removed; the result of the removal is
    // ignored, so the first reason is the one returned.
    if (!error.empty()) std::filesystem::remove(temp, ec);
    return error;
}

// Case does not matter, and an empty name counts as UTF-8. The parameter is a copy because it is
// lower-cased in place.
bool IsUtf8Name(std::string encoding) {
    std::transform(encoding.begin(), encoding.end(), encoding.begin(), [](unsigned char c) { return std::tolower(c); });
    return encoding.empty() || encoding == "utf-8" || encoding == "utf8";
}

// Runs the write on a worker and `report(error)` on the main thread afterwards.
void RunWrite(const std::string& fileName, std::shared_ptr<const std::string> payload,
              std::function<void(const std::string& error)> report) {
    // Marked before the worker starts, so a second WriteAsync to this file is turned away from
    // this moment on.
    Writing().insert(fileName);
    // The payload is shared, so copying this task does not copy the file's bytes. `mutable` lets
    // `report` be moved on to the main-thread task.
    Engine::WorkerPool::Run([fileName, payload, report = std::move(report)]() mutable {
        std::string error = WriteReplacing(fileName, payload->data(), payload->size());
        Engine::MainThreadQueue::Post([fileName, error, report = std::move(report)] {
            // Cleared before reporting, so the callback can itself start a new write to the same
            // file.
            Writing().erase(fileName);
            report(error);
        });
    });
}

}  // namespace

// Picks the largest unit that gives at least 1: 1023 is "1023.00 bytes", 1024 is "1.00 KB" and
// 1536 is "1.50 KB". Zero gives "0.00 bytes"; only negative sizes give the bare "0".
std::string Utilities::GetFileSize(int64_t bytes) {
    if (bytes < 0) return "0";
    constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    if (bytes >= kGB) return fmt::format("{0:.2f} GB", static_cast<double>(bytes) / kGB);
    if (bytes >= kMB) return fmt::format("{0:.2f} MB", static_cast<double>(bytes) / kMB);
    if (bytes < kKB) return fmt::format("{0:.2f} bytes", static_cast<double>(bytes));
    return fmt::format("{0:.2f} KB", static_cast<double>(bytes) / kKB);
}

void Utilities::WriteAsync(const std::string& fileName, const std::string& text, const std::string& encoding,
                           FinishCallback onFinish, TextErrorCallback onError) {
    // Holds copies of the name and the callback, as it runs after the call has returned. `busy`
    // only chooses the log text; onError gets the same error either way.
    auto fail = [fileName, onError](const std::string& error, bool busy) {
        Engine::Debug::LogError(busy ? fmt::format("  WriteAsync  Failed : {0} , 流编写器正在由其前一次写入操作使用, Error: {1}",
                                                   fileName, error)
                                     : fmt::format("  WriteAsync  Failed : {0} , Error: {1}", fileName, error));
        if (onError) onError(error);
    };
    if (Writing().count(fileName)) {
        // Reported on a later frame like every other outcome, never inside the call.
        Engine::MainThreadQueue::Post([fail, fileName] { fail("a previous write of '" + fileName + "' is in progress", true); });
        return;
    }
    if (!IsUtf8Name(encoding)) {
        // Posted like the busy case, so the caller does not get its callback before WriteAsync has
        // returned.
        Engine::MainThreadQueue::Post([fail, encoding] { fail("unsupported text encoding '" + encoding + "'", false); });
        return;
    }
    // The text is copied into the payload, so the caller may change or free its string while the
    // worker writes.
    RunWrite(fileName, std::make_shared<const std::string>(text), [fail, onFinish](const std::string& error) {
        // One of the two callbacks is chosen: an error goes to onError, and onFinish runs only
        // after the rename succeeded.
        if (!error.empty()) return fail(error, false);
        if (onFinish) onFinish();
    });
}

void Utilities::WriteAsync(const std::string& fileName, std::vector<uint8_t> bytes, FinishCallback onFinish,
                           BytesErrorCallback onError) {
    // Unlike the text version, this one passes the file name to onError along with the error.
    auto fail = [fileName, onError](const std::string& error, bool busy) {
        Engine::Debug::LogError(
            busy ? fmt::format("  WriteAsync  Failed : {0} , 流编写器正在由其前一次写入操作使用, Error: {1}", fileName, error)
                 : fmt::format("  WriteAsync  Failed : {0} , {1} , Error: {2}", fileName,
                               "Delegate<void(string fileName, string error)>", error));
        if (onError) onError(fileName, error);
    };
    if (Writing().count(fileName)) {
        Engine::MainThreadQueue::Post([fail, fileName] { fail("a previous write of '" + fileName + "' is in progress", true); });
        return;
    }
    // The length is given explicitly, so zero bytes in the data are kept and do not end the
    // string.
    auto payload = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    RunWrite(fileName, std::move(payload), [fail, onFinish](const std::string& error) {
        if (!error.empty()) return fail(error, false);
        if (onFinish) onFinish();
    });
}

}  // namespace Kelo
