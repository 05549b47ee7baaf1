#pragma once
// The canvas rich-text label whose text is a localisation key: it shows the key's text in the
// current language (formatted with parameters), translates itself again on a language change,
// lets the scripts restyle it, and follows interface mirroring.
#include <optional>
#include <string>
#include <vector>

#include "locale/LocaleComponents.h"
#include "platform/engine/Delegate.h"
#include "platform/ui/RichText.h"
#include "ui/Overturn.h"

namespace Kelo {

class KeloRichTextUI final : public Engine::RichText, public IOverturn {
public:
    static constexpr size_t kMaxParams = 64;
    std::string_view TypeName() const override { return "Kelo.KeloRichTextUI"; }

    std::optional<std::string> mContent;  // none: not managed
    std::optional<std::vector<LocaleParamValue>> mParam;
    std::string languageStyle;
    Engine::Delegate<void()> manualAction;
    bool isMirror = false;

    KeloRichTextUI* mText() { return this; }
    void SetLocaleText(std::optional<std::string> content);
    // More than kMaxParams parameters are refused (logged, the label unchanged).
    void SetLocaleText(std::optional<std::string> content, std::vector<LocaleParamValue> param);
    // Shows the key's text; a translation that cannot be formatted with the parameters fails this
    // label alone: one error line, the unformatted text shown.
    void UpdateText();
    void StyleHandle();
    // The language-change listener: manualAction, then UpdateText, then StyleHandle.
    void Handler();
    // Laid-out size of `targetText` (the current text when empty or equal): one line's advance,
    // or the available width when it wraps; height (largest ascender - smallest descender) x
    // lines. The shown text is put back.
    Engine::Vector2 GetTextSize(const std::string& targetText = {});

    Engine::Component& overturnComponent() override { return *this; }
    void OverturnHandler() override;

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
};

}  // namespace Kelo
