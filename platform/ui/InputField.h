#pragma once
// A one-line text entry: a click focuses it, typed text and editing keys go to the focused
// field, Return ends the edit. It shows its text through a label (textComponent) and a
// placeholder graphic while empty. Keyboard input is queued by the host like pointer input and
// delivered in the player loop's input stage; a handler may destroy the field.
#include <deque>
#include <string>
#include <string_view>

#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"

namespace Engine {

class InputField final : public Selectable, public IPointerClickHandler {
public:
    enum class Key { Backspace, Return, Escape };
    std::string_view TypeName() const override { return "Engine.UI.InputField"; }

    const std::string& text() const { return _text; }
    // Cut to characterLimit characters; notifies onValueChanged when it changes.
    void SetText(std::string t);
    void SetTextWithoutNotify(std::string t);
    // Characters (code points), 0 for no limit.
    int characterLimit() const { return _characterLimit; }
    void SetCharacterLimit(int n);
    bool readOnly = false;
    Ref<Text> textComponent() const { return _textComponent; }
    void SetTextComponent(Ref<Text> t) { _textComponent = std::move(t); Show(); }
    Ref<Graphic> placeholder() const { return _placeholder; }
    void SetPlaceholder(Ref<Graphic> g) { _placeholder = std::move(g); Show(); }

    bool isFocused() const;
    void ActivateInputField();
    // Ends the edit: onEndEdit runs with the text.
    void DeactivateInputField();
    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;

    void OnPointerClick(PointerEventData&) override;
    void CopyAuthoredFields(const Component& source) override;

    // The host's keyboard: UTF-8 text (invalid bytes are dropped) and editing keys for the
    // focused field, queued until the input stage (at most 256 entries a frame are kept).
    static void QueueText(std::string_view utf8);
    static void QueueKey(Key key);
    static void ProcessKeyboard();
    static void ClearKeyboard();
    static InputField* focused();

protected:
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Show();
    void Insert(std::string_view utf8);
    void Erase();
    std::string _text;
    int _characterLimit = 0;
    Ref<Text> _textComponent;
    Ref<Graphic> _placeholder;
};

// Code points of valid UTF-8 in `text`, at most `limit` of them (0: all); the rest is dropped.
std::string CutUtf8(std::string_view text, int limit);

}  // namespace Engine
