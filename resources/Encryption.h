#pragma once
// The cipher of enciphered bundles: byte i of the first 32 is XOR-ed with key byte i, so the
// transform is its own inverse and costs nothing that grows with the bundle. The key is the
// build setting KELO_BUNDLE_KEY, the same value the content builder enciphers with.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/ILuaEnv.h"

namespace Kelo {

class Encryption final {
public:
    Encryption() = delete;

    static constexpr size_t kKeyLength = 32;
    static const std::array<std::byte, kKeyLength>& SecretKey();

    // Deciphers in place and returns the same bytes; data shorter than the key changes whole.
    static std::vector<std::byte>& Decrypt(std::vector<std::byte>& bytes);
    static std::span<std::byte> Decrypt(std::span<std::byte> bytes);
    static std::vector<uint8_t>& Decrypt(std::vector<uint8_t>& bytes);
    // The same transform, named for the content build.
    static std::vector<std::byte>& Encrypt(std::vector<std::byte>& bytes);
    static std::span<std::byte> Encrypt(std::span<std::byte> bytes);
    static std::vector<uint8_t>& Encrypt(std::vector<uint8_t>& bytes);

    // Deciphers `data` in place and runs it as the Lua chunk "chunk"; the chunk's first result
    // when it is a table, none otherwise (also without a Lua manager).
    static std::shared_ptr<ILuaTable> TransformMsgStr(std::vector<uint8_t>& data);
};

}  // namespace Kelo
