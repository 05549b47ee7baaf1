/*
 * Splits version lists into raw lines, parses them on request and writes such files back. Parsing
 * happens at each call of Version, EntryAt or Entries, so a malformed line is logged again each
 * time it is asked for. LangAssetsFile builds on the same loading and keeps its lines in step with
 * the file. Failed reads come back as results, while failed writes are thrown.
 */
#include "update/model/VersionFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/engine/Debug.h"

namespace Kelo {

namespace {

void ReportLine(const VersionFile& file, size_t index, std::string_view why) {
    Engine::Debug::LogError("[VersionFile] " + file.source + ":" + std::to_string(index + 1) + ": " + std::string(why));
}

// Empty lines are kept so that an index still matches its line number: "a\r\nb\n\nc" gives "a",
// "b", "" and "c".
std::vector<std::string> SplitFileLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::runtime_error WriteError(const std::string& path, std::string_view what) {
    return std::runtime_error("cannot write '" + path + "': " + std::string(what));
}

}  // namespace

std::string RemoteVersionFileName(std::string_view version) { return "version_" + std::string(version) + ".txt"; }

// A "\r" before the "\n" stays on its line, and an empty text gives one empty line, so the result
// is never `empty()`.
VersionFile VersionFile::FromText(std::string source, std::string_view text) {
    VersionFile file{std::move(source), {}};
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        file.lines.emplace_back(text.substr(start, lf == std::string_view::npos ? text.npos : lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return file;
}

Engine::Result<std::optional<VersionFile>> VersionFile::Load(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::optional<VersionFile>{};
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Inserting an empty file sets the fail bit of `text`, not of `in`, so it loads as zero lines
    // and not as a failure.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) return Engine::Fail("cannot read '" + path + "': " + std::strerror(errno));
    return std::optional<VersionFile>(VersionFile{path, SplitFileLines(text.str())});
}

ResourceVersionInfo VersionFile::Version() const {
    if (lines.empty()) return {};
    ResourceVersionInfo version(lines[0]);
    if (!version.IsValid()) ReportLine(*this, 0, "malformed version '" + lines[0] + "': " + version.Problem());
    return version;
}

ResourceInfoPtr VersionFile::EntryAt(size_t index) const {
    // An index past the end or an empty line gives none without a log entry; only text that does
    // not parse is reported.
    if (index >= lines.size() || lines[index].empty()) return nullptr;
    auto parsed = ResourceInfo::Parse(lines[index]);
    if (!parsed) {
        ReportLine(*this, index, parsed.Error() + ": " + lines[index]);
        return nullptr;
    }
    return std::make_shared<ResourceInfo>(std::move(parsed).Value());
}

std::vector<ResourceInfoPtr> VersionFile::Entries() const {
    std::vector<ResourceInfoPtr> out;
    // Starts at 1 to pass over the version line. File order is kept, and repeated entries all
    // stay.
    for (size_t i = 1; i < lines.size(); ++i)
        if (auto entry = EntryAt(i)) out.push_back(std::move(entry));
    return out;
}

void WriteFileAtomically(const std::string& path, std::string_view text) {
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename, since Windows may refuse to rename
        // an open file. The temporary file lies beside `path` so that both are normally on one
        // file system, as the rename needs.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw WriteError(path, std::strerror(errno));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            throw WriteError(path, std::strerror(errno));
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw WriteError(path, ec.message());
    }
}

bool LangAssetsFile::Read() {
    auto loaded = VersionFile::Load(_path);
    if (!loaded) {
        Engine::Debug::LogError("[LangAssetsFile] " + loaded.Error());
        // Lines from an earlier Read are dropped, so a failed one does not leave them looking
        // current.
        _lines.clear();
        return false;
    }
    _lines = *loaded ? std::move(**loaded).lines : std::vector<std::string>{};
    return true;
}

void LangAssetsFile::Append(std::string_view line) {
    std::ofstream out(_path, std::ios::binary | std::ios::app);
    if (out) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.put('\n');
        out.flush();
    }
    if (!out) throw WriteError(_path, std::strerror(errno));
    // Added only once the file has taken the line, so a throw leaves Lines() as it was. `line`
    // must hold no line end, or a later Read would split it in two.
    _lines.emplace_back(line);
}

void LangAssetsFile::Rewrite(std::string_view text) {
    // The whole-file text may already end its last line (the complete-update form) or be one
    // bare version (first launch). Only a missing line end is added: a later Append must start
    // on a line of its own, and no empty line is left behind.
    std::string content(text);
    // "7" becomes "7\n" and "7\r\n" stays as it is; an empty text becomes one empty line.
    if (content.empty() || (content.back() != '\n' && content.back() != '\r')) content += '\n';
    // Throws before the lines in memory are replaced, so they still match the old file after a
    // failure.
    WriteFileAtomically(_path, content);
    // Kept as the lines a fresh Read would give, so a multi-line text is not one "line".
    _lines = SplitFileLines(content);
}

}  // namespace Kelo
