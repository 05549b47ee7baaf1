#pragma once
// Enciphered bundles: a stored bundle whose first 32 bytes are XOR-ed with a 32-byte key. The
// transform is its own inverse; the content builder applies it, the host applies it again
// before opening the bytes from memory.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace Engine {

inline constexpr size_t kCipherHeadLength = 32;

// XORs byte i with key byte i for every i below 32, the key's length and the data's length;
// changes `bytes` in place and returns it.
std::span<std::byte> XorHead(std::span<std::byte> bytes, std::span<const std::byte> key);
std::vector<std::byte>& XorHead(std::vector<std::byte>& bytes, std::string_view key);

}  // namespace Engine
