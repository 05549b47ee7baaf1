#pragma once
// The flat object splitter scripts use for post data ("{"a":"1","b":"2"}" -> a=1, b=2). Not a JSON
// parser: braces go, items split at commas, pieces at colons, quotes are dropped, blanks stay.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kelo {

// Fields in the order the text names them.
using OrderedFields = std::vector<std::pair<std::string, std::string>>;

// A key named twice throws std::invalid_argument naming it. Texts longer than kMaxSplitText
// throw as well (post data is small; this bounds the work on outside input).
inline constexpr size_t kMaxSplitText = 1 << 20;
OrderedFields GetSplit(std::string_view str);

}  // namespace Kelo
