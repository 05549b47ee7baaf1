/*
 * Turns a fill amount, method, origin and direction into a mesh of at most four quads. The setters
 * here store a value and call FilledSprite, which does nothing until Start has run. It scales the
 * sprite's rectangle to units, trims or cuts it in the shared corner arrays and has WriteQuads
 * fill _mesh, which OnPopulateMesh hands to the canvas. Positions and texture coordinates go
 * through the same cuts, so the image is cropped and not squeezed.
 */
#include "ui/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace Kelo {

namespace {

// Shared by every bar: the corners of the quad being built.
glm::vec2 s_Xy[4];
glm::vec2 s_Uv[4];

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Lerp(float a, float b, float s) { return a + (b - a) * s; }

// Corners from the rectangle (x0, y0, x1, y1) at fractions fx0..fx1 and fy0..fy1.
void SubQuad(glm::vec2 (&out)[4], const glm::vec4& r, float fx0, float fx1, float fy0, float fy1) {
    out[0].x = out[1].x = Lerp(r.x, r.z, fx0);
    out[2].x = out[3].x = Lerp(r.x, r.z, fx1);
    out[0].y = out[3].y = Lerp(r.y, r.w, fy0);
    out[1].y = out[2].y = Lerp(r.y, r.w, fy1);
}

}  // namespace

void ProgressBar::SetFillMethod(int method) {
    if (method == _fillMethod) return;
    _fillMethod = method;
    // An origin set before the method is lost here, so set the method first, then the origin, then
    // call SetBarDirty.
    _fillOrigin = 0;
    FilledSprite();
}

void ProgressBar::SetFillAmount(float amount) {
    // NaN would pass the clamp and compare unequal to itself, so each later call with it would
    // rebuild again.
    if (std::isnan(amount)) return;
    amount = Clamp01(amount);
    if (amount == _fillAmount) return;
    _fillAmount = amount;
    FilledSprite();
}

void ProgressBar::SetBarColor(const Engine::Color& c) {
    const Engine::Color& now = color();
    if (c.r == now.r && c.g == now.g && c.b == now.b && c.a == now.a) return;
    SetColor(c);
    FilledSprite();
}

void ProgressBar::SetBarDirty() { FilledSprite(); }

void ProgressBar::Start() {
    _started = true;
    FilledSprite();
}

Engine::Sprite* ProgressBar::UsableSprite() const {
    Engine::Sprite* s = _sprite.Get();
    return s && s->PixelsPerUnit() > 0 ? s : nullptr;
}

Engine::Render::TextureView ProgressBar::mainTexture() const {
    Engine::Sprite* s = UsableSprite();
    Engine::Texture2D* t = s ? s->Texture().Get() : nullptr;
    if (!t) return {};
    return {t->Pixels().data(), t->Width(), t->Height()};
}

