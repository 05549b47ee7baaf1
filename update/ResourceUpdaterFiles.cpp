/*
 * Takes a downloaded body from its first chunk to its final name without exposing a partial file.
 * A VerifiedFile is driven in the order Open, Begin with the answer's range header, Write per
 * chunk, then Commit. The descriptor, the byte count and the running digest advance together, so
 * size and hash can be judged at the end without reading the file again. The first failure is kept
 * in the error text, and later writes and the commit refuse while it is set. The free functions
 * hash files already on disk and flush folders so that renames last.
 */
#include "update/ResourceUpdaterFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/net/StreamTransfer.h"
#include "update/model/StagedFiles.h"

namespace Kelo::UpdateFiles {

namespace fs = std::filesystem;

namespace {

// Reads only the first 16 bytes, so a 32-byte SHA-256 digest becomes 32 characters and its second
// half is dropped. A byte 0xa7 gives 'a' from the high four bits, then '7' from the low four.
std::string Hex32(const unsigned char* digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

// Must run before any other system call, close included, because that call may replace errno.
std::string Reason() { return std::strerror(errno); }

// write(2) until everything is out; false with errno set.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take less than was asked: with 100 bytes left and n = 60, the next round
        // sends the remaining 40.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

Engine::Result<void> CreateParent(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    // The error code decides, since create_directories also returns false when the folder already
    // exists.
    if (ec) return Engine::Fail("cannot create folder '" + parent.string() + "': " + ec.message());
    return {};
}

}  // namespace

std::string TempPathFor(const std::string& path) { return Engine::StreamTransfer::TempPathFor(path); }

// Upper-case digits are refused because hashes are compared as plain strings with the lower-case
// output of Hex32.
bool IsContentHash(std::string_view hash) {
    if (hash.size() != 32) return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Engine::Result<std::string> HashFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Engine::Fail("cannot read '" + path + "': " + Reason());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    char buffer[64 * 1024];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            // The reason is saved first, as close may change errno.
            std::string why = Reason();
            ::close(fd);
            EVP_MD_CTX_free(ctx);
            return Engine::Fail("cannot read '" + path + "': " + why);
        }
        EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return Hex32(digest);
}

// The cheap tests come first, so the whole file is read only when its size already agrees. A file
// that cannot be read counts as not matching.
bool MatchesEntry(const std::string& path, const ResourceInfo& entry) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    if (ec || size != static_cast<uintmax_t>(entry.Size)) return false;
    auto hash = HashFile(path);
    return hash && *hash == entry.Hash;
}

VerifiedFile::VerifiedFile(std::string path, std::string displayName, int64_t expectedSize, std::string expectedHash)
    : _path(std::move(path)),
      _displayName(std::move(displayName)),
      _temp(TempPathFor(_path)),
      _expectedSize(expectedSize),
      _expectedHash(std::move(expectedHash)) {}

VerifiedFile::~VerifiedFile() { Discard(); }

// An open descriptor marks the temporary file as still owned here. Once Verify has closed it, a
// later Discard frees just the digest and leaves the file alone, which is what lets a committed
// writer be destroyed.
void VerifiedFile::Discard() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
        ::unlink(_temp.c_str());
    }
    if (_digest) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_digest));
        _digest = nullptr;
    }
}

Engine::Result<void> VerifiedFile::Open() {
    Discard();
    // A writer can be opened again for another attempt, so every trace of the last one is reset; a
    // remaining error text would make Write and Verify refuse.
    _written = _resumeFrom = 0;
    _begun = false;
    _overflow = _writeError = false;
    _error.clear();
    if (auto made = CreateParent(_path); !made) {
        _writeError = true;
        _error = made.Error();
        return made;
    }
    auto* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // Stored at once, so Discard frees the context whichever way this attempt ends.
    _digest = ctx;
    // A leftover of a killed run is continued only after its bytes went into the digest, so the
    // whole file is verified; a failed attempt drops it (Discard), so the next one starts over.
    std::error_code ec;
    const auto leftover = fs::file_size(_temp, ec);
    // For an entry of 1000 bytes, a leftover of 400 is continued at byte 400, while one of 1000 or
    // more is truncated below and fetched again.
    if (!ec && leftover > 0 && static_cast<int64_t>(leftover) < _expectedSize) {
        int fd = ::open(_temp.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[64 * 1024];
        int64_t read = 0;
        ssize_t n = 0;
        while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n));
            read += n;
        }
        if (fd >= 0) ::close(fd);
        // The leftover counts only if reading reached its end and hashed as many bytes as its
        // size. A failed open leaves read at 0 and so fails this test too.
        if (n == 0 && read == static_cast<int64_t>(leftover)) {
            // Append mode puts new bytes right behind the hashed ones, and also at the start again
            // if Begin truncates the file.
            _fd = ::open(_temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (_fd >= 0) {
                _written = _resumeFrom = read;
                return {};
            }
        }
        // Part of the leftover may already be in the digest, so it restarts together with the
        // truncated file.
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    }
    _fd = ::open(_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (_fd < 0) {
        _writeError = true;
        _error = "cannot write '" + _temp + "': " + Reason();
        return Engine::Fail(_error);
    }
    return {};
}

