/*
 * Turns a stored text key or asset path into what a label, picture or child object shows, and does
 * so again each time Locale calls a Handler. For text, mContent goes through Locale's GetText and,
 * when mParam has entries, through ArgumentTexts and FormatLocaleText before it reaches the label.
 * Pictures go from mPath through LoadAsset to a sprite or texture, while the object swap loads a
 * template asynchronously and replaces the first child. What the components keep is the key or
 * path, not the translated result, so each refresh starts again from the source.
 */
#include "locale/LocaleComponents.h"

#include <fmt/args.h>
#include <fmt/format.h>
#include <rapidjson/document.h>

#include <mutex>

#include "core/RuntimeRef.h"
#include "locale/Locale.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Kelo {

using Engine::Debug;
using Engine::Ref;

namespace {

// Erases each occurrence of `from`. It must not be empty: find would match the same position
// forever.
void ReplaceAll(std::string& text, std::string_view from) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.erase(at, from.size());
}

std::string Translated(const LocaleTextParam& p) {
    return p.needTranslate ? Locale::Instance().GetText(p.content) : p.content;
}

// Null without a resource manager or a path, so callers treat both like a failed load.
Ref<Engine::Object> LoadAsset(const std::string& path) {
    IResourceManager* resources = RuntimeRef::ResourceManager();
    if (!resources || path.empty()) return nullptr;
    return resources->LoadObject(path);
}

}  // namespace

// A LocaleTextParam gives its raw content here, whatever its needTranslate says; translation is
// left to ValueArguments. An unset value becomes an empty text.
std::string LocaleParamText(const LocaleParamValue& value) {
    struct Visit {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return fmt::format("{}", d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const LocaleTextParam& p) const { return p.content; }
    };
    return std::visit(Visit{}, value);
}

