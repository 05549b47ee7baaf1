#include "update/DurableFile.h"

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

void SyncFolderOf(const std::string& path) {
    auto folder = std::filesystem::path(path).parent_path();
    std::string name = folder.empty() ? std::string(".") : folder.string();
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Failure("open folder", name, errno);
    int rc = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0) throw Failure("flush folder", name, error);
}

}  // namespace

void CommitFileDurably(const std::string& path, std::string_view text) {
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("create", temp, errno);
    size_t done = 0;
    auto fail = [&](const char* what) {
        int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw Failure(what, temp, error);
    };
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        done += static_cast<size_t>(w);
    }
    if (::fsync(fd) != 0) fail("flush");
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw Failure("close", temp, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw Failure("rename '" + temp + "' to", path, error);
    }
    SyncFolderOf(path);
}

void FlushFolderFileSystem(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Failure("open folder", folder, errno);
    int rc = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0) throw Failure("flush the file system of", folder, error);
}

}  // namespace Kelo
