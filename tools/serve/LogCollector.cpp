/*
 * Checks each record, rewrites it as compact JSON and appends it as one line to a file that stays
 * open as long as the collector lives.
 */
#include "tools/serve/LogCollector.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/BoundedJson.h"

namespace KeloServe {

Engine::Result<std::unique_ptr<LogCollector>> LogCollector::Open(const std::filesystem::path& file) {
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<LogCollector> collector(new LogCollector(file));
    collector->_out.open(file, std::ios::binary | std::ios::app);
    if (!collector->_out) return Engine::Fail("log records file '" + file.string() + "' cannot be opened for appending");
    return collector;
}

Engine::Result<void> LogCollector::Append(std::string_view record) {
    // Tested before parsing, so an oversized record costs no parsing work.
    if (record.size() > kMaxRecordBytes)
        return Engine::Fail("a log record of " + std::to_string(record.size()) + " bytes is larger than " +
                            std::to_string(kMaxRecordBytes));
    rapidjson::Document doc;
    if (auto parsed = Engine::Json::Parse(doc, record, "log record", 32); !parsed) return Engine::Fail(parsed.Error());
    if (!doc.IsObject()) return Engine::Fail("log record: not a JSON object");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    // Taken only now, so threads parse and format side by side and wait just for the file. The
    // record and its line end are written under one lock, which keeps lines from mixing.
    std::lock_guard lock(_mutex);
    _out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
    _out.put('\n');
    _out.flush();
    if (!_out) return Engine::Fail("log records file '" + _file.string() + "' cannot be written");
    return {};
}

}  // namespace KeloServe
