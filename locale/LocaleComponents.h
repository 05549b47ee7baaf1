#pragma once
// Components that make one display element follow the locale service's language: three for text
// labels, two for pictures and one that swaps a child object. Each registers its Handler when
// created, refreshes at once and after every language change, and unregisters when destroyed.
// Any callback they make (manual, pre and after actions) may destroy anything, the component
// included; they re-check their own Ref after each.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/assets/Sprite.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/Component.h"
#include "platform/engine/Delegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"

namespace Kelo {

struct LocaleTextParam {
    std::string content;
    bool needTranslate = false;
    LocaleTextParam() = default;
    explicit LocaleTextParam(std::string c, bool translate = false) : content(std::move(c)), needTranslate(translate) {}
};

// One format argument of TextLocale and RichTextLocale: a value of any simple kind, or a
// LocaleTextParam.
using LocaleParamValue = std::variant<std::monostate, bool, int64_t, double, std::string, LocaleTextParam>;
std::string LocaleParamText(const LocaleParamValue& value);

// `format` with {0}, {1} ... replaced by `args`. A format that names more arguments than there
// are (or is malformed) fails: none, with the reason in `error`.
std::optional<std::string> FormatLocaleText(const std::string& format, const std::vector<std::string>& args,
                                            std::string* error);

// The three text components share one refresh; `Param` is the kind of their format arguments.
template <class Label, class Param>
class TextLocaleBase : public Engine::Component {
public:
    using Action = Engine::Delegate<void()>;

    Action manualAction;
    Engine::Ref<Label> mText;
    std::string mContent;
    std::optional<std::vector<Param>> mParam;

    void SetComponent(Label* label) { mText = Engine::Ref<Label>(label); }
    void SetText(std::string content) {
        mContent = std::move(content);
        mParam.reset();
        UpdateText();
    }
    void SetText(std::string content, std::vector<Param> param) {
        mContent = std::move(content);
        mParam = std::move(param);
        UpdateText();
    }
    void UpdateText();
    void Handler();

    // The creation and destruction steps, also reachable from scripts.
    void Awake() override;
    void OnDestroy() override;

protected:
    // The arguments as texts, each translated or not.
    virtual std::vector<std::string> ArgumentTexts() const = 0;
    virtual std::string_view LogName() const = 0;
    // Takes the label of this object when none is set, clearing an "@" text; false without one.
    bool TakeLabel();
};

class TextLocale : public TextLocaleBase<Engine::Text, LocaleParamValue> {
public:
    std::string_view TypeName() const override { return "Kelo.TextLocale"; }
    // get: takes the label of this object when none is set, then refreshes from its text.
    Engine::Text* _mText();
    void Set_mText(Engine::Text* label) { mText = Engine::Ref<Engine::Text>(label); }

protected:
    std::vector<std::string> ArgumentTexts() const override;
    std::string_view LogName() const override { return "TextLocale"; }
};

class RichTextLocale : public TextLocaleBase<Engine::RichText, LocaleParamValue> {
public:
    std::string_view TypeName() const override { return "Kelo.RichTextLocale"; }
    Engine::RichText* _mText();
    void Set_mText(Engine::RichText* label) { mText = Engine::Ref<Engine::RichText>(label); }

protected:
    std::vector<std::string> ArgumentTexts() const override;
    std::string_view LogName() const override { return "RichTextLocale"; }
};

// The scene's rich-text label is the canvas's rich-text label here as well.
class TextMeshLocale : public TextLocaleBase<Engine::RichText, LocaleTextParam> {
public:
    std::string_view TypeName() const override { return "Kelo.TextMeshLocale"; }

protected:
    std::vector<std::string> ArgumentTexts() const override;
    std::string_view LogName() const override { return "TextMeshLocale"; }
};

class ImageLocale : public Engine::Component {
public:
    std::string_view TypeName() const override { return "Kelo.ImageLocale"; }
    Engine::Ref<Engine::Image> mImage;
    std::string mPath;

    void SetComponent(Engine::Image* image) { mImage = Engine::Ref<Engine::Image>(image); }
    Engine::Image* GetImage() const { return mImage.Get(); }
    void SetSprite(std::string path) {
        mPath = std::move(path);
        Handler();
    }
    void SetSpritePath(std::string path) { mPath = std::move(path); }
    const std::string& GetSpritePath() const { return mPath; }
    void ResetPath() {}
    void Handler();
    void Awake() override;
    void OnDestroy() override;

private:
    // A picture loaded as a plain texture is shown whole through a sprite of our own.
    std::unique_ptr<Engine::Sprite> _ownSprite;
};

class RawImageLocale : public Engine::Component {
public:
    std::string_view TypeName() const override { return "Kelo.RawImageLocale"; }
    Engine::Ref<Engine::RawImage> mRawImage;
    std::string mPath;

    void SetComponent(Engine::RawImage* image) { mRawImage = Engine::Ref<Engine::RawImage>(image); }
    void SetTexture(std::string path) {
        mPath = std::move(path);
        Handler();
    }
    void SetTexturePath(std::string path) { mPath = std::move(path); }
    const std::string& GetTexturePath() const { return mPath; }
    void Handler();
    void Awake() override;
    void OnDestroy() override;
};

class GameObjectLocale : public Engine::Component {
public:
    using Action = Engine::Delegate<void()>;
    std::string_view TypeName() const override { return "Kelo.GameObjectLocale"; }
    Action preAction;
    Action afterAction;
    std::string mPath;

    void SetComponent(Engine::GameObject*) {}
    void Handler();
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace Kelo

namespace Kelo {
// The component kinds by type name, with the authored fields templates give them ("mPath").
void RegisterLocaleComponents();
}  // namespace Kelo