void ProgressBar::FilledSprite() {
    if (!_started) return;
    // Marked before the early return, so that emptying the mesh also reaches the canvas.
    SetVerticesDirty();
    const float f = _fillAmount;
    if (f < 0.00001f) {  // an empty bar has no geometry
        _mesh.Clear();
        return;
    }

    glm::vec4 v{0, 0, 0, 0}, t{0, 0, 0, 0};
    if (Engine::Sprite* s = UsableSprite()) {
        glm::vec4 r = s->Rect();
        // A 200 x 50 pixel sprite at 100 pixels per unit becomes 2 x 0.5 units. Without a usable
        // sprite the zeros stay and the quads have no area.
        v = {0, 0, r.z / s->PixelsPerUnit(), r.w / s->PixelsPerUnit()};
        t = s->TextureCoordinates();
    }
    const Engine::Color& now = color();
    if (now != _color32Of) {  // the rounding is paid once per colour, not per rebuild
        _color32Of = now;
        _color32 = ToColor32(now);
    }
    const Color32 c = _color32;
    const auto method = static_cast<FillMethod>(_fillMethod);

    if (method == FillMethod::Horizontal) {
        // Origin 1 keeps the right edge and moves the left; other values keep the left. For x from
        // 0 to 2 at fill 0.25 that leaves 1.5 to 2, or 0 to 0.5.
        if (_fillOrigin == 1) {
            v.x = v.z - (v.z - v.x) * f;
            t.x = t.z - (t.z - t.x) * f;
        } else {
            v.z = v.x + (v.z - v.x) * f;
            t.z = t.x + (t.z - t.x) * f;
        }
    } else if (method == FillMethod::Vertical) {
        if (_fillOrigin == 1) {
            v.y = v.w - (v.w - v.y) * f;
            t.y = t.w - (t.w - t.y) * f;
        } else {
            v.w = v.y + (v.w - v.y) * f;
            t.w = t.y + (t.w - t.y) * f;
        }
    }
    // Corner order is bottom-left, top-left, top-right, bottom-right; the pivot numbers in
    // RadialCut and the triangle indices rely on it.
    s_Xy[0] = {v.x, v.y};
    s_Xy[1] = {v.x, v.w};
    s_Xy[2] = {v.z, v.w};
    s_Xy[3] = {v.z, v.y};
    s_Uv[0] = {t.x, t.y};
    s_Uv[1] = {t.x, t.w};
    s_Uv[2] = {t.z, t.w};
    s_Uv[3] = {t.z, t.y};

    // The quads are collected first and written in one pass (below), so the mesh's storage is
    // sized once and, at an unchanged quad count, only its vertices are rewritten.
    QuadList quads;
    if (f < 1 && method != FillMethod::Horizontal && method != FillMethod::Vertical) {
        // An origin outside 0..3 (a script's or an old scene's value) is reduced into range.
        const int origin = ((_fillOrigin % 4) + 4) % 4;
        if (method == FillMethod::Radial90) {
            if (RadialCut(s_Xy, s_Uv, f, _fillClockwise, origin)) quads.Add(s_Xy, s_Uv);
        } else if (method == FillMethod::Radial180) {
            // The two halves share a pivot in the middle of an edge: bottom, left, top or right
            // for origin 0 to 3. With origin 0 that point is corner 3 of the left half and corner
            // 0 of the right.
            for (int side = 0; side < 2; ++side) {
                int even = origin > 1 ? 1 : 0;
                float fx0, fx1, fy0, fy1;
                if (origin == 0 || origin == 2) {
                    fy0 = 0;
                    fy1 = 1;
                    if (side == even) fx0 = 0, fx1 = 0.5f;
                    else fx0 = 0.5f, fx1 = 1;
                } else {
                    fx0 = 0;
                    fx1 = 1;
                    if (side == even) fy0 = 0.5f, fy1 = 1;
                    else fy0 = 0, fy1 = 0.5f;
                }
                // Refilled for each half, because RadialCut changes the corners in place.
                SubQuad(s_Xy, v, fx0, fx1, fy0, fy1);
                SubQuad(s_Uv, t, fx0, fx1, fy0, fy1);
                // Each half takes its part of a doubled fill. Clockwise at 0.75, side 0 gets 1.5,
                // clamped to full, and side 1 gets 0.5; anticlockwise the sides swap.
                float value = _fillClockwise ? f * 2 - float(side) : f * 2 - float(1 - side);
                if (RadialCut(s_Xy, s_Uv, Clamp01(value), _fillClockwise, (side + origin + 3) % 4)) quads.Add(s_Xy, s_Uv);
            }
        } else if (method == FillMethod::Radial360) {
            for (int corner = 0; corner < 4; ++corner) {
                float fx0 = corner < 2 ? 0 : 0.5f, fx1 = corner < 2 ? 0.5f : 1;
                float fy0 = (corner == 0 || corner == 3) ? 0 : 0.5f, fy1 = (corner == 0 || corner == 3) ? 0.5f : 1;
                SubQuad(s_Xy, v, fx0, fx1, fy0, fy1);
                SubQuad(s_Uv, t, fx0, fx1, fy0, fy1);
                // The quarters count clockwise from bottom-left, each pivoting on the centre.
                // Clockwise with origin 0, a fill of 0.625 gives 2.5, 1.5, 0.5 and -0.5: two full
                // quarters, one half cut and one dropped.
                int k = (corner + origin) % 4;
                float value = _fillClockwise ? f * 4 - float(k) : f * 4 - float(3 - k);
                if (RadialCut(s_Xy, s_Uv, Clamp01(value), _fillClockwise, (corner + 2) % 4)) quads.Add(s_Xy, s_Uv);
            }
        }
        // any other method draws nothing below a full fill
    } else {
        quads.Add(s_Xy, s_Uv);
    }
    // Also runs with no quads, which shrinks the mesh to nothing instead of leaving the last fill.
    WriteQuads(_mesh, quads, c);
}

void ProgressBar::QuadList::Add(const glm::vec2 (&xy)[4], const glm::vec2 (&uv)[4]) {
    for (int i = 0; i < 4; ++i) {
        this->xy[count][i] = xy[i];
        this->uv[count][i] = uv[i];
    }
    ++count;
}

void ProgressBar::WriteQuads(WidgetMesh& mesh, const QuadList& quads, Color32 color) {
    const size_t n = size_t(quads.count) * 4;
    if (mesh.vertices.size() != n) {
        mesh.vertices.resize(n);
        // The triangles depend on the quad count alone: written only when it changes.
        mesh.triangles.resize(size_t(quads.count) * 6);
        int32_t* tri = mesh.triangles.data();
        for (int q = 0; q < quads.count; ++q, tri += 6) {
            const int32_t b = q * 4;
            tri[0] = b, tri[1] = b + 1, tri[2] = b + 2, tri[3] = b + 2, tri[4] = b + 3, tri[5] = b;
        }
    }
    WidgetVertex* v = mesh.vertices.data();
    for (int q = 0; q < quads.count; ++q)
        for (int i = 0; i < 4; ++i, ++v) {
            v->position = {quads.xy[q][i].x, quads.xy[q][i].y, 0};
            v->color = color;
            v->uv = quads.uv[q][i];
        }
}

