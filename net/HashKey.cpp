/*
 * Reduces a text to 32 bits, by the paired string hash or by the CRC, and writes that number in
 * base 91 through UintToString. The map forms use the string hash and watch for two texts sharing
 * a key. Both lookup tables are built on first use and shared afterwards.
 */
#include "net/HashKey.h"

#include "net/detail/Utf16.h"
#include "platform/engine/Debug.h"

namespace Kelo {

namespace {

std::array<uint32_t, 256> BuildCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t r = n << 24;
        // Runs the index byte through eight shifts from the top bit; entry 1 shifts out its single
        // bit on the last one and becomes 0x04C11DB7.
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[n] = r;
    }
    return t;
}

}  // namespace

const std::array<std::string_view, 91>& HashKey::codeList() {
    static const std::array<std::string_view, 91> list = [] {
        static constexpr std::string_view symbols =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~!@#$%^&()[]{}<>*+-=;:'.,?|/";
        static_assert(symbols.size() == 91);
        std::array<std::string_view, 91> a{};
        // The views point into the static symbol string, so they stay valid. A symbol's position
        // is its digit value, so reordering the symbols changes the keys.
        for (size_t i = 0; i < a.size(); ++i) a[i] = symbols.substr(i, 1);
        return a;
    }();
    return list;
}

const std::array<uint32_t, 256>& HashKey::crcTable() {
    static const std::array<uint32_t, 256> table = BuildCrcTable();
    return table;
}

uint32_t HashKey::GetKeyUint(std::string_view text) {
    std::u16string units = detail::ToUtf16(text);
    // Both halves start from the same seed and wrap modulo 2^32. For "a", h1 becomes 177573 ^ 97 =
    // 177604 and h2 stays 5381.
    uint32_t h1 = 5381, h2 = 5381;
    // Units in pairs, the first of a pair into h1, the second into h2; the first zero unit (or
    // the end, which stands for the terminating zero) ends the walk.
    for (size_t i = 0;; i += 2) {
        char16_t c = i < units.size() ? units[i] : 0;
        if (c == 0) break;
        h1 = (h1 * 33u) ^ c;
        char16_t d = i + 1 < units.size() ? units[i + 1] : 0;
        if (d == 0) break;
        h2 = (h2 * 33u) ^ d;
    }
    return h1 + h2 * 1566083941u;
}

std::string HashKey::GetKey(std::string_view text) { return UintToString(GetKeyUint(text)); }

std::string HashKey::GetKeyCrc32(std::string_view text) {
    std::string bytes = detail::ToValidUtf8(text);
    return UintToString(GetCRC32({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
}

HashKey::KeyMap HashKey::GetKey(const std::vector<std::string>& textList) {
    KeyMap dic;
    GetKey(dic, textList);
    return dic;
}

void HashKey::GetKey(KeyMap& dic, const std::vector<std::string>& textList) {
    for (const auto& text : textList) {
        // try_emplace leaves an existing entry alone; the same text given twice is no collision.
        auto [it, added] = dic.try_emplace(GetKey(text), text);
        if (!added && it->second != text) Engine::Debug::LogError(CollisionMessage(text));
    }
}

std::string HashKey::CollisionMessage(std::string_view text) {
    return "哈希Key冲突：{True, " + std::string(text) + "}";
}

std::string HashKey::UintToString(uint32_t value) {
    // Zero gives an empty key, not "a".
    if (value == 0) return {};
    const auto& codes = codeList();
    std::string out;
    for (;;) {
        // Digits come lowest first, so each goes in front: 91 gives "a", then "b" before it, "ba".
        out.insert(0, codes[value % 91]);
        if (value < 91) break;
        value /= 91;
    }
    return out;
}

uint32_t HashKey::GetCRC32(std::span<const uint8_t> bytes) {
    const auto& table = crcTable();
    uint32_t crc = 0xFFFFFFFFu;
    // There is no final inversion, so empty input returns 0xFFFFFFFF.
    for (uint8_t b : bytes) crc = table[(b ^ (crc >> 24)) & 0xFF] ^ (crc << 8);
    return crc;
}

}  // namespace Kelo
