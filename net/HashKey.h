#pragma once
// Short printable keys of texts, written in a 91-symbol alphabet: from a 32-bit string hash over
// the text's UTF-16 code units (GetKey), or from the MSB-first CRC-32/MPEG-2 of its UTF-8 bytes
// (GetKeyCrc32). Other parties compute the same keys, so every step is fixed bit for bit.
// Texts are UTF-8; invalid sequences count as U+FFFD (see detail/Utf16.h).
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Kelo {

class HashKey {
public:
    using KeyMap = std::map<std::string, std::string, std::less<>>;

    static uint32_t GetKeyUint(std::string_view text);
    static std::string GetKey(std::string_view text);
    static std::string GetKeyCrc32(std::string_view text);
    static KeyMap GetKey(const std::vector<std::string>& textList);
    // Adds key -> text for each text; a key already held by another text keeps its first text
    // and the collision is logged at error level.
    static void GetKey(KeyMap& dic, const std::vector<std::string>& textList);
    static std::string UintToString(uint32_t value);
    static uint32_t GetCRC32(std::span<const uint8_t> bytes);

    static const std::array<std::string_view, 91>& codeList();
    static const std::array<uint32_t, 256>& crcTable();

    // The log line of a collision (the newcomer text loses).
    static std::string CollisionMessage(std::string_view text);
};

}  // namespace Kelo
