/*
 * Turns the canvases in the scene into one flat list of graphics, each paired with the clip
 * rectangle in force where it sits. Drawing reads that list forwards and hit-testing reads it
 * backwards, so both agree on what lies on top. The list is collected anew by every call that
 * needs it; only the hook ids and the frame counter persist here. Clips and positions come from
 * the transforms, so layout has to run before collecting for them to be current.
 */
#include "platform/ui/UISystem.h"

#include <algorithm>

#include "platform/engine/FrameHooks.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"

namespace Engine {

namespace {
struct Entry {
    Graphic* graphic;
    Rect clip;  // screen pixels, origin bottom-left
};

// A zero g_inputHook means "not installed". Install and Uninstall test only this one, because both
// hooks are added and removed together.
FrameHooks::Id g_inputHook = 0, g_renderHook = 0;
int64_t g_renderedFrames = 0;

Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that don't meet get size zero instead of a negative one: x spans 0..100 and
    // 150..200 give x0 = 150, x1 = 100 and width 0.
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Canvases that draw on their own, in drawing order.
std::vector<Canvas*> SortedCanvases() {
    std::vector<Canvas*> out;
    for (Canvas* c : GameObject::FindObjectsOfType<Canvas>())
        if (c->isActiveAndEnabled() && (c->isRootCanvas() || c->overrideSorting())) out.push_back(c);
    // Stable, so canvases with equal sorting orders keep the order in which the finder returned
    // them.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder() < b->sortingOrder(); });
    return out;
}

// The clip is passed by value, so a mask narrows it for its own object and descendants but not for
// siblings.
void Walk(GameObject& go, Canvas* owner, Rect clip, std::vector<Entry>& out) {
    if (!go.activeInHierarchy() || go.IsBeingDestroyed()) return;
    // SortedCanvases lists such a canvas separately, so descending into it here would collect its
    // graphics twice. The owner is exempt, or its own walk would end at once.
    if (auto* c = go.GetComponent<Canvas>(); c && c != owner && c->overrideSorting() && c->isActiveAndEnabled()) return;
    if (auto* m = go.GetComponent<RectMask2D>(); m && m->isActiveAndEnabled())
        if (auto* rt = dynamic_cast<RectTransform*>(&go.transform())) clip = Intersect(clip, UISystem::ScreenRect(*rt));
    for (Graphic* g : go.GetComponents<Graphic>())
        if (g->isActiveAndEnabled()) out.push_back({g, clip});
    for (size_t i = 0; i < go.ChildCount(); ++i) Walk(go.Child(i), owner, clip, out);
}

std::vector<Entry> Collect() {
    std::vector<Entry> out;
    Rect screen{0, 0, float(Screen::width()), float(Screen::height())};
    for (Canvas* c : SortedCanvases()) Walk(c->gameObject(), c, screen, out);
    return out;
}
}  // namespace

void UISystem::Install() {
    if (g_inputHook) return;
    g_inputHook = FrameHooks::Add(FrameStage::Input, [] {
        // Rectangles may have moved since the last render stage (Start, scripts): hit-test the current ones.
        if (PointerInput::HasWork()) Layout();
        PointerInput::Process();
        InputField::ProcessKeyboard();
    });
    g_renderHook = FrameHooks::Add(FrameStage::Render, [] {
        Update();
        ++g_renderedFrames;
    });
    g_renderedFrames = 0;
}

void UISystem::Uninstall() {
    if (!g_inputHook) return;
    FrameHooks::Remove(g_inputHook);
    FrameHooks::Remove(g_renderHook);
    g_inputHook = g_renderHook = 0;
    PointerInput::Clear();
    InputField::ClearKeyboard();
}

int64_t UISystem::RenderedFrames() { return g_renderedFrames; }

// World units are taken as pixels. All four corners are transformed because rotation can make any
// of them the extreme one: a 100 by 100 square turned by 45 degrees yields a box about 141 wide.
Rect UISystem::ScreenRect(const RectTransform& rt) {
    Rect r = rt.rect();
    glm::mat4 m = rt.localToWorldMatrix();
    glm::vec2 mn(1e30f), mx(-1e30f);
    for (glm::vec2 c : {r.min(), glm::vec2(r.x, r.y + r.height), r.max(), glm::vec2(r.x + r.width, r.y)}) {
        glm::vec4 w = m * glm::vec4(c, 0, 1);
        mn = glm::min(mn, glm::vec2(w));
        mx = glm::max(mx, glm::vec2(w));
    }
    return {mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
}

void UISystem::Layout() {
    int w = Screen::width(), h = Screen::height();
    for (Canvas* c : GameObject::FindObjectsOfType<Canvas>()) {
        if (!c->isRootCanvas()) continue;
        if (auto* s = c->GetComponent<CanvasScaler>()) c->SetScaleFactor(s->ComputeScaleFactor(w, h));
        c->FitScreen(w, h);
    }
    // Parents first (the finder walks the hierarchy that way), so a nested group sees its final size.
    for (LayoutGroup* g : GameObject::FindObjectsOfType<LayoutGroup>())
        if (g->isActiveAndEnabled()) g->SetLayout();
}

void UISystem::Update() {
    Layout();
    for (auto& e : Collect()) e.graphic->Rebuild();
}

std::vector<Graphic*> UISystem::GraphicsInDrawOrder() {
    std::vector<Graphic*> out;
    for (auto& e : Collect()) out.push_back(e.graphic);
    return out;
}

namespace {
bool IsAtOrBelow(const Transform& t, const Transform* root) {
    // Starts at t itself, so graphics on the root object count too.
    for (const Transform* p = &t; p; p = p->parent())
        if (p == root) return true;
    return false;
}
}  // namespace

void UISystem::BuildDrawList(Render::DrawList& out) { BuildDrawList(out, nullptr); }

void UISystem::BuildDrawList(Render::DrawList& out, const Transform* root) {
    Update();
    out.Clear();
    const float screenH = float(Screen::height());
    std::vector<Render::Vertex> verts;
    for (const Entry& e : Collect()) {
        Graphic* g = e.graphic;
        // Filtered after the full walk rather than by starting at root, so masks above root still
        // clip and the drawing order is unchanged.
        if (root && !IsAtOrBelow(g->transform(), root)) continue;
        const UIMesh& mesh = g->mesh();
        if (mesh.indices.empty() || e.clip.width <= 0 || e.clip.height <= 0) continue;
        Color tint = g->tint();
        Render::TextureView main = g->mainTexture();
        // The material's colour multiplies the tint, while its texture replaces the graphic's own.
        // The tint reaches every vertex, but main serves only meshes without sections, as each
        // section brings its own texture.
        if (Material* m = g->material().Get()) {
            if (m->HasProperty("_Color")) tint *= m->GetColor("_Color");
            if (Texture2D* t = m->GetTexture("_MainTex").Get()) main = {t->Pixels().data(), t->Width(), t->Height()};
        }
        glm::mat4 toScreen = g->transform().localToWorldMatrix();
        verts.resize(mesh.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const UIVertex& v = mesh.vertices[i];
            glm::vec4 p = toScreen * glm::vec4(v.position, 1);
            // Flips y to the top-left origin: on a screen 1080 high, y = 100 becomes 980.
            verts[i] = {{p.x, screenH - p.y}, v.uv, v.color * tint};
        }
        // Given as left, top, right, bottom. The flip swaps the vertical edges: y = 100 with
        // height 200 on a 1080 screen gives top 780 and bottom 980.
        Render::ClipRect clip{e.clip.x, screenH - (e.clip.y + e.clip.height), e.clip.x + e.clip.width, screenH - e.clip.y};
        if (mesh.sections.empty()) {
            out.Add(main, clip, verts.data(), verts.size(), mesh.indices.data(), mesh.indices.size());
        } else {
            // One vertex copy, several index ranges: the ranges index the same vertices.
            auto base = static_cast<uint32_t>(out.vertices.size());
            out.vertices.insert(out.vertices.end(), verts.begin(), verts.end());
            for (const UIMeshSection& s : mesh.sections) {
                if (s.indexCount == 0 || s.indexOffset + s.indexCount > mesh.indices.size()) continue;
                auto offset = static_cast<uint32_t>(out.indices.size());
                for (uint32_t k = 0; k < s.indexCount; ++k) out.indices.push_back(base + mesh.indices[s.indexOffset + k]);
                Render::DrawCmd cmd{s.texture, clip, offset, s.indexCount};
                // A command covers one unbroken index range, so merging needs adjacency as well as
                // equal texture and clip: offset 0 with count 6, followed by a section at offset 6
                // with count 6, becomes one command of 12.
                if (!out.commands.empty() && out.commands.back().texture == cmd.texture && out.commands.back().clip == clip &&
                    out.commands.back().indexOffset + out.commands.back().indexCount == offset)
                    out.commands.back().indexCount += s.indexCount;
                else
                    out.commands.push_back(cmd);
            }
        }
    }
}

// Runs no layout itself, so the answer is only as current as the last one. The clip is checked
// before the graphic, so parts cut off by a mask take no hits.
std::vector<Graphic*> UISystem::RaycastAll(const glm::vec2& p) {
    std::vector<Graphic*> out;
    auto entries = Collect();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        Graphic* g = it->graphic;
        if (!g->raycastTarget()) continue;
        const Rect& c = it->clip;
        if (p.x < c.x || p.x > c.x + c.width || p.y < c.y || p.y > c.y + c.height) continue;
        if (g->Raycast(p)) out.push_back(g);
    }
    return out;
}

}  // namespace Engine
