#pragma once
// A read-only zip archive behind one bundle. Opened on any thread; entries are read on any thread
// (one at a time: libzip handles are not shared across threads), so a worker can decompress while
// the main thread keeps using the bundle. Shared by the bundle and its in-flight loads, so closing
// the bundle never pulls the archive from under a worker.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/Ascii.h"
#include "platform/engine/Result.h"

struct zip;

namespace Engine::detail {

class Archive {
public:
    static Result<std::shared_ptr<Archive>> OpenFile(const std::string& path);
    // `label` names the archive in error texts.
    static Result<std::shared_ptr<Archive>> OpenMemory(std::vector<std::byte> bytes, const std::string& label);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Lower-case entry names in archive order, folders left out.
    const std::vector<std::string>& Names() const { return _names; }
    // The lookup rule of bundles: the full lower-case path first, then the file name, ignoring case.
    // Several entries with the same file name: the first in archive order wins.
    std::optional<size_t> Find(std::string_view name) const;
    // Reads the entry whole. Refused: a size claim past the limits or past what its compressed size
    // can inflate to, a real length that differs from the claim, and a read that would take the
    // bundle's inflated total past its limit (each entry counts once, however often it is read).
    Result<std::vector<std::byte>> Read(size_t entry) const;
    // Counts a picture's pixels against the bundle's limit before it is decoded (each entry once).
    Result<void> ChargePixels(size_t entry, uint64_t pixels) const;
    const std::string& Label() const { return _label; }

private:
    Archive() = default;
    static Result<std::shared_ptr<Archive>> Index(zip* archive, std::vector<std::byte> memory, const std::string& label);

    zip* _zip = nullptr;
    std::vector<std::byte> _memory;  // backs a memory archive; never resized while _zip is open
    std::string _label;
    std::vector<std::string> _names;  // sized once, so the views below never dangle
    std::vector<uint64_t> _zipIndex;  // entry → libzip index
    std::unordered_map<std::string_view, size_t> _byPath;      // views into _names
    std::unordered_map<std::string_view, size_t> _byFileName;  // views into _names
    mutable std::mutex _mutex;  // guards every libzip call on _zip and the counters below
    mutable uint64_t _inflated = 0;       // bytes of every entry read so far, each entry once
    mutable uint64_t _pixels = 0;         // pixels of every picture decoded so far, each entry once
    mutable std::vector<bool> _readOnce;  // entry → counted in _inflated
    mutable std::vector<bool> _decodedOnce;  // entry → counted in _pixels
};

using Ascii::ToLower;

}  // namespace Engine::detail
