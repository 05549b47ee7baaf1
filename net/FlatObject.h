#pragma once
// The flat object text scripts send as post data, such as {"name":"kelo","level":"3"}, split
// into form fields. A plain splitter, not a JSON reader: braces anywhere are dropped, items split
// at every comma, keys and values at every colon, double quotes removed, blanks kept.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kelo {

// Fields in the order the text names them.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Longest text read; post data beyond it is refused rather than split.
constexpr size_t kMaxFlatObjectBytes = size_t{4} << 20;

// Throws std::invalid_argument for a key named twice and for a text over kMaxFlatObjectBytes.
FormFields GetSplit(std::string_view text);

}  // namespace Kelo
