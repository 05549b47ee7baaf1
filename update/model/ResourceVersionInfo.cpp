/*
 * Parses a dotted version text into three numbers and orders versions by them. Parsing never
 * throws on bad digits: it records the first problem and goes on with 0, so callers that care must
 * ask IsValid before trusting a comparison.
 */
#include "update/model/ResourceVersionInfo.h"

#include <charconv>

namespace Kelo {

namespace {
constexpr std::string_view kTrim = "\n\r\t ";

bool ParsePiece(std::string_view piece, int32_t& out) {
    if (piece.empty()) return false;
    // from_chars alone would accept "-1", so every character must be a digit before it is called.
    // It still catches values beyond 32 bits.
    for (char c : piece)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), out);
    return ec == std::errc() && end == piece.data() + piece.size();
}
}  // namespace

ResourceVersionInfo::ResourceVersionInfo(std::string_view text) {
    const size_t first = text.find_first_not_of(kTrim);
    if (first == std::string_view::npos) {
        _problem = "empty version text";
        return;
    }
    text = text.substr(first, text.find_last_not_of(kTrim) - first + 1);
    _verStr = std::string(text);
    int32_t* parts[3] = {&_major, &_minor, &_revision};
    size_t pos = 0;
    // The bound includes the end of the text so that a trailing dot counts: in "1." the position
    // becomes 2, equal to the size, and the empty second piece makes the version invalid.
    for (int i = 0; i < 3 && pos <= text.size(); ++i) {
        size_t dot = text.find('.', pos);
        std::string_view piece = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (!ParsePiece(piece, *parts[i])) {
            *parts[i] = 0;
            if (_problem.empty()) _problem = "version piece '" + std::string(piece) + "' is not a number";
        }
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
}

bool ResourceVersionInfo::IsNewVersion(const ResourceVersionInfo* info) const {
    return !info || (*this <=> *info) == std::strong_ordering::greater;
}

std::strong_ordering operator<=>(const ResourceVersionInfo& a, const ResourceVersionInfo& b) {
    // The first differing part decides, as a number: 1.10.0 is newer than 1.9.5, although its text
    // would sort before it.
    if (auto c = a._major <=> b._major; c != 0) return c;
    if (auto c = a._minor <=> b._minor; c != 0) return c;
    return a._revision <=> b._revision;
}

}  // namespace Kelo
