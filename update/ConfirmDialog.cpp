/*
 * Builds the confirmation dialog from its template and turns the player's first click into one
 * call of the caller's action. Show loads and places a copy, then Open resolves the authored paths
 * to labels and buttons, fills in the translated texts and hooks the clicks. A click reaches
 * Answer, which closes the dialog and only then calls the action.
 */
#include "update/ConfirmDialog.h"

#include "core/RuntimeRef.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "update/LanguageInfo.h"

#include <rapidjson/document.h>

namespace Kelo {

using Engine::Debug;

namespace {
constexpr std::string_view kClone = "(Clone)";

// A missing field succeeds and leaves `out` as it was; only a value that is not a string fails,
// with the reason in `error`.
bool ReadPath(const Engine::JsonValue& fields, const char* name, std::string& out, std::string& error) {
    auto it = fields.FindMember(name);
    if (it == fields.MemberEnd()) return true;
    if (!it->value.IsString()) {
        error = std::string("field '") + name + "' must be the path of an object below the dialog";
        return false;
    }
    out = it->value.GetString();
    return true;
}
}  // namespace

void ConfirmDialog::RegisterType() {
    Engine::ComponentRegistry::Register<ConfirmDialog>(
        std::string(kFullName), [](Engine::Component& c, const Engine::JsonValue& f, std::string& error) {
            auto& d = static_cast<ConfirmDialog&>(c);
            // The chain stops at the first bad field, so `error` describes that one and the later
            // paths stay unread.
            return ReadPath(f, "titleText", d.titlePath, error) && ReadPath(f, "contentText", d.contentPath, error) &&
                   ReadPath(f, "btnOk", d.okPath, error) && ReadPath(f, "btnCancel", d.cancelPath, error) &&
                   ReadPath(f, "btnOkOnly", d.okOnlyPath, error);
        });
}

// Copies the paths but not the resolved references, so Resolve on the copy looks below the copy's
// own object and never picks up the source's buttons.
void ConfirmDialog::CopyAuthoredFields(const Component& source) {
    const auto& s = static_cast<const ConfirmDialog&>(source);
    titlePath = s.titlePath;
    contentPath = s.contentPath;
    okPath = s.okPath;
    cancelPath = s.cancelPath;
    okOnlyPath = s.okOnlyPath;
}

// Fills only the references that are still empty, so one set beforehand is kept. An empty path or
// a missing child leaves its reference null, which is why the code using them tests each one.
void ConfirmDialog::Resolve() {
    auto child = [this](const std::string& path) -> Engine::GameObject* {
        return path.empty() ? nullptr : gameObject().FindChild(path);
    };
    auto text = [&](const std::string& path, Engine::Ref<Engine::Text>& out) {
        if (!out)
            if (auto* go = child(path)) out = go->GetComponent<Engine::Text>();
    };
    auto button = [&](const std::string& path, Engine::Ref<Engine::Button>& out) {
        if (!out)
            if (auto* go = child(path)) out = go->GetComponent<Engine::Button>();
    };
    text(titlePath, titleText);
    text(contentPath, contentText);
    button(okPath, btnOk);
    button(cancelPath, btnCancel);
    button(okOnlyPath, btnOkOnly);
}

ConfirmDialog* ConfirmDialog::Show(const std::string& text, int32_t language, Action action, bool isOkOnly) {
    auto* rm = RuntimeRef::ResourceManager();
    Engine::Ref<Engine::GameObjectTemplate> source = rm ? rm->Load<Engine::GameObjectTemplate>(kTemplatePath) : nullptr;
    if (!source) {
        Debug::LogError("[ConfirmDialog] Cannot load the dialog template " + std::string(kTemplatePath));
        return nullptr;
    }
    Engine::GameObject* canvas = Engine::GameObject::Find("Canvas");
    Engine::GameObject& go = Engine::InstantiateTemplate(*source, {}, canvas);
    std::string name = go.Name();
    // Drops the suffix a copy may carry: "ConfirmDialog(Clone)" becomes "ConfirmDialog". The
    // length test comes first because the unsigned subtraction would wrap on a shorter name.
    if (name.size() >= kClone.size() && name.compare(name.size() - kClone.size(), kClone.size(), kClone) == 0)
        go.SetName(name.substr(0, name.size() - kClone.size()));
    if (canvas) {
        go.transform().SetLocalPosition({0, 0, 0});
        go.transform().SetLocalScale({1, 1, 1});
    }
    // Anchors in opposite corners with a zero size delta make the dialog take the size of its
    // parent, whatever that is.
    if (auto* rt = dynamic_cast<Engine::RectTransform*>(&go.transform())) {
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({1, 1});
        rt->SetPivot({0.5f, 0.5f});
        rt->SetSizeDelta({0, 0});
        rt->SetAnchoredPosition({0, 0});
    }
    auto* dialog = go.GetComponent<ConfirmDialog>();
    if (!dialog) {
        Debug::LogError("[ConfirmDialog] The template " + std::string(kTemplatePath) + " has no Kelo.ConfirmDialog");
        // The copy already exists at this point, so it has to be destroyed or it would stay on
        // screen with nothing to close it.
        Engine::Destroy(&go);
        return nullptr;
    }
    dialog->Open(text, language, std::move(action), isOkOnly);
    return dialog;
}

void ConfirmDialog::Open(const std::string& text, int32_t language, Action answer, bool okOnly) {
    Resolve();
    action = std::move(answer);
    _isOkOnly = okOnly;
    _answered = false;
    if (btnOk) btnOk->gameObject().SetActive(!okOnly);
    if (btnCancel) btnCancel->gameObject().SetActive(!okOnly);
    if (btnOkOnly) btnOkOnly->gameObject().SetActive(okOnly);
    auto label = [](const Engine::Ref<Engine::Button>& b, const std::string& t) {
        if (!b) return;
        if (auto* go = &b->gameObject())
            for (auto* l : go->GetComponentsInChildren<Engine::Text>(true)) l->SetText(t);
    };
    label(btnOk, LanguageInfo::GetContent(language, "确定"));
    label(btnOkOnly, LanguageInfo::GetContent(language, "确定"));
    label(btnCancel, LanguageInfo::GetContent(language, "取消"));
    if (titleText) titleText->SetText(LanguageInfo::GetContent(language, "更新"));
    if (contentText) contentText->SetText(LanguageInfo::GetContent(language, text));
    // The handlers hold a checked reference, not `this`, so a click delivered after the dialog is
    // gone does nothing.
    Engine::Ref<ConfirmDialog> self = this;
    auto hook = [self](bool ok) {
        return Engine::Delegate<void()>([self, ok] {
            if (self) self->Answer(ok);
        });
    };
    if (btnOk) btnOk->onClick.Add(hook(true));
    if (btnOkOnly) btnOkOnly->onClick.Add(hook(true));
    if (btnCancel) btnCancel->onClick.Add(hook(false));
    // Comes last so that a listener which clicks a button at once finds the action set and the
    // handlers in place.
    Opened.Invoke(this);
}

void ConfirmDialog::Answer(bool ok) {
    // The object may outlive Close for a while, so a second click can still arrive; only the first
    // one counts.
    if (_answered) return;
    _answered = true;
    // Copied before Close because OnDestroy empties `action`.
    Action answer = action;
    Close();
    // the answer may destroy anything, this dialog included (it is already on its way out)
    if (answer) answer(ok);
}

void ConfirmDialog::Close() { Engine::Destroy(&gameObject()); }

void ConfirmDialog::OnDestroy() {
    for (auto* b : {btnOk.Get(), btnCancel.Get(), btnOkOnly.Get()})
        if (b) b->onClick.Clear();
    action = nullptr;
}

}  // namespace Kelo
