/*
 * Keeps a localisation key with its parameters and rebuilds the shown text from them, so a
 * language change needs no help from whoever set the label. Awake takes the authored text as the
 * first key and subscribes to language changes; Start subscribes to mirroring, and OnDestroy ends
 * both. Text is rebuilt in UpdateText, and styling follows as a separate step in Awake and
 * Handler. Calls made along the way may destroy the label, so a weak reference to it is tested
 * before the next step touches it.
 */
#include "ui/KeloRichTextUI.h"

#include <algorithm>
#include <exception>

#include "core/RuntimeRef.h"
#include "locale/Locale.h"
#include "platform/engine/Debug.h"

namespace Kelo {

using namespace Engine;

void KeloRichTextUI::Awake() {
    RichText::Awake();
    if (text().starts_with("@")) SetText("");  // an authoring placeholder
    Locale::Instance().AddListener(Delegate<void()>::Bind(this, &KeloRichTextUI::Handler));
    mContent = text();
    mParam.reset();
    Ref<Component> self(this);
    UpdateText();
    if (self) StyleHandle();
}

void KeloRichTextUI::Start() {
    RichText::Start();
    Ref<Component> self(this);
    Overturn::Instance().AddListener(*this);
    // Registering does not call the listener, so a label that starts while the interface is
    // already mirrored has to catch up here.
    if (self) OverturnHandler();
}

void KeloRichTextUI::OnDestroy() {
    manualAction = nullptr;
    if (Locale::HasInstance()) Locale::Instance().RemoveListener(Delegate<void()>::Bind(this, &KeloRichTextUI::Handler));
    Overturn::Instance().RemoveListener(*this);
    RichText::OnDestroy();
}

void KeloRichTextUI::SetLocaleText(std::optional<std::string> content) {
    mContent = std::move(content);
    mParam.reset();
    UpdateText();
}

void KeloRichTextUI::SetLocaleText(std::optional<std::string> content, std::vector<LocaleParamValue> param) {
    // Checked before either field changes, so a refused call keeps the old key and parameters
    // together.
    if (param.size() > kMaxParams) {
        Debug::LogError("[KeloRichTextUI] '" + gameObject().Name() + "': " + std::to_string(param.size()) +
                        " parameters refused (at most " + std::to_string(kMaxParams) + ")");
        return;
    }
    mContent = std::move(content);
    mParam = std::move(param);
    UpdateText();
}

void KeloRichTextUI::UpdateText() {
    // Without a key the current text is left alone, while an empty key clears it without a lookup.
    if (!mContent) return;
    if (mContent->empty()) {
        SetText("");
        return;
    }
    Locale& locale = Locale::Instance();
    std::string s = locale.GetText(*mContent);
    if (mParam && !mParam->empty()) {
        std::vector<std::string> args;
        std::string error;
        // The first parameter decides how the whole list is read. When it is a LocaleTextParam,
        // each entry says through needTranslate whether its content is a key, and an entry of
        // another kind is an error; otherwise the text of each entry is looked up as a key.
        const bool typed = std::holds_alternative<LocaleTextParam>(mParam->front());
        for (const auto& p : *mParam) {
            if (!typed) {
                args.push_back(locale.GetText(LocaleParamText(p)));
            } else if (auto* t = std::get_if<LocaleTextParam>(&p)) {
                args.push_back(t->needTranslate ? locale.GetText(t->content) : t->content);
            } else {
                error = "a parameter after a LocaleTextParam is of another kind";
                break;
            }
        }
        std::optional<std::string> formatted;
        if (error.empty()) formatted = FormatLocaleText(s, args, &error);
        if (formatted) {
            s = std::move(*formatted);
        } else {
            Debug::LogError("[KeloRichTextUI] '" + gameObject().Name() + "': format failed for \"" + *mContent +
                            "\" with \"" + s + "\" and " + std::to_string(mParam->size()) + " parameters: " + error);
        }
    }
    // The mesh is marked for rebuilding even when the text comes out the same.
    if (text() == s) SetVerticesDirty();
    else SetText(s);
}

void KeloRichTextUI::StyleHandle() {
    ILuaManager* lua = RuntimeRef::LuaManager();
    if (!lua) return;
    TextStyleCallback style = lua->TextStyleAction();
    if (!style) return;
    // A failing style handler is logged here, so Awake or the language change that led to it
    // carries on.
    try {
        style(this, languageStyle);
    } catch (const std::exception& e) {
        Debug::LogError("[KeloRichTextUI] The style handler failed: " + std::string(e.what()));
    }
}

void KeloRichTextUI::Handler() {
    Ref<Component> self(this);
    if (manualAction) {
        auto action = manualAction;  // the call may clear or replace it
        action();
        if (!self) return;
    }
    UpdateText();
    if (self) StyleHandle();
}

Vector2 KeloRichTextUI::GetTextSize(const std::string& targetText) {
    std::string old;
    // layout() measures the label's own text, so another text has to be set for the measurement
    // and the old one restored before returning.
    bool swap = !targetText.empty() && targetText != text();
    if (swap) {
        old = text();
        SetText(targetText);
    }
    Vector2 size(0, 0);
    const Render::TextLayoutResult& r = layout();
    if (!r.lines.empty()) {
        if (r.lines.size() == 1) {
            size.x = r.lines.front().width;
        } else if (RectTransform* rt = rectTransform()) {
            size.x = rt->rect().width;
        }
        float asc = r.lines.front().ascender, desc = r.lines.front().descender;
        for (const auto& l : r.lines) {
            asc = std::max(asc, l.ascender);
            desc = std::min(desc, l.descender);
        }
        // The extremes over all lines count for every line: three lines with a largest ascender of
        // 20 and a smallest descender of -5 give (20 + 5) * 3 = 75.
        size.y = (asc - desc) * float(r.lines.size());
    }
    if (swap) SetText(old);
    return size;
}

void KeloRichTextUI::OverturnHandler() {
    bool mirror = Overturn::Instance().IsMirror();
    // The label's own flag keeps a repeated call from flipping it back. Under a flipped root with
    // x scale -1, a label going from 1 to -1 has a product of 1 again, so its glyphs read
    // normally.
    if (isMirror == mirror) return;
    isMirror = mirror;
    Vector3 s = transform().localScale();
    s.x = -s.x;
    transform().SetLocalScale(s);
    SetAlignmentCode(MirrorAlignmentCode(alignmentCode()));
}

}  // namespace Kelo
