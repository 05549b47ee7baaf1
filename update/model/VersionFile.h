#pragma once
// The lines of one version file together with where they came from, so a malformed line is
// reported with its file and line number. Line 1 is the resource version, line 2 the manifest
// entry, every later line one content file; empty lines are skipped by every reader.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"
#include "update/model/ResourceInfo.h"
#include "update/model/ResourceVersionInfo.h"

namespace Kelo {

inline constexpr std::string_view kVersionFileName = "version.txt";
inline constexpr std::string_view kLangFileName = "lang.txt";
// "version_" + version + ".txt": the content server's version file of one resource version.
std::string RemoteVersionFileName(std::string_view version);

struct VersionFile {
    std::string source;  // file path or address, for messages
    std::vector<std::string> lines;

    // Split at "\n" only, as a downloaded text is (a final line end leaves an empty last line).
    static VersionFile FromText(std::string source, std::string_view text);
    // A file read as lines: "\r\n", "\n" or "\r" end a line, and a final line end adds no empty
    // line. None when the file does not exist; a failure when it exists but cannot be read.
    static Engine::Result<std::optional<VersionFile>> Load(const std::string& path);

    bool empty() const { return lines.empty(); }
    // Line 1; a malformed version is logged with the file and line, and reads as what parsed.
    ResourceVersionInfo Version() const;
    // One entry per non-empty line from line 2 on. A malformed or unsafe line is logged as an
    // error with the file, the line number and why, and left out; the other entries stay.
    std::vector<ResourceInfoPtr> Entries() const;
    // The entry of one line (index into `lines`), or none after logging why it is unusable.
    ResourceInfoPtr EntryAt(size_t index) const;
};

// Writes `text` to a temporary file beside `path`, then renames it over `path`, so a crash
// leaves the old or the new file, never a torn one. Throws std::runtime_error naming the path.
void WriteFileAtomically(const std::string& path, std::string_view text);

// "lang.txt": the language-pack version on line 1, then the entry lines of the language files
// held in the persistent data folder. Each line ends with the platform's line end.
class LangAssetsFile {
public:
    explicit LangAssetsFile(std::string path) : _path(std::move(path)) {}
    // Reads the whole file into Lines(); an absent file reads as no lines. Returns false (after
    // logging) only when the file exists and cannot be read.
    bool Read();
    // Appends one line to the file and to Lines(). Throws std::runtime_error on a write failure.
    void Append(std::string_view line);
    // Replaces the file by `text`, adding a line end when it does not end in one, and Lines() by
    // the lines of that text. Throws on failure.
    void Rewrite(std::string_view text);
    const std::vector<std::string>& Lines() const { return _lines; }
    const std::string& Path() const { return _path; }

private:
    std::string _path;
    std::vector<std::string> _lines;
};

}  // namespace Kelo
