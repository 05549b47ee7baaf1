/*
 * Checks KEY=VALUE arguments against a fixed table of settings and turns them into typed values.
 * The kind the table gives a key, not the look of the text, decides how its value is read, so
 * "true" passes for one key as a boolean and for another as plain text. The list parser runs the
 * single parser on one argument after another and gives up at the first failure. No live
 * configuration is touched here: the caller gets key and value pairs, or an error text quoting the
 * argument.
 */
#include "apps/host/ConfigOverrides.h"

#include <charconv>
#include <limits>

namespace KeloHost {

using Kelo::ConfigKind;

const std::vector<KnownSetting>& KnownSettings() {
    static const std::vector<KnownSetting> kSettings = {
        {"ExtManagers", ConfigKind::Text},
        {"SecurityAssetBundles", ConfigKind::Text},
        {"PreloadAssetBundles", ConfigKind::Text},
        {"RootURL", ConfigKind::Text},
        {"pf", ConfigKind::Text},
        {"gv", ConfigKind::Text},
        {"Branch", ConfigKind::Text},
        {"UseDynamicAsync", ConfigKind::Boolean},
        {"UseDynamicAsync_Lang", ConfigKind::Boolean},
        {"UpdateAsyncSettings", ConfigKind::Table},
        {"Language", ConfigKind::Integer, true},
        {"LogUploadURL", ConfigKind::Text},
        {"DBGLogUpload", ConfigKind::Boolean},
        {"Project", ConfigKind::Text},
        {"DBGLogABLoad", ConfigKind::Boolean},
        {"DBGLogWidgetLoad", ConfigKind::Boolean},
        {"BlurShader", ConfigKind::Text},
        {"DemoScreen", ConfigKind::Text},
    };
    return kSettings;
}

namespace {

std::string KnownKeys() {
    std::string out;
    // Table settings are left out of the list shown to the user, because ParseConfigOverride
    // refuses them anyway.
    for (const auto& s : KnownSettings())
        if (s.kind != ConfigKind::Table) out += (out.empty() ? "" : ", ") + std::string(s.key);
    return out;
}

}  // namespace

Engine::Result<std::pair<std::string, Kelo::ConfigValue>> ParseConfigOverride(std::string_view argument) {
    const std::string prefix = "--config " + std::string(argument) + ": ";
    // Only the first '=' splits, so "Branch=a=b" gives the key "Branch" and the text "a=b". An
    // empty value is allowed at this point; an empty key is not.
    const size_t eq = argument.find('=');
    if (eq == std::string_view::npos || eq == 0) return Engine::Fail(prefix + "not KEY=VALUE");
    const std::string_view key = argument.substr(0, eq), text = argument.substr(eq + 1);
    // Pointing into the table is sound because KnownSettings returns a static vector that is not
    // changed after it is built.
    const KnownSetting* setting = nullptr;
    for (const auto& s : KnownSettings())
        if (s.key == key) setting = &s;
    if (!setting)
        return Engine::Fail(prefix + "unknown setting '" + std::string(key) + "' (keys are case-sensitive; known: " +
                            KnownKeys() + ")");

    Kelo::ConfigValue value;
    value.valueType = setting->kind;
    switch (setting->kind) {
        case ConfigKind::Text:
            value.strValue = std::string(text);
            break;
        case ConfigKind::Boolean:
            if (text == "true") value.bValue = true;
            else if (text != "false") return Engine::Fail(prefix + std::string(key) + " is a boolean: true or false");
            break;
        case ConfigKind::Integer: {
            int64_t number = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            // from_chars stops at the first character it cannot use, so the end pointer must reach
            // the end of the text: "12x" parses as 12 but is refused. Leading blanks and a leading
            // '+' are refused too, while '-' is accepted.
            const bool whole = ec == std::errc() && end == text.data() + text.size() && !text.empty();
            // A narrow setting must also fit 32 bits: "Language=2147483648" parses whole, yet is
            // one above the limit and fails.
            const bool fits = !setting->narrow || (number >= std::numeric_limits<int32_t>::min() &&
                                                   number <= std::numeric_limits<int32_t>::max());
            if (!whole || !fits)
                return Engine::Fail(prefix + std::string(key) + " is " + (setting->narrow ? "a 32-bit" : "a 64-bit") +
                                    " integer, written in decimal");
            value.lValue = number;
            break;
        }
        case ConfigKind::Table:
            return Engine::Fail(prefix + std::string(key) + " is a table and cannot be set from the command line");
        case ConfigKind::Double:
        case ConfigKind::None:
            return Engine::Fail(prefix + std::string(key) + " cannot be set from the command line");
    }
    return std::make_pair(std::string(key), std::move(value));
}

Engine::Result<std::vector<std::pair<std::string, Kelo::ConfigValue>>> ParseConfigOverrides(
    const std::vector<std::string>& arguments) {
    std::vector<std::pair<std::string, Kelo::ConfigValue>> out;
    for (const auto& argument : arguments) {
        auto parsed = ParseConfigOverride(argument);
        if (!parsed) return Engine::Fail(parsed.Error());
        // A key given twice: the later one wins, as on most command lines.
        std::erase_if(out, [&](const auto& entry) { return entry.first == parsed->first; });
        // The newest entry goes to the back, so A=1, B=2, A=3 yields B=2 then A=3, with each key
        // present once.
        out.push_back(std::move(*parsed));
    }
    return out;
}

}  // namespace KeloHost
