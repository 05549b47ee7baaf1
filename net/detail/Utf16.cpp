/*
 * Reads a byte string one code point at a time, either to build UTF-16 or to rewrite the text as
 * valid UTF-8. Both loops share one decoder, so they agree on where a replacement character falls.
 * They end because each decoding step moves the index forward by at least one byte, bad input
 * included.
 */
#include "net/detail/Utf16.h"

namespace Kelo::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point at s[i]; advances i past it, or past the maximal ill-formed subpart.
char32_t Next(std::string_view s, size_t& i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    if (c < 0x80) { ++i; return c; }
    int need;
    char32_t cp;
    // The narrowed range refuses overlong forms, surrogates and values past U+10FFFF at the second
    // byte: ED A0 fails at A0, since ED allows 80..9F.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) {
        need = 2; cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3; cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else { ++i; return kReplacement; }
    size_t k = i + 1;
    for (int n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) { i = k; return kReplacement; }
        unsigned char d = at(k);
        bool ok = n == 0 ? (d >= lo && d <= hi) : IsCont(d);
        // The offending byte is left for the next call, so E2 82 41 gives one U+FFFD and then 'A'.
        if (!ok) { i = k; return kReplacement; }
        cp = (cp << 6) | (d & 0x3F);
    }
    i = k;
    return cp;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = Next(utf8, i);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // F0 9F 98 80 is U+1F600; less 0x10000 that is 0xF600, which splits into D83D and
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::string ToValidUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t start = i;
        char32_t cp = Next(utf8, i);
        if (cp != kReplacement || (i - start == 3 && utf8.substr(start, 3) == "\xEF\xBF\xBD")) {
            out.append(utf8.substr(start, i - start));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

}  // namespace Kelo::detail
