#include "platform/assets/detail/Archive.h"

#include "platform/assets/ContentLimits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Engine::detail {

namespace {
// The buffer grows with what really inflates, never to a header's claim at once.
constexpr size_t kFirstChunk = 64u << 10;

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}
// A bundle starts with a local file header (or, empty, with the end record). libzip itself reads
// from the end of the file, so without this an enciphered bundle that was not deciphered would
// open and fail only later, on its first entry.
bool StartsLikeZip(const unsigned char* head, size_t size) {
    if (size < 4 || head[0] != 'P' || head[1] != 'K') return false;
    return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6);
}
// Each open bundle holds its file's descriptor for as long as it is open, so a large content set
// can need more than the usual soft limit of 1,024. When an open runs out, the soft limit is raised
// to the hard one, once, and the open tried again: only a process that needs it is changed.
// Answers the soft limit in force afterwards.
rlim_t RaiseOpenFileLimit() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
    }
    return limit.rlim_cur;
}

// Folds 'A'..'Z' in place, eight bytes at a time (bit 7 of b + 0x3f says b >= 'A', of b + 0x25
// says b > 'Z'; bytes from 0x80 up are left alone), as Ascii::ToLower would.
void FoldAscii(std::string& text) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        const uint64_t h = x & kLow7;
        x |= (~x & kHigh & ((h + 0x3f3f3f3f3f3f3f3full) ^ (h + 0x2525252525252525ull))) >> 2;
        std::memcpy(p + i, &x, 8);
    }
    for (; i < n; ++i) p[i] = Ascii::ToLower(p[i]);
}

constexpr const char* kNotZipStart = ": it does not start with a zip header (an enciphered bundle not deciphered?)";

}  // namespace

namespace {

// One attempt at opening `path` as an archive: the archive, or null with `error` set.
// `outOfDescriptors` tells a failure for want of a descriptor (libzip needs a second one briefly).
zip_t* OpenArchiveOnce(const std::string& path, std::string& error, bool& outOfDescriptors) {
    // One open of the file: the first bytes are read from the descriptor libzip then takes over.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        outOfDescriptors = errno == EMFILE;
        // libzip's own text for a file it cannot open
        int code = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
        if (!archive) {
            error = "cannot open bundle '" + path + "': " + ZipErrorText(code);
            return nullptr;
        }
        zip_discard(archive);
        error = "cannot open bundle '" + path + "': it could not be opened";
        return nullptr;
    }
    unsigned char head[4] = {};
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    int code = 0;
    zip_t* archive = zip_fdopen(fd, 0, &code);  // owns `fd` from here on success
    if (!archive) {
        outOfDescriptors = code == ZIP_ER_OPEN && errno == EMFILE;
        ::close(fd);
        error = "cannot open bundle '" + path + "': " + ZipErrorText(code);
        return nullptr;
    }
    if (!StartsLikeZip(head, got > 0 ? static_cast<size_t>(got) : 0)) {
        zip_discard(archive);
        error = "cannot open bundle '" + path + "'" + kNotZipStart;
        return nullptr;
    }
    return archive;
}

}  // namespace

Result<std::shared_ptr<Archive>> Archive::OpenFile(const std::string& path) {
    std::string error;
    bool outOfDescriptors = false;
    zip_t* archive = OpenArchiveOnce(path, error, outOfDescriptors);
    if (!archive && outOfDescriptors) {
        rlim_t limit = RaiseOpenFileLimit();
        outOfDescriptors = false;
        error.clear();
        archive = OpenArchiveOnce(path, error, outOfDescriptors);
        if (!archive && outOfDescriptors)
            error = "cannot open bundle '" + path + "': too many open files (the limit is " + std::to_string(limit) +
                    " descriptors, and every open bundle holds one)";
    }
    if (!archive) return Fail(error);
    return Index(archive, {}, path);
}

Result<std::shared_ptr<Archive>> Archive::OpenMemory(std::vector<std::byte> bytes, const std::string& label) {
    if (bytes.empty()) return Fail("cannot open bundle '" + label + "' from memory: no bytes");
    if (!StartsLikeZip(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        return Fail("cannot open bundle '" + label + "' from memory" + kNotZipStart);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Fail("cannot open bundle '" + label + "' from memory: " + text);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        return Fail("cannot open bundle '" + label + "' from memory: " + text);
    }
    zip_error_fini(&error);
    // The buffer's heap block does not move when the vector itself is moved into the archive.
    return Index(archive, std::move(bytes), label);
}

Result<std::shared_ptr<Archive>> Archive::Index(zip_t* archive, std::vector<std::byte> memory, const std::string& label) {
    std::shared_ptr<Archive> self(new Archive());
    self->_zip = archive;
    self->_memory = std::move(memory);
    self->_label = label;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count > 0) {
        const auto n = static_cast<size_t>(count);
        self->_names.reserve(n);
        self->_zipIndex.reserve(n);
        self->_byPath.reserve(n);
        self->_byFileName.reserve(n);
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        std::string name = raw;
        FoldAscii(name);
        if (name.empty() || name.back() == '/') continue;
        size_t entry = self->_names.size();
        self->_names.push_back(std::move(name));
        const std::string_view stored = self->_names.back();
        if (!self->_byPath.emplace(stored, entry).second) {  // a duplicate name: the first stays
            self->_names.pop_back();
            continue;
        }
        self->_zipIndex.push_back(static_cast<uint64_t>(i));
        auto slash = stored.rfind('/');
        self->_byFileName.emplace(slash == std::string_view::npos ? stored : stored.substr(slash + 1), entry);
    }
    return self;
}

