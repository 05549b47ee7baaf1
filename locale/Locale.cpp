#include "locale/Locale.h"

#include <rapidjson/document.h>

#include <algorithm>

#include "core/RuntimeRef.h"
#include "net/HashKey.h"
#include "platform/engine/Application.h"
#include "platform/engine/Ascii.h"
#include "platform/engine/BoundedJson.h"
#include "platform/engine/Debug.h"

namespace Kelo {

using Engine::Debug;

namespace {

// A locale record is two levels deep; anything deeper is not one of ours.
constexpr unsigned kRecordDepth = 8;

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string StringField(const rapidjson::Value& item, const char* name) {
    auto it = item.FindMember(name);
    if (it == item.MemberEnd() || !it->value.IsString()) return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

int32_t IntField(const rapidjson::Value& item, const char* name) {
    auto it = item.FindMember(name);
    if (it == item.MemberEnd() || !it->value.IsInt()) return 0;
    return it->value.GetInt();
}

// The items of the record's list "l"; none when the document is not a record.
template <class Item, class Fill>
std::optional<std::vector<Item>> ReadList(std::string_view json, std::string* error, Fill fill) {
    rapidjson::Document doc;
    if (auto parsed = Engine::Json::Parse(doc, json, kRecordDepth); !parsed) {
        if (error) *error = parsed.Error();
        return std::nullopt;
    }
    std::vector<Item> items;
    if (!doc.IsObject()) return items;
    auto list = doc.FindMember("l");
    if (list == doc.MemberEnd() || !list->value.IsArray()) return items;
    if (list->value.Size() > kMaxLocaleItems) {
        if (error) *error = "the list holds " + std::to_string(list->value.Size()) + " items, more than " +
                            std::to_string(kMaxLocaleItems);
        return std::nullopt;
    }
    for (const auto& v : list->value.GetArray()) {
        Item item;
        if (v.IsObject()) fill(v, item);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::string LocalePath::Join(std::string_view a, std::string_view b) {
    std::string out(a);
    if (!out.empty() && out.back() != '/') out += '/';
    out += b;
    return out;
}

Locale::Locale() { _language = initDefaultLanguage(); }

std::string Locale::LowerName(std::string_view name) { return Engine::Ascii::ToLower(name); }

int32_t Locale::initDefaultLanguage() {
    const std::string& system = Engine::Application::systemLanguage();
    int32_t language = 9;
    if (system == "Chinese" || system == "ChineseSimplified") language = 1;
    else if (system == "ChineseTraditional") language = 2;
    else if (system == "Japanese") language = 3;
    else if (system == "Korean") language = 8;
    Debug::Log("[Locale] Default language is " + std::to_string(language));
    return language;
}

std::optional<LanguageConfig> Locale::ReadLanguageConfig(std::string_view json, std::string* error) {
    auto items = ReadList<LanguageItem>(json, error, [](const rapidjson::Value& v, LanguageItem& item) {
        item.k = IntField(v, "k");
        item.v = StringField(v, "v");
    });
    if (!items) return std::nullopt;
    return LanguageConfig{std::move(*items)};
}

std::optional<ConfigText> Locale::ReadConfigText(std::string_view json, std::string* error) {
    auto items = ReadList<ConfigTextItem>(json, error, [](const rapidjson::Value& v, ConfigTextItem& item) {
        item.k = StringField(v, "k");
        item.v = StringField(v, "v");
    });
    if (!items) return std::nullopt;
    return ConfigText{std::move(*items)};
}

std::optional<std::string> Locale::RunFile(const std::string& path, bool* missing) {
    *missing = false;
    ILuaManager* lua = RuntimeRef::LuaManager();
    std::vector<uint8_t> bytes;
    if (lua) bytes = lua->LoadScript(path, false);
    if (bytes.empty()) {
        Debug::LogError("[Locale] Load language config file failed : " + path);
        *missing = true;
        return std::nullopt;
    }
    // The Lua manager logs a chunk that fails to run and answers no results.
    LuaValues results = lua->SimpleDoString(bytes, "chunk");
    if (results.empty()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&results.front().Raw())) return *text;
    return std::nullopt;
}

void Locale::InitLanguageConfig() {
    const std::string path = LocalePath::LanguageConfigPath();
    Debug::Log("[Locale] Load Language Config File : " + path);
    bool missing = false;
    auto json = RunFile(path, &missing);
    if (missing) return;
    if (!json) {
        Debug::LogWarning("[Locale] Exception Occurred : \n" + path + ": the chunk did not answer a text\n" +
                          Debug::CurrentStackTrace());
        return;
    }
    std::string error;
    auto config = ReadLanguageConfig(*json, &error);
    if (!config) {
        Debug::LogWarning("[Locale] Exception Occurred : \n" + path + ": " + error + "\n" + Debug::CurrentStackTrace());
        return;
    }
    languageConfig = std::move(config);
}

const std::optional<LanguageConfig>& Locale::GetLanguageConfig() {
    if (!languageConfig) InitLanguageConfig();
    return languageConfig;
}

std::optional<std::string> Locale::GetLanguageName(int32_t language) {
    const auto& config = GetLanguageConfig();
    if (!config || config->l.empty()) return std::nullopt;
    for (const auto& item : config->l)
        if (item.k == language) return item.v;
    return std::nullopt;
}

int32_t Locale::FindLanguageIndex(std::string_view match) const {
    if (languageConfig)
        for (const auto& item : languageConfig->l)
            if (LowerName(item.v).find(match) != std::string::npos) return item.k;
    Debug::LogWarning("[Locale] Can't Find : " + std::string(match));
    return 0;
}

std::optional<ConfigText> Locale::ReadTextFile(const std::string& path) {
    Debug::Log("langPath = " + path);
    Debug::Log("[Locale] Load Language Text : " + path);
    bool missing = false;
    auto json = RunFile(path, &missing);
    if (missing) return std::nullopt;
    std::optional<ConfigText> text;
    if (json) {
        std::string error;
        text = ReadConfigText(*json, &error);
        if (!text) {
            Debug::LogWarning("[Locale] Exception Occurred : \n" + path + ": " + error + "\n" +
                              Debug::CurrentStackTrace());
            return std::nullopt;
        }
    }
    if (!text || text->l.empty()) {
        Debug::LogWarning("[Locale] 多语言：语言类型" + std::to_string(_language) + "（" + languageName.value_or("") +
                          "）的翻译库是空的");
        return std::nullopt;
    }
    return text;
}

bool Locale::loadLanguageText(const std::string& langPath, Dict& dict) {
    auto text = ReadTextFile(langPath);
    if (!text) return false;
    // A key occurs once per file; should one repeat, the first stays, as a plain add would keep it.
    for (auto& item : text->l) dict.emplace(std::move(item.k), std::move(item.v));
    return true;
}

std::optional<std::vector<ConfigTextItem>> Locale::LoadDefineText() {
    auto text = ReadTextFile(LocalePath::GetDefineTextCfgLuaPath(languageName.value_or("")));
    if (!text) return std::nullopt;
    return std::move(text->l);
}

void Locale::SetLanguage(int32_t language) {
    langCfgDict.clear();
    langDefineDict.clear();
    langDict.clear();
    oldLanguageName = languageName.value_or("");
    _language = language;
    languageName = GetLanguageName(language);
    if (!languageName) {
        Debug::LogWarning("多语言：没有找到类型为" + std::to_string(language) + "的语言");
        return;
    }
    const std::string name = *languageName;
    if (!loadLanguageText(LocalePath::GetLocaleLuaPath(name), langDict)) return;
    if (!loadLanguageText(LocalePath::GetCfgLocaleLuaPath(name), langCfgDict)) return;
    if (!loadLanguageText(LocalePath::GetDefineTextCfgLuaPath(name), langDefineDict))
        Debug::LogWarning("没有找到翻译库：" + name);

    // A listener may remove or destroy others (or itself): walk a snapshot and call only those
    // still registered. Keep this service alive even if a listener releases it.
    auto keep = HasInstance() && &Instance() == this ? InstancePtr() : nullptr;
    const std::vector<Handler> snapshot = handlerList;
    for (const Handler& handler : snapshot) {
        if (!handler) continue;
        if (std::find(handlerList.begin(), handlerList.end(), handler) == handlerList.end()) continue;
        // A script listener that raises must not stop the others.
        try {
            handler();
        } catch (const std::exception& e) {
            Debug::LogWarning("[Locale] Exception Occurred : \n" + std::string(e.what()) + "\n" + Debug::CurrentStackTrace());
        }
    }
}

std::string Locale::GetText(std::string_view content) const {
    if (!content.empty() && content.front() == '\x18') return std::string(content.substr(1));
    if (auto it = langCfgDict.find(content); it != langCfgDict.end()) return it->second;
    if (auto it = langDefineDict.find(content); it != langDefineDict.end()) return it->second;
    if (auto it = langDict.find(HashKey::GetKey(content)); it != langDict.end()) return it->second;
    return std::string(content);
}

std::string Locale::GetImagePath(std::string_view path) const {
    std::string rest;
    if (Engine::Ascii::StartsWithIgnoreCase(path, LocalePath::Base)) {
        // Drop the language folder of a path that is already localised.
        const size_t from = std::min(path.size(), LocalePath::Base.size() + 1);
        const size_t slash = path.find('/', from);
        rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
    } else {
        rest = std::string(path);
        ReplaceAll(rest, "Assets/Game/Res/", "");
    }
    ReplaceAll(rest, "zh_CN/", "");
    ReplaceAll(rest, "zh_cn/", "");
    return LocalePath::Join(LocalePath::GetLocalePath(languageName.value_or("")), rest);
}

void Locale::AddListener(Handler action) { handlerList.push_back(std::move(action)); }

void Locale::RemoveListener(const Handler& action) {
    auto it = std::find(handlerList.begin(), handlerList.end(), action);
    if (it != handlerList.end()) handlerList.erase(it);
}

}  // namespace Kelo
