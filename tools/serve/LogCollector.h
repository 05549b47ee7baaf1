#pragma once
// The log collector: each posted record (the "logStr" form field, a JSON object) becomes one line
// of a JSON-lines file, written compact so a record never spans two lines. Thread-safe: the
// server answers requests on several threads.
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/engine/Result.h"

namespace KeloServe {

inline constexpr size_t kMaxRecordBytes = 256 * 1024;

class LogCollector {
public:
    // Appends to `file`, creating it; a failure to open is reported by Open.
    static Engine::Result<std::unique_ptr<LogCollector>> Open(const std::filesystem::path& file);

    // A failure says why the record was refused (not JSON, not an object, too large, not written).
    Engine::Result<void> Append(std::string_view record);

private:
    explicit LogCollector(std::filesystem::path file) : _file(std::move(file)) {}
    std::filesystem::path _file;
    std::mutex _mutex;
    std::ofstream _out;  // guarded by _mutex
};

}  // namespace KeloServe
