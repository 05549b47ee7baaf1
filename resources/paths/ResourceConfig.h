#pragma once
// The fixed folders of the resource system. Every property is computed on each read from the
// engine's application facts, so a folder the runner (or a test) changes is seen at once.
#include <string>
#include <vector>

namespace Kelo {

class ResourceConfig final {
public:
    ResourceConfig() = delete;

    // "macos", "ios", "android", or "windows" on every other platform; also the name of the
    // manifest bundle and of the packaged content folder.
    static std::string TargetName();
    static std::string AssetPath();       // application data folder + "Game"
    static std::string GameLua();         // "Game/Lua"
    static std::string LuaPath();         // application data folder + "Game/Lua"
    static std::string CorePath();        // application data folder + "vesk19/Lua"
    static std::string VeskConfigPath();  // AssetPath + "VeskConfig"
    static std::string BuildPath();       // persistent data folder
    static std::string SaveDataPath();    // persistent data folder: downloads, "version.txt", "lang.txt"
    static std::string SaveDataURL();     // the persistent data folder's file address
    static std::string AppDataPath();     // packaged files folder + TargetName: the packaged content folder
    static std::string AppDataURL();      // AppDataPath's file address (on Android a package address as is)

    static inline std::string AssetMappingPath = "Assets/assetMapping.asset";
};

// The content build's folder listing stored at ResourceConfig::AssetMappingPath. The host never
// loads it; the types exist so both sides name the same fields.
struct ResourceMappingInfo {
    std::string DirName;
    std::string DirPath;
    std::vector<std::string> Files;
};

struct ResourceMapping {
    std::vector<ResourceMappingInfo> mappings;
};

}  // namespace Kelo
