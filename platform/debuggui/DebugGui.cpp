/*
 * Runs debug panels through Dear ImGui and turns each frame's output into the renderer's own draw
 * list. Open creates the context and hooks into the render stage, the overlays and the pointer
 * input; Close undoes all of it. RunFrame rebuilds the font atlas if needed, applies one queued
 * pointer state, calls the panels and converts the result, which the overlay then appends to the
 * renderer's list. Everything shares one GuiState without a lock, so calls must come from one
 * thread. The widget functions at the end belong inside a panel's draw function, while an ImGui
 * frame is open.
 */
#include "platform/debuggui/DebugGui.h"

#include <imgui.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/FrameHooks.h"
#include "platform/engine/Time.h"
#include "platform/render/Overlay.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"

namespace Engine::DebugGui {

namespace {

// Used for the Latin and the CJK font alike, so merged glyphs match in size.
constexpr float kFontSize = 16.0f;

// A non-null `context` is what "open" means throughout. Close resets most fields but not
// nextPanel, so a panel id from before a Close never matches a later panel.
struct GuiState {
    ImGuiContext* context = nullptr;
    std::string latinFont;                 // empty: the built-in font
    std::string cjkFont;                   // empty: none
    std::set<ImWchar> glyphs;              // beyond the Latin ranges, what texts asked for
    // Set by Open and by RequireGlyphs when new characters turn up; cleared by BuildAtlas.
    bool atlasDirty = true;
    std::vector<uint8_t> fontPixels;
    // Points into fontPixels, and its own address serves as ImGui's texture id, so it must stay in
    // place while the context lives.
    Render::TextureView fontTexture;
    std::map<Gui::PanelId, std::function<void()>> panels;
    Gui::PanelId nextPanel = 1;
    std::deque<std::pair<glm::vec2, bool>> pointerStates;  // one applied per frame
    // Starts off screen, so nothing is hovered before the first pointer event.
    glm::vec2 pointer{-1, -1};
    bool pointerDown = false;
    Render::DrawList drawList;
    FrameHooks::Id renderHook = 0;
    Render::Overlays::Id overlay = 0;
    std::vector<std::pair<ImVec2, ImVec2>> windows, lastWindows;  // top-left and size: this frame's, the last whole frame's
};
GuiState& S() {
    static GuiState s;
    return s;
}

// Codepoints of UTF-8 text outside the Latin ranges the atlas always holds; invalid bytes skipped.
void CollectGlyphs(std::string_view s, std::set<ImWchar>& out, bool& grew) {
    // Example: E4 B8 AD starts with cp = 0x4, becomes 0x138 after B8 and 0x4E2D after AD.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else { ++i; continue; }
        // A sequence cut off by the end of the text ends the scan.
        if (i + n > s.size()) break;
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Steps on by one byte only, so a valid character right after a broken lead byte is still
        // found.
        if (!ok) { ++i; continue; }
        i += n;
        if (cp <= 0xFF || cp > 0xFFFF) continue;  // Latin is always there; ImWchar is 16 bits
        // `grew` is only ever raised here; the caller starts it at false.
        if (out.insert(static_cast<ImWchar>(cp)).second) grew = true;
    }
}

// Starts over from the full glyph set each time. It needs a current context and must run before
// NewFrame, as ImGui locks the atlas during a frame.
void BuildAtlas() {
    auto& s = S();
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig latin;
    latin.OversampleH = 1;
    latin.OversampleV = 1;
    ImFont* font = nullptr;
    if (!s.latinFont.empty())
        font = io.Fonts->AddFontFromFileTTF(s.latinFont.c_str(), kFontSize, &latin, io.Fonts->GetGlyphRangesDefault());
    // Covers both no Latin file and a load that gave no font. Some font must exist before the CJK
    // merge below.
    if (!font) io.Fonts->AddFontDefault();
    static ImVector<ImWchar> ranges;  // read by the atlas until its next build
    ranges.clear();
    // Only the characters that texts asked for are packed, which keeps the atlas small.
    if (!s.cjkFont.empty() && !s.glyphs.empty()) {
        ImFontGlyphRangesBuilder builder;
        for (ImWchar g : s.glyphs) builder.AddChar(g);
        builder.BuildRanges(&ranges);
        ImFontConfig merge = latin;
        // Merging adds the glyphs to the font added last, so the Latin font has to come first.
        merge.MergeMode = true;
        io.Fonts->AddFontFromFileTTF(s.cjkFont.c_str(), kFontSize, &merge, ranges.Data);
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Builds the atlas and returns pixels that the atlas owns, hence the copy before ClearTexData.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    s.fontPixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    // Made anew after each assign, which may have moved the pixels.
    s.fontTexture = Render::TextureView{s.fontPixels.data(), width, height};
    io.Fonts->SetTexID(static_cast<ImTextureID>(&s.fontTexture));
    io.Fonts->ClearTexData();  // our copy is what is drawn
    s.atlasDirty = false;
}

// Flattens ImGui's separate lists into one vertex and one index array. If the first list holds 100
// vertices, `base` is 100 for the second, and its index 5 becomes 105 when VtxOffset is 0.
void ToDrawList(const ImDrawData& data, Render::DrawList& out) {
    out.Clear();
    const ImVec2 origin = data.DisplayPos;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        const uint32_t base = static_cast<uint32_t>(out.vertices.size());
        for (const ImDrawVert& v : list->VtxBuffer) {
            Render::Vertex vertex;
            vertex.position = {v.pos.x - origin.x, v.pos.y - origin.y};
            vertex.uv = {v.uv.x, v.uv.y};
            // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF becomes (1, 0, 0,
            // 1).
            vertex.color = {float(v.col & 0xFF) / 255.f, float((v.col >> 8) & 0xFF) / 255.f,
                            float((v.col >> 16) & 0xFF) / 255.f, float((v.col >> 24) & 0xFF) / 255.f};
            out.vertices.push_back(vertex);
        }
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            Render::DrawCmd c;
            // Any texture id given to ImGui must be the address of a Render::TextureView, since
            // the cast checks nothing. The view is copied; the pixels it points to are not.
            if (auto* texture = static_cast<const Render::TextureView*>(cmd.TextureId)) c.texture = *texture;
            // The clip is two corners, left-top and right-bottom, not a corner and a size.
            c.clip = {cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y, cmd.ClipRect.z - origin.x,
                      cmd.ClipRect.w - origin.y};
            c.indexOffset = static_cast<uint32_t>(out.indices.size());
            c.indexCount = cmd.ElemCount;
            for (unsigned i = 0; i < cmd.ElemCount; ++i)
                out.indices.push_back(base + cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)]);
            out.commands.push_back(c);
        }
    }
}

