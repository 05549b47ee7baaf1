#pragma once
// Bundle bytes: a zip archive written in memory with fixed timestamps and attributes, so the
// same entries always give the same bytes; its digest and its enciphered form.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"

namespace KeloPack {

using Bytes = std::vector<uint8_t>;

struct ArchiveEntry {
    std::string name;    // lower-case asset path
    const Bytes* data;   // kept alive by the caller until WriteArchive returns
    bool compress;
};

// Entries are written in the order given (the caller sorts them). Fails naming `label`.
Engine::Result<Bytes> WriteArchive(const std::vector<ArchiveEntry>& entries, std::string_view label);

// First 32 lower-case hex digits of the SHA-256 of `data`: the content hash of a stored file.
std::string ContentHash(const Bytes& data);

inline constexpr size_t kKeyLength = 32;
// XORs the first 32 bytes (or fewer, for a shorter file) with the key; its own inverse.
void Encipher(Bytes& data, std::string_view key);

}  // namespace KeloPack
