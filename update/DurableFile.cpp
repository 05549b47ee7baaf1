/*
 * Wraps the staged writer and the system's file-system flush so that both report failure by
 * throwing.
 */
#include "update/DurableFile.h"

#include "update/model/StagedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace Kelo {

namespace {

std::runtime_error Failure(const std::string& what, const std::string& path, int error) {
    return std::runtime_error("cannot " + what + " '" + path + "': " + std::strerror(error));
}

}  // namespace

void CommitFileDurably(const std::string& path, std::string_view text) {
    if (auto written = StagedFiles::WriteDurably(path, text); !written) throw std::runtime_error(written.Error());
}

void FlushFolderFileSystem(const std::string& folder) {
    // O_DIRECTORY makes a path that is not a folder fail here.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Failure("open folder", folder, errno);
    int rc = ::syncfs(fd);
    // Saved before close, which may overwrite errno and hide why the flush failed.
    int error = errno;
    ::close(fd);
    if (rc != 0) throw Failure("flush the file system of", folder, error);
}

}  // namespace Kelo
