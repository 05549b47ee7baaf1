/*
 * Wraps font bytes in an immutable, shared buffer and recognises font data by its first four
 * bytes.
 */
#include "platform/assets/FontAsset.h"

#include <cstring>

namespace Engine {

FontAsset::FontAsset(std::string name, std::vector<std::byte> bytes)
    : Object(std::move(name)), _bytes(std::make_shared<const std::vector<std::byte>>(std::move(bytes))) {}

bool LooksLikeFontFile(std::span<const std::byte> bytes) {
    if (bytes.size() < 12) return false;  // the smallest table directory header
    static const char* const kTags[] = {"\x00\x01\x00\x00", "true", "OTTO", "ttcf"};
    // Compared with memcmp because the first tag begins with a zero byte, which would end a string
    // comparison.
    for (const char* tag : kTags)
        if (std::memcmp(bytes.data(), tag, 4) == 0) return true;
    return false;
}

}  // namespace Engine
