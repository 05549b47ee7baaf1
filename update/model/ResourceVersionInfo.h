#pragma once
// A three-part resource version ("1.2.3"), ordered numerically by major, minor, revision.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace Kelo {

class ResourceVersionInfo {
public:
    ResourceVersionInfo() = default;  // nothing given: empty text, 0.0.0
    // Trims "\n", "\r", tab and space at both ends; pieces past the third are ignored. A piece
    // that is not a decimal 32-bit number reads as 0 and marks the version invalid.
    explicit ResourceVersionInfo(std::string_view text);

    const std::string& Version() const { return _verStr; }
    const std::string& ToString() const { return _verStr; }
    int32_t Major() const { return _major; }
    int32_t Minor() const { return _minor; }
    int32_t Revision() const { return _revision; }
    // False when the text had a piece that is not a number (or was empty); the reason says which.
    bool IsValid() const { return _problem.empty(); }
    const std::string& Problem() const { return _problem; }

    // Strictly newer than `info`; true when `info` is absent.
    bool IsNewVersion(const ResourceVersionInfo* info) const;
    bool IsNewVersion(const ResourceVersionInfo& info) const { return IsNewVersion(&info); }

    // Numeric order; the text is not compared ("1.2" equals "1.2.0").
    friend std::strong_ordering operator<=>(const ResourceVersionInfo& a, const ResourceVersionInfo& b);
    friend bool operator==(const ResourceVersionInfo& a, const ResourceVersionInfo& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    std::string _verStr;
    int32_t _major = 0;
    int32_t _minor = 0;
    int32_t _revision = 0;
    std::string _problem;
};

}  // namespace Kelo
