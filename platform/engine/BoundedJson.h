#pragma once
// The one way to read JSON that comes from outside (network answers, content files, saved files):
// the parser is iterative, so no input can exhaust the C stack, and nesting is bounded, so every
// later walk over the document (templates, records) stays shallow too.
#include <rapidjson/document.h>

#include <cstddef>
#include <string_view>

#include "platform/engine/Result.h"

namespace Engine::Json {

// Deeper than any document the host or the content builder writes; far below what a walk needs.
inline constexpr unsigned kMaxDepth = 256;

// Parses `text` into `doc`. The failure says what was wrong and where: "invalid JSON at offset 4:
// Invalid value." or "JSON nested deeper than 256 levels at offset 256".
Result<void> Parse(rapidjson::Document& doc, std::string_view text, unsigned maxDepth = kMaxDepth);

// The same, with the failure prefixed by the input's name: "login information: invalid JSON ...".
Result<void> Parse(rapidjson::Document& doc, std::string_view text, std::string_view what,
                   unsigned maxDepth = kMaxDepth);

// The same, also giving the byte offset where a failed parse stopped (0 on success), for
// messages that point into a file a person edits.
Result<void> ParseWithOffset(rapidjson::Document& doc, std::string_view text, size_t& errorOffset,
                             unsigned maxDepth = kMaxDepth);

// Line and column (both from 1; columns count UTF-8 characters) of a byte offset in `text`.
struct TextPosition {
    size_t line = 1;
    size_t column = 1;
};
TextPosition PositionAt(std::string_view text, size_t offset);

}  // namespace Engine::Json
