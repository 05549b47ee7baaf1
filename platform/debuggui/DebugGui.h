#pragma once
// The immediate-mode GUI of the debug panels. Panels add a draw function; once the GUI is open,
// each frame's render stage runs them and keeps the triangles they made, which the renderer draws
// over the canvas. The pointer comes from the engine's pointer input, keys and text from whoever
// has a keyboard (a window). Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/render/DrawList.h"

namespace Engine::DebugGui {

enum class Key { Tab, Left, Right, Up, Down, Home, End, Delete, Backspace, Enter, Escape };

class Gui {
public:
    using PanelId = uint64_t;

    // Opens the GUI with the first readable of `latinFonts` (else the built-in font) for Latin
    // text, merged with the glyphs its texts need beyond it from the first readable of
    // `cjkFonts`. Idempotent.
    static void Open(const std::vector<std::string>& latinFonts, const std::vector<std::string>& cjkFonts);
    static void Close();
    static bool IsOpen();

    static PanelId AddPanel(std::function<void()> draw);
    static void RemovePanel(PanelId id);

    // The glyphs of `utf8` are in the font from the next frame on (the atlas grows as texts need).
    static void RequireGlyphs(std::string_view utf8);

    // Pointer in screen pixels, origin top-left; a press and release fed in one frame still
    // reach the GUI as a click (one state change per frame).
    static void Pointer(const glm::vec2& position, bool down);
    static void KeyEvent(Key key, bool down);
    static void TextInput(std::string_view utf8);
    // The GUI wants the pointer (it is over a panel): the canvas should not take it.
    static bool WantsPointer();
    // A text field of the GUI has the keyboard: typed text and keys go to the GUI.
    static bool WantsKeyboard();
    // A panel drawn in the last frame covers this point (screen pixels, origin top-left); the
    // engine's pointer input asks this, so the canvas under a panel gets no press.
    static bool CoversPoint(const glm::vec2& topLeft);

    // Runs one GUI frame now (the render stage does this while open); tests call it directly.
    static void RunFrame(float width, float height, float deltaSeconds);
    static const Render::DrawList& LastDrawList();
};

// Widgets, between a panel's Begin and End. Labels are UTF-8; "##id" hides an id part.
bool Begin(const char* title, const glm::vec2& position, const glm::vec2& size, bool* open = nullptr);
void End();
bool Button(const std::string& label);
// Edits `value` in place; true when Enter was pressed in the field.
bool InputText(const std::string& label, std::string& value);
void Text(const std::string& text);
void TextColored(float r, float g, float b, const std::string& text);
void SameLine();
void Separator();
bool TreeNode(const std::string& id, const std::string& label, bool defaultOpen);
void TreePop();
// The widget drawn last was clicked this frame.
bool ItemClicked();
void TreeLeaf(const std::string& id, const std::string& label);
void PushId(int id);
void PopId();
bool CollapsingHeader(const std::string& label, bool defaultOpen);
void BeginChild(const char* id, float height);
void EndChild();

}  // namespace Engine::DebugGui