std::optional<std::string> FormatLocaleText(const std::string& format, const std::vector<std::string>& args,
                                            std::string* error) {
    // The arguments are all strings, so a numeric specifier such as {0:d} in a translation fails
    // like a missing argument. "{0}/{1}" with "3" and "10" gives "3/10"; with "3" alone it throws
    // and ends as none. Surplus arguments are ignored.
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const auto& a : args) store.push_back(a);
    try {
        return fmt::vformat(format, store);
    } catch (const fmt::format_error& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

// ---- text components ----

template <class Label, class Param>
bool TextLocaleBase<Label, Param>::TakeLabel() {
    if (!mText) {
        if (auto* label = gameObject().template GetComponent<Label>()) {
            mText = Ref<Label>(label);
            if (label->text().starts_with("@")) label->SetText("");
        }
    }
    return static_cast<bool>(mText);
}

template <class Label, class Param>
void TextLocaleBase<Label, Param>::Awake() {
    // The label's own text serves as the key, so an "@" placeholder has to be cleared before
    // mContent is read below. With it cleared mContent is empty and UpdateText leaves the label
    // alone until SetText supplies a key.
    if (!mText) TakeLabel();
    else if (mText->text().starts_with("@")) mText->SetText("");
    Locale::Instance().AddListener(Action::Bind(this, &TextLocaleBase::Handler));
    mContent = mText ? mText->text() : std::string();
    mParam.reset();
    UpdateText();
}

template <class Label, class Param>
void TextLocaleBase<Label, Param>::OnDestroy() {
    manualAction = nullptr;
    // Removal builds the delegate afresh, so it must name the same object and method as the one
    // added in Awake. HasInstance keeps teardown from calling on a service that no longer exists.
    if (Locale::HasInstance()) Locale::Instance().RemoveListener(Action::Bind(this, &TextLocaleBase::Handler));
}

template <class Label, class Param>
void TextLocaleBase<Label, Param>::UpdateText() {
    if (mContent.empty() || !mText) return;
    std::string format = Locale::Instance().GetText(mContent);
    // Without arguments the translation is shown unformatted, so braces in it stay as written. The
    // empty check also protects ValueArguments, which reads the first element.
    if (mParam && !mParam->empty()) {
        std::string error;
        auto text = FormatLocaleText(format, ArgumentTexts(), &error);
        if (!text) {
            // One bad translation fails its own label, never the language switch around it.
            Debug::LogError("[" + std::string(LogName()) + "] Format failed for \"" + mContent + "\" with \"" + format +
                            "\" and " + std::to_string(mParam->size()) + " arguments: " + error);
            // The label keeps the text it had before.
            return;
        }
        mText->SetText(std::move(*text));
        return;
    }
    mText->SetText(std::move(format));
}

template <class Label, class Param>
void TextLocaleBase<Label, Param>::Handler() {
    Ref<Engine::Component> self(this);
    // Runs before the refresh, so a new mContent or mParam set by the action is what UpdateText
    // shows.
    if (manualAction) {
        Action action = manualAction;  // the call may clear or replace it
        action();
        if (!self) return;
    }
    UpdateText();
}

// The template bodies live in this file, so each label and parameter pair used by a component
// needs its instantiation here, or linking fails.
template class TextLocaleBase<Engine::Text, LocaleParamValue>;
template class TextLocaleBase<Engine::RichText, LocaleParamValue>;
template class TextLocaleBase<Engine::RichText, LocaleTextParam>;

namespace {
// When the first argument is a LocaleTextParam every argument is taken as one; otherwise each is
// turned into text and always translated.
std::vector<std::string> ValueArguments(const std::vector<LocaleParamValue>& params) {
    std::vector<std::string> out;
    // `params` must not be empty. LocaleTextParam("item", true) followed by 5 gives
    // GetText("item") and a plain "5"; the string "item" followed by 5 sends both "item" and "5"
    // through GetText.
    const bool typed = std::holds_alternative<LocaleTextParam>(params.front());
    for (const auto& p : params) {
        if (typed) {
            if (auto* t = std::get_if<LocaleTextParam>(&p)) out.push_back(Translated(*t));
            else out.push_back(LocaleParamText(p));
        } else {
            out.push_back(Locale::Instance().GetText(LocaleParamText(p)));
        }
    }
    return out;
}

// A getter with a side effect: the first call that finds a label adopts it, replaces mContent with
// its text, drops mParam and refreshes. Later calls just return the stored label.
template <class C>
auto* TakeMText(C& c) {
    if (!c.mText) {
        // The label type is read off mText itself, so one body serves both Text and RichText.
        if (auto* label = c.gameObject().template GetComponent<std::remove_reference_t<decltype(*c.mText)>>()) {
            c.mText = label;
            if (label->text().starts_with("@")) label->SetText("");
            Ref<Engine::Component> self(&c);
            c.mContent = label->text();
            c.mParam.reset();
            c.UpdateText();
            // The cast gives this null the same pointer type as the last return; auto* cannot be
            // deduced from two different types.
            if (!self) return static_cast<decltype(c.mText.Get())>(nullptr);
        }
    }
    return c.mText.Get();
}
}  // namespace

// Dereferencing mParam relies on UpdateText, which asks for the texts only when it is set and not
// empty.
std::vector<std::string> TextLocale::ArgumentTexts() const { return ValueArguments(*mParam); }
std::vector<std::string> RichTextLocale::ArgumentTexts() const { return ValueArguments(*mParam); }
std::vector<std::string> TextMeshLocale::ArgumentTexts() const {
    std::vector<std::string> out;
    for (const auto& p : *mParam) out.push_back(Translated(p));
    return out;
}

Engine::Text* TextLocale::_mText() { return TakeMText(*this); }
Engine::RichText* RichTextLocale::_mText() { return TakeMText(*this); }

// ---- pictures ----

void ImageLocale::Handler() {
    if (!mImage) return;
    if (mPath.empty()) return;
    Locale& locale = Locale::Instance();
    const bool original = locale.language() == 1;
    // Language 1 uses mPath as it stands; any other goes through GetImagePath.
    const std::string path = original ? mPath : locale.GetImagePath(mPath);
    Ref<Engine::Object> loaded = LoadAsset(path);
    // The load may run anything (a scene object's Awake): check again.
    if (!mImage) return;
    Ref<Engine::Sprite> sprite = Engine::RefCast<Engine::Sprite>(loaded);
    std::unique_ptr<Engine::Sprite> own;
    // The asset may be a sprite or a bare texture. A texture is wrapped in a sprite held by `own`
    // until the image has switched over.
    if (!sprite)
        if (auto texture = Engine::RefCast<Engine::Texture2D>(loaded)) {
            own = Engine::Sprite::OfTexture(texture->Name(), *texture);
            sprite = own.get();
        }
    if (!sprite && !original) return;  // the localised picture is missing: keep the old one
    // Under language 1 a failed load reaches this line with a null sprite and clears the image.
    mImage->SetSprite(sprite);
    // Only now may the previous own sprite be freed, as the image was still showing it until
    // SetSprite. When the asset was a sprite itself, `own` is null and this just releases the old
    // one.
    _ownSprite = std::move(own);
}

void ImageLocale::Awake() {
    if (!mImage) mImage = gameObject().GetComponent<Engine::Image>();
    Locale::Instance().AddListener(Engine::Delegate<void()>::Bind(this, &ImageLocale::Handler));
    Handler();
}

void ImageLocale::OnDestroy() {
    // The image lets go of the sprite before _ownSprite frees it.
    if (mImage) mImage->SetSprite(nullptr);
    _ownSprite.reset();
    if (Locale::HasInstance()) Locale::Instance().RemoveListener(Engine::Delegate<void()>::Bind(this, &ImageLocale::Handler));
}

void RawImageLocale::Handler() {
    if (!mRawImage || mPath.empty()) return;
    Locale& locale = Locale::Instance();
    const std::string path = locale.language() == 1 ? mPath : locale.GetImagePath(mPath);
    Ref<Engine::Object> loaded = LoadAsset(path);
    if (!mRawImage) return;
    Ref<Engine::Texture2D> texture = Engine::RefCast<Engine::Texture2D>(loaded);
    // The reverse of ImageLocale: a texture is wanted, so a sprite asset supplies the one it is
    // cut from.
    if (!texture)
        if (auto sprite = Engine::RefCast<Engine::Sprite>(loaded)) texture = sprite->Texture();
    // A failed load clears the picture in every language, where ImageLocale keeps the old one
    // outside language 1.
    mRawImage->SetTexture(texture);
}

void RawImageLocale::Awake() {
    if (!mRawImage) mRawImage = gameObject().GetComponent<Engine::RawImage>();
    Locale::Instance().AddListener(Engine::Delegate<void()>::Bind(this, &RawImageLocale::Handler));
    Handler();
}

void RawImageLocale::OnDestroy() {
    if (mRawImage) mRawImage->SetTexture(nullptr);
    if (Locale::HasInstance())
        Locale::Instance().RemoveListener(Engine::Delegate<void()>::Bind(this, &RawImageLocale::Handler));
}

// ---- object swap ----

void GameObjectLocale::Handler() {
    Engine::Transform& own = transform();
    // The child to replace is chosen when the load is requested, not when it completes. It may be
    // null or gone by then, which the callback checks.
    Ref<Engine::GameObject> child = own.childCount() > 0 ? &own.GetChild(0).gameObject() : nullptr;
    // Nothing to load without a path, in any language.
    if (mPath.empty()) return;
    IResourceManager* resources = RuntimeRef::ResourceManager();
    if (!resources) return;
    // The load can finish after this component is destroyed, so the callback holds a Ref and not a
    // bare `this`.
    Ref<GameObjectLocale> self(this);
    resources->LoadAsync(mPath, AssetCallback([self, child](Ref<Engine::Object> loaded) {
        auto tmpl = Engine::RefCast<Engine::GameObjectTemplate>(loaded);
        if (!self || !tmpl) return;
        if (self->preAction) {
            Action action = self->preAction;
            action();
            // preAction may have destroyed the component or the template.
            if (!self || !tmpl) return;
        }
        Engine::Vector3 position{0, 0, 0};
        if (child) {
            // Read before the destruction below, since the new instance takes over this position.
            // Without a child it starts at 0, 0, 0.
            position = child->transform().localPosition();
            Engine::DestroyImmediate(child.Get());
        }
        // Destroying the child can run its components' OnDestroy, so both are checked once more.
        if (!self || !tmpl) return;
        Ref<Engine::GameObject> made = &Engine::InstantiateTemplate(*tmpl, {}, &self->gameObject());
        // the instance's own components ran their Awake: check again
        if (made) {
            // Only the local position is carried over from the old child, not its rotation or
            // scale.
            made->transform().SetLocalPosition(position);
            std::string name = made->Name();
            // "Door(Clone)" becomes "Door", so lookups by name find the instance under its
            // template's name.
            ReplaceAll(name, "(Clone)");
            made->SetName(std::move(name));
        }
        // Depends on the component alone: afterAction runs even if the new instance is already
        // gone.
        if (self && self->afterAction) {
            Action action = self->afterAction;
            action();
        }
    }), false);
}

void GameObjectLocale::Awake() {
    Locale::Instance().AddListener(Engine::Delegate<void()>::Bind(this, &GameObjectLocale::Handler));
    Handler();
}

void GameObjectLocale::OnDestroy() {
    preAction = nullptr;
    afterAction = nullptr;
    if (Locale::HasInstance())
        Locale::Instance().RemoveListener(Engine::Delegate<void()>::Bind(this, &GameObjectLocale::Handler));
}

}  // namespace Kelo

