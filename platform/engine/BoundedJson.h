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

}  // namespace Engine::Json
