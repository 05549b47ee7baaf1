/*
 * Keeps the text of an entry field and routes queued keyboard input to the one field that has the
 * focus. Focus and queue are shared by all fields and live in function statics. ProcessKeyboard
 * drains the queue into Insert, Erase or DeactivateInputField; the edits go through SetText, which
 * cuts the text, updates the label and placeholder and then notifies. Handlers may destroy fields,
 * so focus is held as a Ref and read again for each entry.
 */
#include "platform/ui/InputField.h"

#include <variant>

#include "platform/engine/Debug.h"

namespace Engine {

namespace {
Ref<InputField>& Focused() {
    static Ref<InputField> f;
    return f;
}

using KeyboardEntry = std::variant<std::string, InputField::Key>;
std::deque<KeyboardEntry>& Queue() {
    static std::deque<KeyboardEntry> q;
    return q;
}
constexpr size_t kMaxQueued = 256;

template <class E, class... A>
void Notify(const E& event, const char* what, A... args) {
    event.InvokeEach([what](auto call) {
        // Caught around each single call, so a handler's exception is logged and does not reach
        // the code that changed the text.
        try { call(); } catch (const std::exception& e) {
            Debug::LogError(std::string("[UI] An input field's ") + what + " handler failed: " + e.what());
        }
    }, args...);
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
size_t SequenceLength(std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    // The lead byte's high bits give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
    // stray continuation byte matches nothing and gives 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
    return n;
}
}  // namespace

std::string CutUtf8(std::string_view text, int limit) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = SequenceLength(text.substr(i));
        // Only one byte is skipped, so reading resumes at the next valid character after a broken
        // sequence.
        if (n == 0) {
            ++i;
            continue;
        }
        if (limit > 0 && count >= limit) break;
        out.append(text.substr(i, n));
        ++count;
        i += n;
    }
    return out;
}

void InputField::SetTextWithoutNotify(std::string t) {
    _text = CutUtf8(t, _characterLimit);
    Show();
}

void InputField::SetText(std::string t) {
    std::string cut = CutUtf8(t, _characterLimit);
    // Compared after the cut: typing into a field already at its limit changes nothing and
    // notifies nobody.
    if (cut == _text) return;
    _text = std::move(cut);
    Show();
    Notify(onValueChanged, "value", _text);
}

void InputField::SetCharacterLimit(int n) {
    _characterLimit = n > 0 ? n : 0;
    // Runs the current text through the new limit; onValueChanged fires only if that shortened it.
    SetText(_text);
}

bool InputField::isFocused() const { return Focused().Get() == this; }

void InputField::ActivateInputField() {
    if (isFocused() || !IsInteractable()) return;
    Ref<InputField> self(this);
    if (InputField* previous = Focused().Get()) previous->DeactivateInputField();
    // The previous field's end-edit handler may have destroyed this field, so it takes the focus
    // only if it still exists.
    if (self) Focused() = self;
}

void InputField::DeactivateInputField() {
    if (!isFocused()) return;
    // Focus goes first, so a handler that ends the edit again returns at once instead of
    // recursing.
    Focused() = nullptr;
    Notify(onEndEdit, "end edit", _text);
}

void InputField::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) ActivateInputField();
}

void InputField::Show() {
    if (Text* label = _textComponent.Get()) label->SetText(_text);
    if (Graphic* p = _placeholder.Get()) p->gameObject().SetActive(_text.empty());
}

void InputField::Insert(std::string_view utf8) {
    if (readOnly) return;
    SetText(_text + std::string(utf8));
}

void InputField::Erase() {
    if (readOnly || _text.empty()) return;
    size_t end = _text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(_text[end]) & 0xC0) == 0x80) --end;  // a whole code point
    SetText(_text.substr(0, end));
}

void InputField::OnDisable() {
    // Drops the focus without onEndEdit: disabling a field is not a finished edit.
    if (isFocused()) Focused() = nullptr;
    Selectable::OnDisable();
}

void InputField::OnDestroy() {
    if (isFocused()) Focused() = nullptr;
    Selectable::OnDestroy();
}

void InputField::CopyAuthoredFields(const Component& source) {
    Selectable::CopyAuthoredFields(source);
    if (auto* f = dynamic_cast<const InputField*>(&source)) {
        _text = f->_text;
        _characterLimit = f->_characterLimit;
        readOnly = f->readOnly;
    }
}

InputField* InputField::focused() { return Focused().Get(); }

void InputField::QueueText(std::string_view utf8) {
    // Entries beyond the cap are dropped, and one call adds at most 256 bytes; a character split
    // there is discarded by CutUtf8 on insertion.
    if (Queue().size() < kMaxQueued && !utf8.empty()) Queue().emplace_back(std::string(utf8.substr(0, 256)));
}

void InputField::QueueKey(Key key) {
    if (Queue().size() < kMaxQueued) Queue().emplace_back(key);
}

void InputField::ProcessKeyboard() {
    auto entries = std::move(Queue());
    // A moved-from deque has no guaranteed content, so it is emptied explicitly. Input queued by a
    // handler waits for the next call.
    Queue().clear();
    for (auto& e : entries) {
        // Looked up for every entry: a handler may destroy the field or focus another.
        InputField* f = Focused().Get();
        // Input without a focused field is discarded, such as text that follows Return in the same
        // batch.
        if (!f) continue;
        if (auto* text = std::get_if<std::string>(&e)) {
            f->Insert(*text);
        } else {
            switch (std::get<Key>(e)) {
                case Key::Backspace: f->Erase(); break;
                case Key::Return:
                case Key::Escape: f->DeactivateInputField(); break;
            }
        }
    }
}

void InputField::ClearKeyboard() {
    Queue().clear();
    Focused() = nullptr;
}

}  // namespace Engine
