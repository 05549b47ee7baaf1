#pragma once
// Reading the source tree: every file below "Assets" becomes an asset (named by its lower-case
// project path, Lua sources renamed to ".bytes"), a file copied verbatim, or nothing (ignored).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"
#include "resources/paths/PackingRules.h"
#include "tools/pack/Archive.h"

namespace KeloPack {

// Objects nested in one template or scene; authored content stays below 30, the host refuses past 256.
constexpr int kDefaultMaxDepth = 256;

struct Asset {
    std::string path;    // "assets/game/ui/main.png", as stored in its bundle
    std::string origin;  // the source path ("Assets/Game/UI/Main.png"), for messages
    Bytes data;
    bool lua = false;    // a Lua source: checked by compiling it
    std::vector<std::string> references;  // lower-case project paths named by {"$asset": ...}
};

struct CopiedFile {
    std::string fullName;  // path below the content folder ("Game/Video/intro.mp4")
    std::string origin;
    Bytes data;
};

struct SourceSet {
    std::map<std::string, Asset> assets;  // by asset path
    std::vector<CopiedFile> copies;       // in source path order
};

// `maxDepth` bounds how deep objects nest in a template or scene (documents come from outside too).
Engine::Result<SourceSet> ReadSources(const std::filesystem::path& source, const Kelo::PackingRulesData& rules,
                                      int maxDepth = kDefaultMaxDepth);

// Whether an asset of this path is a JSON document that may name other assets.
bool IsDocumentAsset(std::string_view assetPath);
// Parses a document asset and lists the asset paths it names; a failure names `origin`.
Engine::Result<std::vector<std::string>> DocumentReferences(const Bytes& data, std::string_view origin,
                                                            int maxDepth = kDefaultMaxDepth);

}  // namespace KeloPack
