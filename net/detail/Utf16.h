#pragma once
// Script texts arrive as UTF-8 bytes; keys and bit strings are defined over UTF-16 code units.
// Invalid UTF-8 decodes as U+FFFD per maximal ill-formed subsequence, the usual replacement rule,
// so a malformed text still gets one stable key.
#include <cstdint>
#include <string>
#include <string_view>

namespace Kelo::detail {

std::u16string ToUtf16(std::string_view utf8);
// The UTF-8 encoding of ToUtf16(utf8): equal to the input when it is valid.
std::string ToValidUtf8(std::string_view utf8);

}  // namespace Kelo::detail