// ImGui looks up these entries as indices into KeysDown, so they must use the same cast of Key as
// KeyEvent does.
void SetKeyMap(ImGuiIO& io) {
    const std::pair<ImGuiKey_, Key> keys[] = {
        {ImGuiKey_Tab, Key::Tab}, {ImGuiKey_LeftArrow, Key::Left}, {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up}, {ImGuiKey_DownArrow, Key::Down}, {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End}, {ImGuiKey_Delete, Key::Delete}, {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Enter, Key::Enter}, {ImGuiKey_Escape, Key::Escape},
    };
    for (auto [imKey, ours] : keys) io.KeyMap[imKey] = static_cast<int>(ours);
}

}  // namespace

// A second call while open does nothing, even with other fonts. In each list the first path that
// is a regular file wins.
void Gui::Open(const std::vector<std::string>& latinFonts, const std::vector<std::string>& cjkFonts) {
    auto& s = S();
    if (s.context) return;
    s.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no file written beside the game
    io.LogFilename = nullptr;
    SetKeyMap(io);
    ImGui::StyleColorsDark();
    ImGui::GetStyle().WindowRounding = 0;
    const auto firstReadable = [](const std::vector<std::string>& paths) {
        for (const auto& path : paths) {
            std::error_code ec;
            // The error_code overload does not throw, so a path that cannot be examined is simply
            // passed over.
            if (std::filesystem::is_regular_file(path, ec)) return path;
        }
        return std::string();
    };
    s.latinFont = firstReadable(latinFonts);
    s.cjkFont = firstReadable(cjkFonts);
    if (s.cjkFont.empty()) Debug::LogWarning("[DebugGui] No CJK font found; the panels show Latin text only");
    s.atlasDirty = true;
    s.renderHook = FrameHooks::Add(FrameStage::Render, [] {
        RunFrame(float(Screen::width()), float(Screen::height()), float(Time::unscaledDeltaTime()));
    });
    // Appends to whatever the list already holds. Both bases are taken before the inserts: with 40
    // vertices present, our index 3 becomes 43.
    s.overlay = Render::Overlays::Add([](Render::DrawList& list) {
        const auto& ours = S().drawList;
        const uint32_t base = static_cast<uint32_t>(list.vertices.size());
        const uint32_t indexBase = static_cast<uint32_t>(list.indices.size());
        list.vertices.insert(list.vertices.end(), ours.vertices.begin(), ours.vertices.end());
        for (uint32_t i : ours.indices) list.indices.push_back(base + i);
        for (auto c : ours.commands) {
            c.indexOffset += indexBase;
            list.commands.push_back(c);
        }
    });
    // Only pointer 0 is followed. Phase 0 presses and 2 releases; any other phase keeps the button
    // as it was. The y axis is flipped: on a height of 720, y = 700 becomes 20.
    PointerInput::RawObserver = [](const glm::vec2& p, int id, int phase) {
        if (id != 0) return;
        const glm::vec2 topLeft(p.x, float(Screen::height()) - p.y);
        // The newest queued state counts before the applied one. After a press and a move within
        // one frame, pointerDown is still false, but the queue's back says pressed, so the move
        // stays a drag.
        Pointer(topLeft, phase == 0 ? true : phase == 2 ? false : S().pointerStates.empty() ? S().pointerDown
                                                                                              : S().pointerStates.back().second);
    };
    PointerInput::Covered = [](const glm::vec2& p) { return Gui::CoversPoint({p.x, float(Screen::height()) - p.y}); };
}

