/*
 * Loads the settings table through the Lua manager, turns each entry into a typed ConfigValue and
 * answers lookups by key. The typed getters all go through Get, which loads the configuration when
 * the map is empty, so the first read can run Lua. A missing key gives the getter's zero, false,
 * empty or null result along with a warning.
 */
#include "core/VeskConfig.h"

#include "core/RuntimeRef.h"
#include "platform/engine/Debug.h"
#include "resources/paths/BundleSettings.h"

namespace Kelo {

using Engine::Debug;

const char* ConfigKindName(ConfigKind kind) {
    switch (kind) {
        case ConfigKind::None: return "None";
        case ConfigKind::Boolean: return "Boolean";
        case ConfigKind::Integer: return "Int64";
        case ConfigKind::Double: return "Double";
        case ConfigKind::Text: return "String";
        case ConfigKind::Table: return "LuaTable";
    }
    return "None";
}

namespace {
const char* LuaKindName(const LuaValue& v) {
    switch (v.Type()) {
        case LuaTypes::Function: return "LuaFunction";
        case LuaTypes::Userdata:
        case LuaTypes::LightUserdata: return "Userdata";
        case LuaTypes::Thread: return "LuaThread";
        case LuaTypes::Nil: return "Nil";
        default: return TypeName(v.Type());
    }
}
}  // namespace

// Exactly one field is filled, matching valueType. An integer 3 sets lValue alone, so F() on it
// warns and returns 0.0. Nil, functions, userdata and a table whose interpreter is gone reach the
// error branch and leave the kind at None.
ConfigValue::ConfigValue(const LuaValue& value) {
    const auto& raw = value.Raw();
    if (auto* b = std::get_if<bool>(&raw)) { bValue = *b; valueType = ConfigKind::Boolean; }
    else if (auto* i = std::get_if<int64_t>(&raw)) { lValue = *i; valueType = ConfigKind::Integer; }
    else if (auto* d = std::get_if<double>(&raw)) { doubleValue = *d; valueType = ConfigKind::Double; }
    else if (auto* s = std::get_if<std::string>(&raw)) { strValue = *s; valueType = ConfigKind::Text; }
    else if (auto t = TableOf(value)) { tableValue = std::move(t); valueType = ConfigKind::Table; }
    else Debug::LogError(std::string("[VeskConfig] Config type is not supported: ") + LuaKindName(value));
}

void ConfigValue::checkType(ConfigKind requested) const {
    if (requested != valueType)
        Debug::LogWarning(std::string("[VeskConfig] value is different, need ") + ConfigKindName(valueType) + ", got " +
                          ConfigKindName(requested));
}

void VeskConfig::LoadVeskConfig() {
    Debug::Log("[VeskConfig] LoadVeskConfig");
    Clear();
    // The hook set by the root takes precedence; the registry is consulted only when no hook is
    // set.
    ILuaManager* lua = LuaManagerSingleton ? LuaManagerSingleton() : RuntimeRef::LuaManager();
    LuaValues results;
    if (lua) results = lua->LoadConfig(kConfigPath);
    std::shared_ptr<ILuaTable> table;
    if (!results.empty())
        table = TableOf(results[0]);
    // Clear has already run, so a failed load leaves the map empty and AfterLoad is not called.
    if (!table) {
        Debug::LogError("[VeskConfig] Load VeskConfig failed");
        return;
    }
    table->ForEachAny([this](const LuaValue& k, const LuaValue& v) {
        const std::string* key = k.ToString();
        // Entries with a non-string key, such as the array part of a table, are skipped.
        if (!key) return;
        if (Config.count(*key)) Debug::LogWarning("[VeskConfig] there is a same key already loaded : " + *key);
        Config.insert_or_assign(*key, ConfigValue(v));
    });
    if (Config.empty()) Debug::LogWarning("[VeskConfig] config option is empty");
    if (AfterLoad) AfterLoad(*this);
}

void VeskConfig::Clear() {
    Debug::Log("[VeskConfig] Clear");
    Config.clear();
}

// The returned pointer aims into Config and dies with its entry, so don't keep it across Clear or
// a reload. While the map stays empty, each lookup attempts the load again.
const ConfigValue* VeskConfig::Get(std::string_view key) {
    if (Config.empty()) LoadVeskConfig();
    auto it = Config.find(key);
    if (it != Config.end()) return &it->second;
    Debug::LogWarning("[VeskConfig] Config option not found : " + std::string(key));
    return nullptr;
}

bool VeskConfig::GetB(std::string_view key) {
    auto* v = Get(key);
    return v ? v->B() : false;
}
int64_t VeskConfig::GetI(std::string_view key) {
    auto* v = Get(key);
    return v ? v->I() : 0;
}
// For example 4294967301, which is 2^32 + 5, becomes 5, and 2147483648 becomes -2147483648.
int32_t VeskConfig::GetInt(std::string_view key) {
    // the low 32 bits, as a truncating conversion gives
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(GetI(key))));
}
std::string VeskConfig::GetS(std::string_view key) {
    auto* v = Get(key);
    return v ? v->S() : std::string();
}
double VeskConfig::GetF(std::string_view key) {
    auto* v = Get(key);
    return v ? v->F() : 0.0;
}
std::shared_ptr<ILuaTable> VeskConfig::GetT(std::string_view key) {
    auto* v = Get(key);
    return v ? v->T() : nullptr;
}

bool VeskConfig::IsSecurityModeABFile(std::string_view abName) {
    // A "config_" name is answered before the setting is read: the configuration bundle is
    // opened before the configuration script that holds the setting has run.
    if (BundleSettings::IsSecurityModeABFile(abName, {})) return true;
    // The list is split once, by the first name that gets this far, and later changes to the
    // setting don't affect it. GetS may itself trigger the load.
    if (!securityABFiles) securityABFiles = BundleSettings::SplitList(GetS("SecurityAssetBundles"));
    return BundleSettings::IsSecurityModeABFile(abName, *securityABFiles);
}

}  // namespace Kelo
