#pragma once
// The launcher's built-in texts. The localisation content may itself be out of date while the
// update runs, so these few texts live in the host: keyed by the simplified Chinese text, with
// the traditional Chinese (language 2) and English (every other language) forms.
#include <cstdint>
#include <string>
#include <string_view>

namespace Kelo {

class LanguageInfo {
public:
    // Language 1: the key itself; 2: traditional Chinese; any other: English. A key missing from
    // the table comes back unchanged.
    static std::string GetContent(int32_t language, std::string_view key);
    // In the locale service's current language.
    static std::string GetContent(std::string_view key);
};

}  // namespace Kelo