Archive::~Archive() {
    if (_zip) zip_discard(_zip);
}

std::optional<size_t> Archive::Find(std::string_view name) const {
    thread_local std::string key;  // reused: a lookup allocates nothing once it has grown
    key.assign(name);
    FoldAscii(key);
    if (auto it = _byPath.find(key); it != _byPath.end()) return it->second;
    if (auto it = _byFileName.find(key); it != _byFileName.end()) return it->second;
    return std::nullopt;
}

Result<std::vector<std::byte>> Archive::Read(size_t entry) const {
    const std::string& name = _names.at(entry);
    const ContentLimits limits = GetContentLimits();
    auto fail = [&](const std::string& text) {
        return Fail("cannot read '" + name + "' in bundle '" + _label + "': " + text);
    };
    std::lock_guard lock(_mutex);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_zip, _zipIndex[entry], 0, &stat) != 0) return fail(zip_strerror(_zip));
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        return fail("its header gives no size");
    const uint64_t claim = stat.size;
    if (claim > limits.maxEntryBytes)
        return fail("its header claims " + std::to_string(claim) + " bytes, more than the limit of " +
                    std::to_string(limits.maxEntryBytes) + " bytes per entry");
    const uint64_t packed = std::max<uint64_t>(stat.comp_size, 1);
    if (claim / packed >= limits.maxInflateRatio)
        return fail("its header claims " + std::to_string(claim) + " bytes from " + std::to_string(stat.comp_size) +
                    " compressed bytes, past the ratio deflate can reach (a forged or damaged header)");
    const bool counted = entry < _readOnce.size() && _readOnce[entry];
    if (!counted && _inflated + claim > limits.maxBundleBytes)
        return fail("the bundle would inflate past its limit of " + std::to_string(limits.maxBundleBytes) +
                    " bytes (" + std::to_string(_inflated) + " read, this entry claims " + std::to_string(claim) + ")");
    zip_file_t* file = zip_fopen_index(_zip, _zipIndex[entry], 0);
    if (!file) return fail(zip_strerror(_zip));
    auto failed = [&](const std::string& text) {
        zip_fclose(file);
        return fail(text);
    };
    std::vector<std::byte> bytes(static_cast<size_t>(std::min<uint64_t>(claim, kFirstChunk)));
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled == claim) {
                // one more read reaches the end, where libzip checks the CRC; more bytes mean a lying header
                std::byte extra[1];
                zip_int64_t n = zip_fread(file, extra, 1);
                if (n < 0) return failed(zip_file_strerror(file));
                if (n > 0) return failed("the entry is longer than the " + std::to_string(claim) + " bytes its header says");
                break;
            }
            bytes.resize(static_cast<size_t>(std::min<uint64_t>(claim, uint64_t(bytes.size()) * 2)));
        }
        zip_int64_t n = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) return failed(zip_file_strerror(file));
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled != claim)
        return failed("the entry holds " + std::to_string(filled) + " bytes, not the " + std::to_string(claim) +
                      " its header says");
    // libzip checks the CRC when the entry is read to its end; a mismatch shows up here or in zip_fread.
    if (int rc = zip_fclose(file); rc != 0) return fail(ZipErrorText(rc));
    if (!counted) {
        if (_readOnce.size() <= entry) _readOnce.resize(_names.size());
        _readOnce[entry] = true;
        _inflated += claim;
    }
    return bytes;
}

Result<void> Archive::ChargePixels(size_t entry, uint64_t pixels) const {
    const uint64_t limit = GetContentLimits().maxBundlePixels;
    std::lock_guard lock(_mutex);
    if (entry < _decodedOnce.size() && _decodedOnce[entry]) return {};
    if (_pixels + pixels > limit)
        return Fail("the bundle's pictures would pass its limit of " + std::to_string(limit) + " pixels (" +
                    std::to_string(_pixels) + " decoded, this one has " + std::to_string(pixels) + ")");
    if (_decodedOnce.size() <= entry) _decodedOnce.resize(_names.size());
    _decodedOnce[entry] = true;
    _pixels += pixels;
    return {};
}

}  // namespace Engine::detail