// Call it outside RunFrame, which still needs the context after the panels return. The hooks go
// before the context, so none of them can run against a destroyed one.
void Gui::Close() {
    auto& s = S();
    if (!s.context) return;
    FrameHooks::Remove(s.renderHook);
    Render::Overlays::Remove(s.overlay);
    PointerInput::RawObserver = nullptr;
    PointerInput::Covered = nullptr;
    ImGui::DestroyContext(s.context);
    s.context = nullptr;
    // LastDrawList can still be called when closed and then gives an empty list.
    s.drawList.Clear();
    s.panels.clear();
    s.pointerStates.clear();
    s.windows.clear();
    s.lastWindows.clear();
    s.glyphs.clear();
    s.latinFont.clear();
    s.cjkFont.clear();
}

bool Gui::IsOpen() { return S().context != nullptr; }

// Works before Open too, but Close drops all panels, so they must be added again after it. Ids
// rise and the map is sorted, so panels draw in the order they were added.
Gui::PanelId Gui::AddPanel(std::function<void()> draw) {
    const PanelId id = S().nextPanel++;
    S().panels.emplace(id, std::move(draw));
    return id;
}

// An unknown or already removed id has no effect.
void Gui::RemovePanel(PanelId id) { S().panels.erase(id); }

// New characters show from the next RunFrame, when the atlas is rebuilt; calling it from inside a
// panel is therefore fine.
void Gui::RequireGlyphs(std::string_view utf8) {
    bool grew = false;
    CollectGlyphs(utf8, S().glyphs, grew);
    if (grew) S().atlasDirty = true;
}

// Queued rather than applied, so a press and a release between two frames reach ImGui as two
// frames and still make a click. With 64 states waiting, further ones are dropped.
void Gui::Pointer(const glm::vec2& position, bool down) {
    auto& q = S().pointerStates;
    if (q.size() < 64) q.emplace_back(position, down);
}

void Gui::KeyEvent(Key key, bool down) {
    if (!S().context) return;
    ImGui::GetIO().KeysDown[static_cast<int>(key)] = down;
}