// Appends behind what the mesh holds, so indices start at the old vertex count: on a mesh of 4
// vertices they are 4, 5, 6, 6, 7, 4.
void ProgressBar::AddQuad(WidgetMesh& mesh, const glm::vec2 (&xy)[4], Color32 color, const glm::vec2 (&uv)[4]) {
    const size_t n = mesh.vertices.size(), t = mesh.triangles.size();
    mesh.vertices.resize(n + 4);
    mesh.triangles.resize(t + 6);
    WidgetVertex* v = mesh.vertices.data() + n;
    for (int i = 0; i < 4; ++i) {
        v[i].position = {xy[i].x, xy[i].y, 0};
        v[i].color = color;
        v[i].uv = uv[i];
    }
    int32_t* tri = mesh.triangles.data() + t;
    const auto b = static_cast<int32_t>(n);
    tri[0] = b, tri[1] = b + 1, tri[2] = b + 2, tri[3] = b + 2, tri[4] = b + 3, tri[5] = b;
}

bool ProgressBar::RadialCut(glm::vec2 (&xy)[4], glm::vec2 (&uv)[4], float fill, bool invert, int corner) {
    if (fill < 0.001f) return false;
    // The cut measures its angle from the pivot's horizontal edge. A clockwise sweep starts at the
    // vertical edge for even corners but at the horizontal one for odd corners, so the flag flips
    // there.
    if ((corner & 1) == 1) invert = !invert;
    if (!invert && fill > 0.999f) return true;
    float angle = Clamp01(fill);
    // An inverted cut keeps the part next to the vertical edge: fill 0.25 puts the ray at 0.75 of
    // a quarter turn, 67.5 degrees.
    if (invert) angle = 1 - angle;
    angle *= 1.5707964f;
    // A fully filled quad that the sweep runs back over (an inverted cut) has angle 0: its exact
    // cosine and sine need no library call.
    float c = 1, s = 0;
    if (angle != 0) c = std::cos(angle), s = std::sin(angle);
    RadialCut(xy, c, s, invert, corner);
    RadialCut(uv, c, s, invert, corner);
    return true;
}

// Keeps the part between the horizontal edge and the ray, or with invert between the ray and the
// vertical edge. cos and sin act as fractions of width and height, so a ray at 45 degrees meets
// the opposite corner whatever the quad's shape. Where the part is a triangle, two corners
// coincide, which keeps four vertices per quad.
void ProgressBar::RadialCut(glm::vec2 (&xy)[4], float cos, float sin, bool invert, int corner) {
    const int i0 = corner, i1 = (corner + 1) % 4, i2 = (corner + 2) % 4, i3 = (corner + 3) % 4;
    // For odd corners i1 is the horizontal neighbour and i3 the vertical one; for even corners it
    // is the reverse, hence two mirrored branches.
    if ((corner & 1) == 1) {
        if (sin > cos) {
            cos /= sin;
            sin = 1;
            if (invert) {
                xy[i1].x = Lerp(xy[i0].x, xy[i2].x, cos);
                xy[i2].x = xy[i1].x;
            }
        } else if (cos > sin) {
            sin /= cos;
            cos = 1;
            if (!invert) {
                xy[i2].y = Lerp(xy[i0].y, xy[i2].y, sin);
                xy[i3].y = xy[i2].y;
            }
        } else {
            cos = 1;
            sin = 1;
        }
        if (!invert) xy[i3].x = Lerp(xy[i0].x, xy[i2].x, cos);
        else xy[i1].y = Lerp(xy[i0].y, xy[i2].y, sin);
    } else {
        if (cos > sin) {
            // Dividing by the larger value moves the ray's end onto the quad's border: 22.5
            // degrees, about (0.924, 0.383), becomes (1, 0.414).
            sin /= cos;
            cos = 1;
            if (!invert) {
                xy[i1].y = Lerp(xy[i0].y, xy[i2].y, sin);
                xy[i2].y = xy[i1].y;
            }
        } else if (sin > cos) {
            cos /= sin;
            sin = 1;
            if (invert) {
                xy[i2].x = Lerp(xy[i0].x, xy[i2].x, cos);
                xy[i3].x = xy[i2].x;
            }
        } else {
            cos = 1;
            sin = 1;
        }
        if (invert) xy[i3].y = Lerp(xy[i0].y, xy[i2].y, sin);
        else xy[i1].x = Lerp(xy[i0].x, xy[i2].x, cos);
    }
}

void ProgressBar::OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect&) { ToCanvasMesh(_mesh, mesh); }

void ProgressBar::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    if (auto* o = dynamic_cast<const ProgressBar*>(&source)) {
        _sprite = o->_sprite;
        _fillAmount = o->_fillAmount;
        _fillMethod = o->_fillMethod;
        _fillOrigin = o->_fillOrigin;
        _fillClockwise = o->_fillClockwise;
    }
}

}  // namespace Kelo
