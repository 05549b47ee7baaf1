#pragma once
// The framework settings: a flat table returned by the configuration script in the content,
// kept as typed values. Lives for the whole process.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Contracts.h"
#include "core/Singleton.h"

namespace Kelo {

enum class ConfigKind { None, Boolean, Integer, Double, Text, Table };
const char* ConfigKindName(ConfigKind kind);

class ConfigValue {
public:
    ConfigValue() = default;
    explicit ConfigValue(const LuaValue& value);

    bool bValue = false;
    int64_t lValue = 0;
    std::string strValue;
    double doubleValue = 0.0;
    std::shared_ptr<ILuaTable> tableValue;
    ConfigKind valueType = ConfigKind::None;

    // Each warns on a kind mismatch, then answers its own field anyway.
    bool B() const { checkType(ConfigKind::Boolean); return bValue; }
    int64_t I() const { checkType(ConfigKind::Integer); return lValue; }
    const std::string& S() const { checkType(ConfigKind::Text); return strValue; }
    double F() const { checkType(ConfigKind::Double); return doubleValue; }
    std::shared_ptr<ILuaTable> T() const { checkType(ConfigKind::Table); return tableValue; }

private:
    void checkType(ConfigKind requested) const;
};

class VeskConfig final : public Singleton<VeskConfig>, public IVeskConfig {
public:
    static constexpr std::string_view kConfigPath = "VeskConfig/VeskConfig.lua";

    void LoadVeskConfig();
    void Clear();
    const ConfigValue* Get(std::string_view key);
    bool GetB(std::string_view key) override;
    int64_t GetI(std::string_view key) override;
    int32_t GetInt(std::string_view key) override;
    std::string GetS(std::string_view key) override;
    double GetF(std::string_view key) override;
    std::shared_ptr<ILuaTable> GetT(std::string_view key) override;
    bool IsUseAssetBundle() override { return UseAssetBundle; }
    bool IsSecurityModeABFile(std::string_view abName);

    bool UseAssetBundle = false;
    std::map<std::string, ConfigValue, std::less<>> Config;

    // How the configuration reaches the Lua manager singleton; set by the root.
    static inline std::function<ILuaManager*()> LuaManagerSingleton;
    // Runs after every successful load (the runner's command-line overrides).
    static inline std::function<void(VeskConfig&)> AfterLoad;

private:
    std::optional<std::vector<std::string>> securityABFiles;  // kept for the process, across Clear
};

}  // namespace Kelo