bool VerifiedFile::Begin(std::string_view contentRange) {
    // A repeated call changes nothing and reports whether the writer is still free of errors.
    if (_begun) return _error.empty();
    _begun = true;
    if (_resumeFrom == 0 || _fd < 0) return true;
    const size_t digit = contentRange.find_first_of("0123456789");
    // Takes the first number in the header: "bytes 400-999/1000" gives 400. Without a digit the
    // result is -1, which never equals a resume position.
    const int64_t from = digit == std::string_view::npos ? -1 : std::strtoll(std::string(contentRange.substr(digit)).c_str(), nullptr, 10);
    if (!contentRange.empty() && from == _resumeFrom) return true;
    if (!contentRange.empty()) {
        _error = _displayName + ": range answer '" + std::string(contentRange) + "' does not continue at byte " +
                 std::to_string(_resumeFrom);
        return false;
    }
    // the whole body again: start the file over
    if (::ftruncate(_fd, 0) != 0) {
        _writeError = true;
        _error = "cannot write '" + _temp + "': " + Reason();
        return false;
    }
    // The digest still holds the leftover's bytes and must be emptied along with the file, or the
    // final hash could not match.
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(_digest), EVP_sha256(), nullptr);
    _written = _resumeFrom = 0;
    return true;
}

bool VerifiedFile::Write(std::span<const std::byte> chunk) {
    if (_fd < 0 || !_error.empty()) return false;
    // Tested before anything is written, so a crossing chunk is refused whole: with 900 of 1000
    // bytes written, 100 more pass, but 200 leave the file at 900.
    if (_written + static_cast<int64_t>(chunk.size()) > _expectedSize) {
        _overflow = true;
        _error = _displayName + ": the body is longer than its entry's " + std::to_string(_expectedSize) + " bytes";
        return false;
    }
    if (!WriteAll(_fd, chunk.data(), chunk.size())) {
        _writeError = true;
        _error = "cannot write '" + _temp + "': " + Reason();
        return false;
    }
    // Hashed only after the disk took the chunk, so digest and count describe the same bytes.
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(_digest), chunk.data(), chunk.size());
    _written += static_cast<int64_t>(chunk.size());
    return true;
}

Engine::Result<void> VerifiedFile::Verify() {
    if (_fd < 0) return Engine::Fail(_error.empty() ? "'" + _temp + "' is not open" : _error);
    if (!_error.empty()) return Engine::Fail(_error);
    if (_written != _expectedSize) {
        _error = _displayName + ": received " + std::to_string(_written) + " bytes, its entry names " +
                 std::to_string(_expectedSize);
        return Engine::Fail(_error);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(_digest), digest, &length);
    const std::string received = Hex32(digest);
    if (received != _expectedHash) {
        _error = _displayName + ": expected hash " + _expectedHash + ", received " + received;
        return Engine::Fail(_error);
    }
    // The content must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at incomplete data.
    if (::fsync(_fd) != 0 || ::close(_fd) != 0) {
        _fd = -1;
        _writeError = true;
        _error = "cannot write '" + _temp + "': " + Reason();
        ::unlink(_temp.c_str());
        return Engine::Fail(_error);
    }
    _fd = -1;
    return {};
}

Engine::Result<void> VerifiedFile::Commit() { return Finish(_path); }

Engine::Result<void> VerifiedFile::Finish(const std::string& finalPath) {
    if (auto ok = Verify(); !ok) {
        Discard();
        return ok;
    }
    // Rename replaces an existing target in one step, but only within one file system, so
    // finalPath must lie on the same one as the temporary file.
    if (::rename(_temp.c_str(), finalPath.c_str()) != 0) {
        _writeError = true;
        _error = "cannot write '" + finalPath + "': " + Reason();
        ::unlink(_temp.c_str());
        return Engine::Fail(_error);
    }
    // The new file is already in place here, so a failure means only that the rename may not
    // survive a crash.
    return SyncFolder(fs::path(finalPath).parent_path().string());
}

Engine::Result<void> SyncFolder(const std::string& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Engine::Fail("cannot open folder '" + folder + "': " + Reason());
    int rc = ::fsync(fd);
    std::string why = rc != 0 ? Reason() : std::string();
    ::close(fd);
    if (rc != 0) return Engine::Fail("cannot flush folder '" + folder + "': " + why);
    return {};
}

Engine::Result<void> CommitLines(const std::string& path, const std::vector<std::string>& lines) {
    if (auto made = CreateParent(path); !made) return made;
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return StagedFiles::WriteDurably(path, text);
}

}  // namespace Kelo::UpdateFiles
