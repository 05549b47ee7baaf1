#pragma once
// Text helpers of the resource naming code (namespace Kelo::PathUtil, so they never clash with
// another folder's helpers of the same name). Case folding is the engine's ASCII rule
// (platform/engine/Ascii.h).
#include <string>
#include <string_view>

#include "platform/engine/Ascii.h"

namespace Kelo::PathUtil {

using Engine::Ascii::EqualsIgnoreCase;
using Engine::Ascii::StartsWithIgnoreCase;
// Appends `text` lower-cased to `out`.
void AppendLowerAscii(std::string& out, std::string_view text);
inline std::string ToLowerAscii(std::string_view text) {
    std::string out;
    AppendLowerAscii(out, text);
    return out;
}
// Removes every occurrence of `what` from `text` in place, as RemoveAll would (no rescan of what a
// removal joins).
void EraseAll(std::string& text, std::string_view what);
// Every occurrence of `from` replaced, scanning left to right; an empty `from` changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
inline std::string RemoveAll(std::string_view text, std::string_view what) { return ReplaceAll(text, what, {}); }

// The platform's path join: a separator is inserted only when `first` is not empty and does not
// end in one. A rooted `second` is not special: the result always starts with `first`.
std::string PathCombine(std::string_view first, std::string_view second);

// Position of the last path separator ("/", and "\" on Windows), or npos.
size_t LastSeparator(std::string_view path);
// Text after the last separator (the whole path when there is none).
std::string_view FileNamePart(std::string_view path);
// Text before the last separator, without it; empty when there is none.
std::string_view DirectoryPart(std::string_view path);
// The file name's extension from its last dot, dot included; empty when it has none.
std::string_view ExtensionPart(std::string_view path);

}  // namespace Kelo::PathUtil
