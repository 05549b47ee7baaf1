#include "resources/paths/PathUtil.h"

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
    size_t at = out.size();
    out.append(text);
    for (size_t i = at; i < out.size(); ++i) out[i] = Engine::Ascii::ToLower(out[i]);
}

void EraseAll(std::string& text, std::string_view what) {
    if (what.empty()) return;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(what, pos);
        if (hit == std::string::npos) return;
        text.erase(hit, what.size());
        pos = hit;
    }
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

size_t LastSeparator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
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
    size_t dot = name.rfind('.');
    // A trailing dot is no extension, as the platform's path functions have it.
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

}  // namespace Kelo::PathUtil
