/*
 * Brings resource paths from scripts into one lower-case form, testing for rooted paths first:
 * "Assets/UI/A.png" becomes "ui/a.png", and "UI/A.png" becomes "game/ui/a.png".
 */
#include "resources/Utilities.h"

#include "resources/paths/PathUtil.h"

namespace Kelo {

using namespace PathUtil;

namespace {
bool IsRooted(std::string_view path) {
    if (path.empty()) return false;
#ifdef _WIN32
    // On Windows a leading backslash or a drive such as "c:" also counts as rooted.
    if (path[0] == '\\' || (path.size() >= 2 && path[1] == ':')) return true;
#endif
    return path[0] == '/';
}
}  // namespace

std::string Utilities::NormalizeResPath(std::string_view resPath) {
    std::string path = ToLowerAscii(resPath);
    if (IsRooted(path)) return path;
    if (path.starts_with("assets/")) return path.substr(path.find('/') + 1);
    if (path.starts_with("vesk/")) return path;
    return "game/" + path;
}

}  // namespace Kelo
