/*
 * Turns one line of a version list into an entry and vets the path it names. Parse splits the
 * line, has CheckRelativePath approve the path, reads the size, and then derives the hash and
 * logical name, from the file name for packs and from the second field otherwise. A failure at any
 * step returns no entry, so a caller never sees a half-filled one.
 */
#include "update/model/ResourceInfo.h"

#include <charconv>
#include <vector>

#include "resources/paths/PathUtil.h"

namespace Kelo {

using namespace PathUtil;

std::string ResourceInfo::GetNameWithoutHash(std::string_view filePath) {
    const size_t underscore = filePath.rfind('_');
    const size_t dot = filePath.rfind('.');
    // "ui/main_ab12.pack" becomes "ui/main.pack". In "a.b_c" the underscore follows the dot, so
    // the path is returned as it is.
    if (underscore == std::string_view::npos || dot == std::string_view::npos || underscore >= dot)
        return std::string(filePath);
    std::string out(filePath.substr(0, underscore));
    out.append(filePath.substr(dot));
    return out;
}

Engine::Result<void> ResourceInfo::CheckRelativePath(std::string_view path) {
    auto bad = [&](std::string_view why) {
        return Engine::Fail("unsafe path '" + std::string(path) + "': " + std::string(why));
    };
    if (path.empty()) return bad("empty");
    // The unsigned type matters: where char is signed, UTF-8 bytes above 0x7f would be negative
    // and be refused as control characters.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return bad("control character");
    if (path.find('\\') != std::string_view::npos) return bad("backslash");
    if (path.front() == '/') return bad("absolute");
    if (path.size() >= 2 && path[1] == ':') return bad("drive letter");
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // Whole segments are compared, so "a..b/c" passes and "a/../b" fails. The test precedes
        // the break so that a final ".." is caught as well.
        if (segment == "..") return bad("climbs out of its folder");
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

Engine::Result<ResourceInfo> ResourceInfo::Parse(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        // Empty fields are kept, so "a||5" has three fields and an empty hash.
        fields.push_back(line.substr(start, bar == std::string_view::npos ? line.npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (fields.size() < 3) return Engine::Fail("entry has " + std::to_string(fields.size()) + " field(s), needs 3");

    ResourceInfo info;
    info.FullName = std::string(fields[0]);
    info.ofn = std::string(line);
    if (auto safe = CheckRelativePath(info.FullName); !safe) return Engine::Fail(safe.Error());

    // A version file written on another system may end its lines in "\r".
    std::string_view size = fields[2];
    while (!size.empty() && (size.back() == '\r' || size.back() == ' ' || size.back() == '\t')) size.remove_suffix(1);
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), info.Size);
    // from_chars stops at the first non-digit and reports overflow, so "12x" fails on the end
    // position and "2147483648" on the error code. It also accepts a minus sign, hence the test
    // for a negative size.
    if (size.empty() || ec != std::errc() || end != size.data() + size.size() || info.Size < 0)
        return Engine::Fail("size '" + std::string(fields[2]) + "' is not a byte count");

    if (info.FullName.ends_with(".pack")) {
        const size_t underscore = info.FullName.rfind('_');
        const size_t dot = info.FullName.rfind('.');
        // The hash needs at least one character: "a_.pack" has the underscore at 1 and the dot at
        // 2, so it is refused.
        if (underscore == std::string::npos || underscore + 1 >= dot)
            return Engine::Fail("'" + info.FullName + "' has no \"_<hash>\" before \".pack\"");
        info.Hash = info.FullName.substr(underscore + 1, dot - underscore - 1);
        // In "my_dir/a.pack" the last underscore belongs to the folder and the hash would be
        // "dir/a"; the slash gives this away.
        if (info.Hash.find('/') != std::string::npos)
            return Engine::Fail("'" + info.FullName + "' has no \"_<hash>\" in its file name");
        info.Name = ReplaceAll(info.FullName, "_" + info.Hash, "");
    } else {
        info.Hash = std::string(fields[1]);
        info.Name = info.FullName;
    }
    return info;
}

}  // namespace Kelo
