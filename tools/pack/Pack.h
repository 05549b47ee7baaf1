#pragma once
// The content builder: a source tree laid out by project paths ("Assets/Game/...",
// "Assets/ToolGen/...") becomes the packaged content folder the host reads and, optionally,
// the content server's folder for one resource version.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/engine/Result.h"

namespace KeloPack {

struct PackOptions {
    std::filesystem::path source;  // the folder that holds "Assets"
    std::filesystem::path out;     // packaged files folder: the content goes to out/<target>/
    std::optional<std::filesystem::path> serverOut;  // content server folder: serverOut/<target>/
    std::string version;           // resource version, "1", "1.2" or "1.2.3"
    std::optional<std::filesystem::path> rules;  // PackingRules fields as JSON; none: no rule lists
    std::string target;            // empty: the rules' TargetName, else "windows"
    std::string key;               // the 32-byte bundle key
    // "SecurityAssetBundles" for content without a configuration script (test fixtures); with
    // one, the script's value rules and a different value here is an error.
    std::optional<std::string> security;
    // Signs every version list written ("version.txt", "version_<v>.txt") into "<name>.sig";
    // without it no ".sig" is left beside a list written now.
    std::optional<std::array<uint8_t, 64>> signingKey;
    bool quiet = false;            // no progress lines
    int maxDepth = 256;            // objects nested in one template or scene
};

struct BuiltBundle {
    std::string logical;  // "game/ui/login.pack"
    std::string stored;   // "game/ui/login_<hash>.pack"
    bool enciphered = false;
    size_t assets = 0;
    size_t size = 0;
    std::vector<std::string> dependencies;  // stored names, full list, sorted
};

struct PackReport {
    std::string target;
    std::string manifest;  // stored name of the manifest bundle
    std::vector<BuiltBundle> bundles;
    std::vector<std::string> copiedFiles;  // files copied verbatim (DirectlyCopyPaths)
    std::filesystem::path contentFolder;   // out/<target>
};

// Builds everything or nothing: output folders are only touched once every input was read and
// checked. Progress lines go to `progress`.
Engine::Result<PackReport> Pack(const PackOptions& options, std::ostream& progress);

}  // namespace KeloPack
