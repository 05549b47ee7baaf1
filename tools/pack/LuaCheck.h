#pragma once
// Lua at build time: every script is compiled once so a syntax error stops the build, and the
// framework configuration script is run in a bare interpreter (no files, no OS, bounded steps
// and memory) to read the settings that decide how bundles are stored.
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"
#include "tools/pack/Archive.h"

namespace KeloPack {

// Compiles `source` as text; the failure is Lua's message, "<chunkName>:<line>: ...".
Engine::Result<void> CheckLuaSyntax(const Bytes& source, std::string_view chunkName);

struct ConfigSettings {
    std::optional<std::string> securityAssetBundles;  // "SecurityAssetBundles", when set
    std::optional<std::string> preloadAssetBundles;   // "PreloadAssetBundles", when set
};

// Runs the configuration script; it must return a table. A setting present with a value that
// is not a text is a failure naming it.
Engine::Result<ConfigSettings> ReadConfigScript(const Bytes& source, std::string_view chunkName);

}  // namespace KeloPack
