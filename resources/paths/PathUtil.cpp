#include "resources/paths/PathUtil.h"

#include <cstdint>
#include <cstring>

namespace Kelo::PathUtil {

namespace {
bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}
}  // namespace

void AppendLowerAscii(std::string& out, std::string_view text) {
    const size_t at = out.size(), n = text.size();
    out.append(text);
    char* p = out.data() + at;
    // Eight bytes at a time: per byte, bit 7 of (b + 0x3f) says b >= 'A' and of (b + 0x25) says
    // b > 'Z' (no carry crosses a byte below 0x80); bytes from 0x80 up (UTF-8) are left alone.
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        const uint64_t h = x & kLow7;
        const uint64_t upper = ~x & kHigh & ((h + 0x3f3f3f3f3f3f3f3full) ^ (h + 0x2525252525252525ull));
        x |= upper >> 2;
        std::memcpy(p + i, &x, 8);
    }
    for (; i < n; ++i) p[i] = Engine::Ascii::ToLower(p[i]);
}

void EraseAll(std::string& text, std::string_view what) {
    if (what.empty()) return;
    size_t hit = text.starts_with(what) ? 0 : text.find(what);
    if (hit == std::string::npos) return;
    // One pass: the occurrences of the original text, left to right, and what lies between them
    // moved down behind the reading point, which is never overtaken.
    char* data = text.data();
    const std::string_view source(data, text.size());
    size_t out = hit, in = hit + what.size();
    for (;;) {
        const size_t next = source.find(what, in);
        const size_t end = next == std::string_view::npos ? source.size() : next;
        std::memmove(data + out, data + in, end - in);
        out += end - in;
        if (next == std::string_view::npos) break;
        in = next + what.size();
    }
    text.resize(out);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string PathCombine(std::string_view first, std::string_view second) {
    std::string out(first);
    if (!out.empty() && !IsSeparator(out.back())) out += '/';
    out.append(second);
    return out;
}

namespace {
// string_view::rfind walks byte by byte; glibc's memrchr does not.
size_t LastOf(std::string_view text, char c) {
    if (text.empty()) return std::string_view::npos;
    const void* hit = ::memrchr(text.data(), c, text.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}
}  // namespace

size_t LastSeparator(std::string_view path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return LastOf(path, '/');
#endif
}

std::string_view FileNamePart(std::string_view path) {
    size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view DirectoryPart(std::string_view path) {
    size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? std::string_view{} : path.substr(0, sep);
}

std::string_view ExtensionPart(std::string_view path) {
    std::string_view name = FileNamePart(path);
    size_t dot = LastOf(name, '.');
    // A trailing dot is no extension, as the platform's path functions have it.
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

}  // namespace Kelo::PathUtil