namespace Kelo {

namespace {
// Reads the authored "mPath" into a component. Absent fields or an absent mPath count as success
// and leave the path unchanged; a value that is not a string fails with a reason in `error`.
template <class C>
bool ReadPath(Engine::Component& c, const Engine::JsonValue& fields, std::string& error) {
    auto* target = dynamic_cast<C*>(&c);
    if (!target) {
        error = "locale component: not a " + std::string(c.TypeName());
        return false;
    }
    if (!fields.IsObject()) return true;
    auto it = fields.FindMember("mPath");
    if (it == fields.MemberEnd()) return true;
    if (!it->value.IsString()) {
        error = std::string(target->TypeName()) + ".mPath must be a text";
        return false;
    }
    // Assigned by length, so a text with an embedded null character is not cut short.
    target->mPath.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}
}  // namespace

void RegisterLocaleComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each name repeats the class's TypeName() and has to stay equal to it. The text
        // components have no field reader, since Awake takes their key from the label.
        Engine::ComponentRegistry::Register<TextLocale>("Kelo.TextLocale");
        Engine::ComponentRegistry::Register<RichTextLocale>("Kelo.RichTextLocale");
        Engine::ComponentRegistry::Register<TextMeshLocale>("Kelo.TextMeshLocale");
        Engine::ComponentRegistry::Register<ImageLocale>("Kelo.ImageLocale", ReadPath<ImageLocale>);
        Engine::ComponentRegistry::Register<RawImageLocale>("Kelo.RawImageLocale", ReadPath<RawImageLocale>);
        Engine::ComponentRegistry::Register<GameObjectLocale>("Kelo.GameObjectLocale", ReadPath<GameObjectLocale>);
    });
}

}  // namespace Kelo
