/*
 * Joins fixed subfolder names onto the folders the engine reports. The getters build on one
 * another: the packaged folder takes its last part from the platform name, and the address forms
 * start from the plain paths, so changing one name moves everything derived from it.
 */
#include "resources/paths/ResourceConfig.h"

#include "platform/engine/Application.h"
#include "platform/net/FileAddress.h"
#include "resources/paths/PathUtil.h"

namespace Kelo {

using namespace PathUtil;

using Engine::Application;
using Engine::RuntimePlatform;

std::string ResourceConfig::TargetName() {
    switch (Application::platform()) {
        case RuntimePlatform::OSXEditor:
        case RuntimePlatform::OSXPlayer: return "macos";
        case RuntimePlatform::IPhonePlayer: return "ios";
        case RuntimePlatform::Android: return "android";
        default: return "windows";
    }
}

std::string ResourceConfig::AssetPath() { return PathCombine(Application::dataPath(), "Game"); }
// Relative, unlike the folders around it: LuaPath joins it to the data folder, so "/data" becomes
// "/data/Game/Lua".
std::string ResourceConfig::GameLua() { return "Game/Lua"; }
std::string ResourceConfig::LuaPath() { return PathCombine(Application::dataPath(), GameLua()); }
std::string ResourceConfig::CorePath() { return PathCombine(Application::dataPath(), "vesk19/Lua"); }
std::string ResourceConfig::VeskConfigPath() { return PathCombine(AssetPath(), "VeskConfig"); }
std::string ResourceConfig::BuildPath() { return Application::persistentDataPath(); }
std::string ResourceConfig::SaveDataPath() { return Application::persistentDataPath(); }
std::string ResourceConfig::SaveDataURL() { return Engine::FileAddressOf(Application::persistentDataPath()); }
// With packaged files under "/pkg", an iPhone gets "/pkg/ios".
std::string ResourceConfig::AppDataPath() { return PathCombine(Application::streamingAssetsPath(), TargetName()); }

std::string ResourceConfig::AppDataURL() {
    // On a device the Android package folder is already an address (inside the app archive); a
    // plain folder (the desktop presenting Android) becomes a file address like everywhere else.
    const std::string path = AppDataPath();
    // Both tests matter: an Android path without a scheme still needs converting, and other
    // platforms convert whatever they have.
    if (Application::platform() == RuntimePlatform::Android && Engine::HasScheme(path)) return path;
    return Engine::FileAddressOf(path);
}

}  // namespace Kelo
