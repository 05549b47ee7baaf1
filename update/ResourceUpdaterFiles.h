#pragma once
// File work of a content update that must survive a crash at any instant: bodies streamed into a
// temporary file beside their target and checked against their entry before they take its
// place, the content test of a file already on disk, and the commit of the new version list.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"
#include "update/model/ResourceInfo.h"

namespace Kelo::UpdateFiles {

// The temporary name a body is written to beside `path`, the same as the engine's transfers use;
// a leftover one is never used as content.
std::string TempPathFor(const std::string& path);

// The first 32 lower-case hex digits of the SHA-256 of a file, or why it cannot be read.
Engine::Result<std::string> HashFile(const std::string& path);
// An entry's hash as the content builder writes it: 32 lower-case hex digits.
bool IsContentHash(std::string_view hash);

// True when a file exists at `path` with the entry's size and hash.
bool MatchesEntry(const std::string& path, const ResourceInfo& entry);

// One body on its way to `path`: bytes go to the temporary file and into a running SHA-256,
// bounded by the entry's size. Nothing reaches `path` before Commit; destroying an uncommitted
// writer removes its temporary file.
class VerifiedFile {
public:
    VerifiedFile(std::string path, std::string displayName, int64_t expectedSize, std::string expectedHash);
    ~VerifiedFile();
    VerifiedFile(const VerifiedFile&) = delete;
    VerifiedFile& operator=(const VerifiedFile&) = delete;

    // Creates the folder and the temporary file; a failure names the path and the system's reason.
    // A leftover temporary file shorter than the entry (a killed run) is kept and hashed, to be
    // continued from ResumeFrom() with a Range request.
    Engine::Result<void> Open();
    int64_t ResumeFrom() const { return _resumeFrom; }
    // The answer's head, before its first byte: a range answer (it carries Content-Range) that
    // continues at ResumeFrom() is appended to, a whole answer starts the file over, any other
    // range fails. False: Error() says why.
    bool Begin(std::string_view contentRange);
    // False once the body is longer than the entry's size or the disk refuses it; Error() says which.
    bool Write(std::span<const std::byte> chunk);
    int64_t Written() const { return _written; }
    // Checks size and hash, flushes the file to disk and renames it over `path`.
    Engine::Result<void> Commit();
    // Leaves the verified temporary file in place instead of renaming it (see StagedPath).
    Engine::Result<void> Finish(const std::string& finalPath);
    const std::string& Error() const { return _error; }
    bool IsWriteError() const { return _writeError; }

private:
    Engine::Result<void> Verify();
    void Discard();

    std::string _path;
    std::string _displayName;
    std::string _temp;
    int64_t _expectedSize;
    std::string _expectedHash;
    int _fd = -1;
    void* _digest = nullptr;  // EVP_MD_CTX*
    int64_t _written = 0;     // bytes in the temporary file, a continued leftover included
    int64_t _resumeFrom = 0;  // bytes of a leftover this attempt continues
    bool _begun = false;
    bool _overflow = false;
    bool _writeError = false;
    std::string _error;
};

// Writes the lines (each followed by "\n") to "<path>.tmp", flushes it to disk, renames it over
// `path` and flushes the folder: after a crash the old list or the new one is in force, whole.
Engine::Result<void> CommitLines(const std::string& path, const std::vector<std::string>& lines);

// Flushes a folder's entries (a rename inside it) to disk.
Engine::Result<void> SyncFolder(const std::string& folder);

}  // namespace Kelo::UpdateFiles
