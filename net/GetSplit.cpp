/*
 * Filters braces into a working copy, cuts that into items and the items into pieces, and pairs
 * neighbouring pieces as key and value. A set of the keys met so far guards against repeats, while
 * the vector keeps the text's order.
 */
#include "net/GetSplit.h"

#include <stdexcept>
#include <unordered_set>

namespace Kelo {

namespace {

std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        // After a trailing separator start equals the size, which find and substr both accept, so
        // the last part is empty.
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

std::string WithoutQuotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '"') out.push_back(c);
    return out;
}

}  // namespace

OrderedFields GetSplit(std::string_view str) {
    if (str.size() > kMaxSplitText)
        throw std::invalid_argument("Utilities.GetSplit: text of " + std::to_string(str.size()) + " bytes is longer than " +
                                    std::to_string(kMaxSplitText));
    std::string text;
    text.reserve(str.size());
    for (char c : str)
        if (c != '{' && c != '}') text.push_back(c);
    OrderedFields fields;
    std::unordered_set<std::string> keys;
    for (std::string_view item : SplitAt(text, ',')) {
        auto pieces = SplitAt(item, ':');
        // The halved count drops an odd last piece: a:1:2 has three pieces and gives only a=1.
        for (size_t j = 0; j < pieces.size() / 2; ++j) {
            std::string key = WithoutQuotes(pieces[j]);
            // The message quotes at most 200 bytes of the original text, braces included, to keep
            // it short.
            if (!keys.insert(key).second)
                throw std::invalid_argument("Utilities.GetSplit: the key \"" + key + "\" is named twice in \"" +
                                            std::string(str.substr(0, 200)) + "\"");
            fields.emplace_back(std::move(key), WithoutQuotes(pieces[j + 1]));
        }
    }
    return fields;
}

}  // namespace Kelo
