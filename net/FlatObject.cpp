/*
 * Breaks the text down in a fixed order: braces go first, then it is cut at commas, then at
 * colons, and quotes are removed last from each key and value. Quotes therefore do not shield a
 * comma or colon between them. The pieces are views into the stripped copy, which has to outlive
 * both loops.
 */
#include "net/FlatObject.h"

#include <stdexcept>
#include <unordered_set>

namespace Kelo {

namespace {
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        // Empty parts are kept, so "a,,b" gives three and an empty text gives one.
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string Without(std::string_view text, char dropped) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != dropped) out.push_back(c);
    return out;
}
}  // namespace

FormFields GetSplit(std::string_view text) {
    if (text.size() > kMaxFlatObjectBytes)
        throw std::invalid_argument("post data text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                                    std::to_string(kMaxFlatObjectBytes));
    std::string flat;
    flat.reserve(text.size());
    for (char c : text)
        if (c != '{' && c != '}') flat.push_back(c);

    FormFields fields;
    std::unordered_set<std::string> seen;
    for (std::string_view item : SplitAt(flat, ',')) {
        // An item without a colon is one piece, and 1 / 2 is 0, so it adds no field.
        std::vector<std::string_view> pieces = SplitAt(item, ':');
        // (piece j, piece j+1) for j below half the count: four pieces give (0,1) and (1,2)
        for (size_t j = 0; j < pieces.size() / 2; ++j) {
            std::string key = Without(pieces[j], '"');
            // Keys are compared after their quotes are gone, so "a" and a count as the same key.
            if (!seen.insert(key).second)
                throw std::invalid_argument("post data names the key \"" + key + "\" twice");
            fields.emplace_back(std::move(key), Without(pieces[j + 1], '"'));
        }
    }
    return fields;
}

}  // namespace Kelo
