#pragma once
// The current language, its text tables and the listeners told when it changes. Locale files are
// Lua chunks in the content whose first result is a JSON document; they are read through the Lua
// manager of the registry, so this service names no manager class.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <functional>
#include "core/Singleton.h"
#include "platform/engine/Delegate.h"

namespace Kelo {

struct LanguageItem {
    int32_t k = 0;
    std::string v;
};
struct LanguageConfig {
    std::vector<LanguageItem> l;
};
struct ConfigTextItem {
    std::string k;
    std::string v;
};
struct ConfigText {
    std::vector<ConfigTextItem> l;
};

class LocalePath {
public:
    static constexpr std::string_view L10n = "L10n";
    static constexpr std::string_view Base = "Assets/Game/Res/L10n/";
    static constexpr std::string_view ScriptBase = "Assets/ToolGen/L10n/";
    static std::string ResCommon() { return Join(Base, "common"); }
    static std::string Common() { return Join(ScriptBase, "common"); }
    static std::string getConfigExt() { return ".bytes"; }
    static std::string LanguageConfigPath() { return Join(Common(), "LanguageConfig") + getConfigExt(); }
    static std::string GetLocalePath(std::string_view name) { return Join(Base, name); }
    static std::string GetLocaleLuaPath(std::string_view name) {
        return Join(Join(Join(ScriptBase, name), "Cfg"), std::string(name) + getConfigExt());
    }
    static std::string GetCfgLocaleLuaPath(std::string_view name) {
        return Join(Join(Join(ScriptBase, name), "Cfg"), "cfg_" + std::string(name) + getConfigExt());
    }
    static std::string GetDefineTextCfgLuaPath(std::string_view name) {
        return Join(Join(Join(ScriptBase, name), "Cfg"), "DEFINE_TEXT_" + std::string(name) + getConfigExt());
    }
    // "/" goes in only where the first part does not already end in one.
    static std::string Join(std::string_view a, std::string_view b);
};

// Bounds on what one locale file may hold; a file beyond them is refused as a whole.
inline constexpr size_t kMaxLocaleItems = 1u << 20;

class Locale : public Singleton<Locale> {
public:
    using Handler = Engine::Delegate<void()>;
    using Dict = std::map<std::string, std::string, std::less<>>;

    Locale();

    // Settable by scripts; the host never calls it.
    std::function<std::optional<std::string>(std::string, std::string, std::string)> getPrefabLanguageName;
    std::vector<Handler> handlerList;
    std::optional<LanguageConfig> languageConfig;
    Dict langDict;        // by HashKey::GetKey of the source text
    Dict langCfgDict;     // by source text
    Dict langDefineDict;  // by source text
    std::string oldLanguageName;
    std::optional<std::string> languageName;

    int32_t language() const { return _language; }
    // Loads nothing.
    void setLanguage(int32_t value) { _language = value; }

    static int32_t initDefaultLanguage();
    void SetLanguage(int32_t language);
    std::string GetText(std::string_view content) const;
    std::string GetImagePath(std::string_view path) const;
    std::string GetPrefabPath(std::string_view path) const { return std::string(path); }
    std::optional<std::string> GetLanguageName(int32_t language);
    int32_t FindLanguageIndex(std::string_view match) const;
    const std::optional<LanguageConfig>& GetLanguageConfig();
    template <class T>
    std::map<std::string, std::vector<T>> GetLanguageCfgNames() {
        std::map<std::string, std::vector<T>> names;
        if (const auto& config = GetLanguageConfig())
            for (const auto& item : config->l) names[LowerName(item.v)];
        return names;
    }
    const Dict& GetLanguageDict(int32_t index) const { return index == 0 ? langDict : langCfgDict; }
    std::optional<std::vector<ConfigTextItem>> LoadDefineText();
    void AddListener(Handler action);
    void RemoveListener(const Handler& action);
    void OnDestroy() { handlerList.clear(); }


    // Reads a record from its JSON text; none with the failure's message when the text is no
    // JSON document. Absent or mistyped fields stay empty.
    static std::optional<LanguageConfig> ReadLanguageConfig(std::string_view json, std::string* error);
    static std::optional<ConfigText> ReadConfigText(std::string_view json, std::string* error);

private:
    static std::string LowerName(std::string_view name);
    void InitLanguageConfig();
    // The first result of running the file, when it is a text; none (logged) when the file is missing.
    std::optional<std::string> RunFile(const std::string& path, bool* missing);
    std::optional<ConfigText> ReadTextFile(const std::string& path);
    bool loadLanguageText(const std::string& langPath, Dict& dict);

    int32_t _language = 0;
};

}  // namespace Kelo
