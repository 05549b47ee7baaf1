/*
 * Replaces content files so that an interruption leaves either the old set or a new one that can
 * be completed. New files wait beside their targets under a suffix; Commit flushes them, writes
 * the list of waiting names and then the version file, whose rename is the commit point. MoveIn
 * renames the waiting files afterwards and drops the list once all have moved. Recover runs at the
 * next start and uses the saved version file to decide, file by file, whether to finish or
 * discard.
 */
#include "update/model/StagedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/engine/Debug.h"
#include "platform/net/StreamTransfer.h"
#include "update/model/VersionFile.h"

namespace Kelo::StagedFiles {

namespace fs = std::filesystem;
using Engine::Debug;

namespace {

std::string Join(const std::string& folder, std::string_view relative) {
    if (folder.empty() || folder.back() == '/') return folder + std::string(relative);
    return folder + "/" + std::string(relative);
}

Engine::Result<void> Failure(const std::string& what, const std::string& path, int error) {
    return Engine::Fail("cannot " + what + " '" + path + "': " + std::strerror(error));
}

Engine::Result<void> SyncFolder(const std::string& folder) {
    // The parent path of a bare file name is empty, which here means the current folder.
    const std::string name = folder.empty() ? std::string(".") : folder;
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failure("open folder", name, errno);
    int rc = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    int error = errno;
    ::close(fd);
    if (rc != 0) return Failure("flush folder", name, error);
    return {};
}

// One call flushes everything written to the file system holding the folder, so the staged files
// need no separate fsync each.
Engine::Result<void> SyncFileSystemOf(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failure("open folder", folder, errno);
    int rc = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0) return Failure("flush the file system of", folder, error);
    return {};
}

bool Matches(const std::string& path, const ResourceInfo& entry) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // The size is compared first because it is far cheaper than a digest. An empty hash is refused
    // since comparing zero characters would match any file.
    if (ec || static_cast<int64_t>(size) != entry.Size || entry.Hash.empty()) return false;
    auto digest = Engine::Sha256OfFile(path, entry.Size);
    // Only as many digest characters as the entry lists are compared, so a list may carry a
    // shortened hash.
    return digest && digest->compare(0, entry.Hash.size(), entry.Hash) == 0;
}

}  // namespace

std::string PathFor(std::string_view path) { return std::string(path) + std::string(kSuffix); }

Engine::Result<void> WriteDurably(const std::string& path, std::string_view text) {
    // The temporary file lies in the same folder because rename replaces a file atomically only
    // within one file system; readers see the old text or the whole new one.
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Failure("create", temp, errno);
    auto fail = [&](const char* what) {
        int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Failure(what, temp, error);
    };
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            // A signal can interrupt the write before any byte is taken; the loop simply tries
            // again. Short writes are covered by advancing `done`.
            if (errno == EINTR) continue;
            return fail("write");
        }
        done += static_cast<size_t>(w);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // empty or partial file.
    if (::fsync(fd) != 0) return fail("flush");
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return Failure("close", temp, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return Failure("rename '" + temp + "' to", path, error);
    }
    // The rename is an entry in the folder, so the folder needs its own flush to make it last.
    return SyncFolder(fs::path(path).parent_path().string());
}

Engine::Result<void> Commit(const std::string& folder, std::string_view versionText,
                            const std::vector<std::string>& staged) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Engine::Fail("cannot create folder '" + folder + "': " + ec.message());
    // The staged contents must be on disk before a version file that names them is.
    if (auto flushed = SyncFileSystemOf(folder); !flushed) return flushed;
    const std::string list = Join(folder, kListName);
    if (!staged.empty()) {
        std::string names;
        for (const auto& name : staged) names += name + "\n";
        // The list of names goes out before the version file. A stop between the two leaves
        // Recover a list to work from, and the staged files that do not match the old version are
        // discarded.
        if (auto listed = WriteDurably(list, names); !listed) return listed;
    }
    auto saved = WriteDurably(Join(folder, kVersionFileName), versionText);
    if (!saved && !staged.empty()) {
        // not committed: the staged files must not be taken for the list in force
        for (const auto& name : staged) fs::remove(PathFor(Join(folder, name)), ec);
        fs::remove(list, ec);
    }
    return saved;
}

void MoveIn(const std::string& folder, const std::vector<std::string>& staged) {
    if (staged.empty()) return;
    bool all = true;
    // One failed rename does not stop the others, as each waiting file can be moved independently.
    for (const auto& name : staged) {
        const std::string path = Join(folder, name);
        if (std::rename(PathFor(path).c_str(), path.c_str()) != 0) {
            all = false;
            Debug::LogError("[StagedFiles] cannot move the new '" + name + "' in place: " + std::strerror(errno));
        }
    }
    if (auto synced = SyncFolder(folder); !synced) Debug::LogError("[StagedFiles] " + synced.Error());
    // a move that failed keeps the list, so the next start finishes it
    if (all) {
        std::error_code ec;
        fs::remove(Join(folder, kListName), ec);
    }
}

void Recover(const std::string& folder) {
    const std::string list = Join(folder, kListName);
    auto listed = VersionFile::Load(list);
    // With no readable list, no move is known to be pending and nothing is touched.
    if (!listed || !*listed) return;
    auto saved = VersionFile::Load(Join(folder, kVersionFileName));
    std::map<std::string, ResourceInfoPtr, std::less<>> entries;
    // If the version file cannot be loaded, the map stays empty and each staged file found below
    // is removed as uncommitted.
    if (saved && *saved)
        for (auto& entry : (*saved)->Entries()) entries.emplace(entry->FullName, entry);
    for (const auto& name : (*listed)->lines) {
        // The names are read back from disk, so they are vetted again before being joined to the
        // folder and used for a rename or removal.
        if (name.empty() || !ResourceInfo::CheckRelativePath(name)) continue;
        const std::string path = Join(folder, name);
        const std::string staged = PathFor(path);
        std::error_code ec;
        // No staged file means that this one was moved before the interruption.
        if (!fs::exists(staged, ec)) continue;
        auto entry = entries.find(name);
        // matching the list in force means that list was committed: finish the move
        if (entry != entries.end() && Matches(staged, *entry->second)) {
            if (std::rename(staged.c_str(), path.c_str()) == 0) Debug::Log("[StagedFiles] finished moving " + name);
            else Debug::LogError("[StagedFiles] cannot move the new '" + name + "' in place: " + std::strerror(errno));
        } else {
            fs::remove(staged, ec);
        }
    }
    (void)SyncFolder(folder);
    std::error_code ec;
    fs::remove(list, ec);
}

}  // namespace Kelo::StagedFiles
