#include "tools/serve/ServedFolder.h"

#include <algorithm>
#include <system_error>

namespace KeloServe {

namespace fs = std::filesystem;

ServedFolder::ServedFolder(const fs::path& root) : _root(fs::canonical(root)) {}

std::optional<fs::path> ServedFolder::Resolve(std::string_view requestPath) const {
    if (requestPath.empty() || requestPath.front() != '/' || requestPath.size() > 4096) return std::nullopt;
    fs::path relative;
    size_t start = 1;
    while (start <= requestPath.size()) {
        size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos) end = requestPath.size();
        std::string_view part = requestPath.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;  // "a//b" reads as "a/b"
        // Dot names cover "." and ".." as well as hidden files (".git", ".htpasswd").
        if (part.front() == '.') return std::nullopt;
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
        relative /= fs::path(std::string(part));
    }
    if (relative.empty()) return std::nullopt;
    std::error_code ec;
    // Resolving links last catches a link inside the folder that points outside it.
    fs::path resolved = fs::canonical(_root / relative, ec);
    if (ec || !fs::is_regular_file(resolved, ec)) return std::nullopt;
    auto [rootEnd, at] = std::mismatch(_root.begin(), _root.end(), resolved.begin(), resolved.end());
    if (rootEnd != _root.end()) return std::nullopt;
    return resolved;
}

}  // namespace KeloServe