// The copy supplies the terminating NUL that a string_view lacks; text after an embedded NUL is
// not passed on.
void Gui::TextInput(std::string_view utf8) {
    if (!S().context) return;
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

// ImGui settles this flag in NewFrame, so the answer reflects the latest frame, not events still
// in the queue.
bool Gui::WantsPointer() { return S().context && ImGui::GetIO().WantCaptureMouse; }

bool Gui::WantsKeyboard() { return S().context && ImGui::GetIO().WantCaptureKeyboard; }

// Uses the last whole frame's windows, since the current list may be half filled. Right and bottom
// edges are outside: a window at x = 10 with width 100 covers 10 up to, but not including, 110.
bool Gui::CoversPoint(const glm::vec2& topLeft) {
    if (!S().context) return false;
    for (const auto& [pos, size] : S().lastWindows)
        if (topLeft.x >= pos.x && topLeft.y >= pos.y && topLeft.x < pos.x + size.x && topLeft.y < pos.y + size.y) return true;
    return false;
}

void Gui::RunFrame(float width, float height, float deltaSeconds) {
    auto& s = S();
    if (!s.context) return;
    ImGui::SetCurrentContext(s.context);
    if (s.atlasDirty) BuildAtlas();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    // ImGui needs a positive time step, so zero or less, as in a paused frame, counts as 1/60
    // second.
    io.DeltaTime = deltaSeconds > 0 ? deltaSeconds : 1.0f / 60;
    // With nothing queued, the last position and button state carry on.
    if (!s.pointerStates.empty()) {
        s.pointer = s.pointerStates.front().first;
        s.pointerDown = s.pointerStates.front().second;
        s.pointerStates.pop_front();
    }
    io.MousePos = ImVec2(s.pointer.x, s.pointer.y);
    io.MouseDown[0] = s.pointerDown;
    ImGui::NewFrame();
    s.windows.clear();
    // Looping over a copy keeps the iterator and the running function valid when a panel is
    // removed. A panel added meanwhile first draws in the next frame.
    const auto panels = s.panels;  // a panel may close itself or another
    // The lookup in the live map skips panels that an earlier one removed during this frame.
    for (const auto& [id, draw] : panels)
        if (s.panels.count(id)) draw();
    ImGui::Render();
    s.lastWindows.swap(s.windows);
    // ImGui's draw data lasts only until the next NewFrame, so it is converted at once.
    ToDrawList(*ImGui::GetDrawData(), s.drawList);
}

// Refers to the shared list, which the next RunFrame overwrites.
const Render::DrawList& Gui::LastDrawList() { return S().drawList; }

// Position and size apply only when the window first appears, so the user's own moves stay. End
// must follow even when this returns false.
bool Begin(const char* title, const glm::vec2& position, const glm::vec2& size, bool* open) {
    ImGui::SetNextWindowPos(ImVec2(position.x, position.y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(size.x, size.y), ImGuiCond_FirstUseEver);
    const bool shown = ImGui::Begin(title, open);
    // Taken after ImGui::Begin, which makes this the current window. Windows past 256 still draw
    // but are not seen by CoversPoint.
    if (S().windows.size() < 256) S().windows.emplace_back(ImGui::GetWindowPos(), ImGui::GetWindowSize());
    return shown;
}
void End() { ImGui::End(); }
bool Button(const std::string& label) { return ImGui::Button(label.c_str()); }

// Returns true only on Enter, yet `value` takes the field's content on every call. It is held to
// 1023 bytes plus the terminating NUL.
bool InputText(const std::string& label, std::string& value) {
    // a bounded field: a debug text never needs more
    char buffer[1024];
    const size_t n = std::min(value.size(), sizeof buffer - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    const bool enter = ImGui::InputText(label.c_str(), buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    value = buffer;
    return enter;
}

// Printed without formatting, so a % in the text appears as it is.
void Text(const std::string& text) { ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size()); }
void TextColored(float r, float g, float b, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(r, g, b, 1));
    Text(text);
    ImGui::PopStyleColor();
}
void SameLine() { ImGui::SameLine(); }
void Separator() { ImGui::Separator(); }
// The state hangs on `id`, so the label may change without folding the node. Call TreePop only
// when this returns true.
bool TreeNode(const std::string& id, const std::string& label, bool defaultOpen) {
    return ImGui::TreeNodeEx(id.c_str(), defaultOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0, "%s", label.c_str());
}
void TreePop() { ImGui::TreePop(); }
// Refers to the item submitted just before, so call it right after that item.
bool ItemClicked() { return ImGui::IsItemClicked(); }
// Pushes nothing on the tree stack, so no TreePop follows it.
void TreeLeaf(const std::string& id, const std::string& label) {
    ImGui::TreeNodeEx(id.c_str(), ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s", label.c_str());
}
// Sets apart widgets with equal labels, for example in a loop; each call needs its PopId.
void PushId(int id) { ImGui::PushID(id); }
void PopId() { ImGui::PopID(); }
// Needs no pop, unlike TreeNode. The label is also the id, so a changed label starts again from
// `defaultOpen`.
bool CollapsingHeader(const std::string& label, bool defaultOpen) {
    return ImGui::CollapsingHeader(label.c_str(), defaultOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0);
}
// Width 0 takes the room that is left. EndChild must always follow.
void BeginChild(const char* id, float height) { ImGui::BeginChild(id, ImVec2(0, height), true); }
void EndChild() { ImGui::EndChild(); }

}  // namespace Engine::DebugGui
