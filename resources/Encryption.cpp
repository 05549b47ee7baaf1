/*
 * Turns the key text into bytes once and applies it to a buffer in place. The vector overloads and
 * the Encrypt names all end in the span form of Decrypt, so the transform itself is called in one
 * place. TransformMsgStr goes one step further and runs the deciphered bytes as Lua.
 */
#include "resources/Encryption.h"

#include <string_view>

#include "core/RuntimeRef.h"
#include "platform/assets/BundleCipher.h"

// resources/CMakeLists.txt passes the cache variable KELO_BUNDLE_KEY; this default is the
// cache variable's own default, for a build that compiles the folder without it.
#ifndef KELO_BUNDLE_KEY
#define KELO_BUNDLE_KEY "Kelo-Bundle-Key-0123456789abcdef"
#endif

namespace Kelo {

namespace {
constexpr std::string_view kKeyText = KELO_BUNDLE_KEY;
// A string_view made from a literal leaves out the closing zero, so 32 characters pass and 31 stop
// the build.
static_assert(kKeyText.size() == Encryption::kKeyLength, "KELO_BUNDLE_KEY must be exactly 32 bytes");
}  // namespace

const std::array<std::byte, Encryption::kKeyLength>& Encryption::SecretKey() {
    static const std::array<std::byte, kKeyLength> key = [] {
        std::array<std::byte, kKeyLength> k{};
        for (size_t i = 0; i < kKeyLength; ++i) k[i] = static_cast<std::byte>(kKeyText[i]);
        return k;
    }();
    return key;
}

std::span<std::byte> Encryption::Decrypt(std::span<std::byte> bytes) { return Engine::XorHead(bytes, SecretKey()); }

std::vector<std::byte>& Encryption::Decrypt(std::vector<std::byte>& bytes) {
    // The explicit span selects the span overload; passing the vector itself would call this
    // function again without end.
    Decrypt(std::span<std::byte>(bytes));
    return bytes;
}

std::vector<uint8_t>& Encryption::Decrypt(std::vector<uint8_t>& bytes) {
    Decrypt(std::as_writable_bytes(std::span<uint8_t>(bytes)));
    return bytes;
}

std::vector<std::byte>& Encryption::Encrypt(std::vector<std::byte>& bytes) { return Decrypt(bytes); }
std::span<std::byte> Encryption::Encrypt(std::span<std::byte> bytes) { return Decrypt(bytes); }
std::vector<uint8_t>& Encryption::Encrypt(std::vector<uint8_t>& bytes) { return Decrypt(bytes); }

std::shared_ptr<ILuaTable> Encryption::TransformMsgStr(std::vector<uint8_t>& data) {
    // The caller's buffer is changed even when no table comes back, and a second call with it
    // would undo the deciphering.
    Decrypt(data);
    ILuaManager* lua = RuntimeRef::LuaManager();
    if (!lua) return nullptr;
    LuaValues results = lua->SimpleDoString(data, "chunk");
    if (results.empty()) return nullptr;
    if (auto table = TableOf(results[0])) return table;
    return nullptr;
}

}  // namespace Kelo
