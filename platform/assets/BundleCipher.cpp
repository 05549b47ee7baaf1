/*
 * XORs the start of a buffer with a key in place, with the string overload forwarding to the span
 * one.
 */
#include "platform/assets/BundleCipher.h"

#include <algorithm>

namespace Engine {

std::span<std::byte> XorHead(std::span<std::byte> bytes, std::span<const std::byte> key) {
    // A 16-byte key changes at most 16 bytes; an empty one changes nothing.
    size_t n = std::min({kCipherHeadLength, key.size(), bytes.size()});
    for (size_t i = 0; i < n; ++i) bytes[i] ^= key[i];
    return bytes;
}

std::vector<std::byte>& XorHead(std::vector<std::byte>& bytes, std::string_view key) {
    XorHead(std::span<std::byte>(bytes), std::as_bytes(std::span<const char>(key.data(), key.size())));
    return bytes;
}

}  // namespace Engine
