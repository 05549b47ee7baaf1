/*
 * Converts between local paths and "file:" addresses, byte by byte and without touching the file
 * system. Encoding leaves a fixed set of characters as they are and writes the rest as "%XX";
 * decoding checks the scheme and host, strips them and turns the escapes back into bytes.
 */
#include "platform/net/FileAddress.h"

namespace Engine {

namespace {

bool Unescaped(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == ':';
}

// -1 marks a character that is no hex digit, which FilePathOf takes as a malformed escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string FileAddressOf(std::string_view path) {
    return (path.starts_with('/') ? "file://" : "file:///") + EncodeAddressPath(path);
}

std::string EncodeAddressPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        // Unsigned, so that bytes from 0x80 up give valid indexes into kHex: 0xC3 becomes "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (Unescaped(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> FilePathOf(std::string_view address) {
    if (!StartsWithIgnoreCase(address, "file:")) return std::nullopt;
    std::string_view rest = address.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Removes the nine letters of "localhost" and keeps the slash that begins the path.
        if (StartsWithIgnoreCase(rest, "localhost/")) rest.remove_prefix(9);
        if (!rest.starts_with('/')) return std::nullopt;  // a host of its own: not a local file
    }
    // Also reached by the short form "file:/p"; a relative "file:p" is refused.
    if (!rest.starts_with('/')) return std::nullopt;
    // "file:///C:/x" names the drive path "C:/x"
    if (rest.size() >= 3 && rest[2] == ':' &&
        ((rest[1] >= 'A' && rest[1] <= 'Z') || (rest[1] >= 'a' && rest[1] <= 'z')))
        rest.remove_prefix(1);
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Two digits must follow the percent sign, so a trailing "%2" is refused.
        if (i + 2 >= rest.size()) return std::nullopt;
        int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
        // "%00" is refused because a NUL would cut the path short where it is used as a C string.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return path;
}

bool HasScheme(std::string_view text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":", longer than one letter so a
    // drive letter ("C:") is not taken for one
    size_t i = 0;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.empty() || !alpha(text[0])) return false;
    while (i < text.size() && (alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    // `i` is the length of the name before the colon: 4 for "file:", but 1 for "C:", which is
    // refused. "dir/x:" stops at the slash and is no scheme either.
    return i > 1 && i < text.size() && text[i] == ':';
}

}  // namespace Engine
