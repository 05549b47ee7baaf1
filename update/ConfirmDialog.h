#pragma once
// The launcher's confirmation dialog: a component of the object template "Launcher/ConfirmDialog"
// in the content, with a title, a text and either OK and Cancel or a single OK. The template names
// its labels and buttons by their paths below the dialog's object ("titleText": "Panel/Title").
#include <cstdint>
#include <string>

#include "platform/engine/Delegate.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"

namespace Kelo {

class ConfirmDialog final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Kelo.ConfirmDialog";
    static constexpr std::string_view kTemplatePath = "Launcher/ConfirmDialog.prefab";
    std::string_view TypeName() const override { return kFullName; }
    using Action = Engine::Delegate<void(bool)>;

    // Loads the template, places the copy under "Canvas" over the whole parent and opens it;
    // none (logged) when the template cannot be loaded.
    static ConfirmDialog* Show(const std::string& text, int32_t language, Action action, bool isOkOnly);
    // Told of every dialog that opens (a headless run answers it by a click).
    static inline Engine::Event<ConfirmDialog*> Opened;
    static void RegisterType();

    void Open(const std::string& text, int32_t language, Action action, bool isOkOnly);
    void Close();
    void OnDestroy() override;
    void CopyAuthoredFields(const Component& source) override;

    Engine::Ref<Engine::Text> titleText, contentText;
    Engine::Ref<Engine::Button> btnOk, btnCancel, btnOkOnly;
    bool isOkOnly() const { return _isOkOnly; }
    // The button a player answering `ok` presses.
    Engine::Ref<Engine::Button> ButtonFor(bool ok) const { return ok ? (_isOkOnly ? btnOkOnly : btnOk) : btnCancel; }

    // Authored paths below the dialog's object.
    std::string titlePath, contentPath, okPath, cancelPath, okOnlyPath;

private:
    void Resolve();
    void Answer(bool ok);
    Action action;
    bool _isOkOnly = false;
    bool _answered = false;
};

}  // namespace Kelo
