/*
 * Builds the mesh of a sprite element: one quad, a grid of up to nine quads, or a partial quad or
 * triangle fan for filled images. OnPopulateMesh first shrinks the rectangle if the aspect is to
 * be kept, then picks the branch for the type. Every branch takes its texture coordinates from one
 * mapping of the unit square onto the sprite's rect, so positions and coordinates are cut by the
 * same fractions. The setters only mark the vertices dirty, and mainTexture supplies the pixels
 * apart from the mesh.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
// The sprite's rect in texture coordinates with v from the top: (uMin, vBottom, uMax, vTop).
glm::vec4 SpriteUv(const Sprite* s) {
    // Without a sprite the whole unit square is used, already flipped so that v runs from the top.
    if (!s) return {0, 1, 1, 0};
    glm::vec4 tc = s->TextureCoordinates();
    return {tc.x, 1 - tc.y, tc.z, 1 - tc.w};
}
}  // namespace

void Image::SetFillAmount(float a) {
    a = std::clamp(a, 0.0f, 1.0f);
    // Compared after clamping, so setting 1.5 on a full image does not dirty the mesh.
    if (a == _fillAmount) return;
    _fillAmount = a;
    SetVerticesDirty();
}

void Image::SetNativeSize() {
    Sprite* s = _sprite.Get();
    auto* rt = rectTransform();
    if (!s || !rt) return;
    rt->SetSizeDelta({s->Rect().z, s->Rect().w});
}

Render::TextureView Image::mainTexture() const {
    Sprite* s = _sprite.Get();
    Texture2D* t = s ? s->Texture().Get() : nullptr;
    if (!t) return {};
    return {t->Pixels().data(), t->Width(), t->Height()};
}

void Image::OnPopulateMesh(UIMesh& mesh, const Rect& rectIn) {
    Sprite* s = _sprite.Get();
    const Color& c = color();
    Rect rect = rectIn;
    // The height checks keep both divisions below from dividing by zero. Sliced images are left
    // out because their borders, not their proportions, absorb the stretch.
    if (_preserveAspect && s && s->Rect().w > 0 && rect.height > 0 && _type != Type::Sliced) {
        float spriteAspect = s->Rect().z / s->Rect().w;
        float rectAspect = rect.width / rect.height;
        if (spriteAspect > rectAspect) {
            float h = rect.width / spriteAspect;
            rect.y += (rect.height - h) / 2;
            rect.height = h;
        } else {
            // The rect is wider than the sprite: a square sprite in a 200x100 rect gets width 100
            // and moves right by 50, which centres it.
            float w = rect.height * spriteAspect;
            rect.x += (rect.width - w) / 2;
            rect.width = w;
        }
    }
    glm::vec4 uv = SpriteUv(s);
    auto uvAt = [&](float fx, float fy) {  // fx, fy: 0..1 across the rect, fy from the bottom
        return glm::vec2(uv.x + (uv.z - uv.x) * fx, uv.y + (uv.w - uv.y) * fy);
    };
    glm::vec2 mn = rect.min(), mx = rect.max();

    // Sliced without a sprite or borders is drawn as Simple, so the sliced branch below can use
    // the sprite without a null check.
    if (_type == Type::Simple || (_type == Type::Sliced && (!s || s->Border() == glm::vec4(0)))) {
        mesh.AddQuad(mn, mx, c, uvAt(0, 0), uvAt(1, 1));
        return;
    }
    if (_type == Type::Sliced) {
        // Borders (left, bottom, right, top) in canvas units, shrunk together when the rect is smaller.
        glm::vec4 b = s->Border() * (Sprite::kDefaultPixelsPerUnit / s->PixelsPerUnit());
        // Left and right borders of 20 each in a rect 30 wide give 0.75, so each becomes 15 and
        // the centre column has no width left.
        float sx = (b.x + b.z) > rect.width && (b.x + b.z) > 0 ? rect.width / (b.x + b.z) : 1;
        float sy = (b.y + b.w) > rect.height && (b.y + b.w) > 0 ? rect.height / (b.y + b.w) : 1;
        float xs[4] = {mn.x, mn.x + b.x * sx, mx.x - b.z * sx, mx.x};
        float ys[4] = {mn.y, mn.y + b.y * sy, mx.y - b.w * sy, mx.y};
        glm::vec4 r = s->Rect(), pb = s->Border();
        // Texture cuts use the unscaled borders as shares of the sprite's rect: shrunken borders
        // still show their whole part of the texture.
        float fxs[4] = {0, r.z > 0 ? pb.x / r.z : 0, r.z > 0 ? 1 - pb.z / r.z : 1, 1};
        float fys[4] = {0, r.w > 0 ? pb.y / r.w : 0, r.w > 0 ? 1 - pb.w / r.w : 1, 1};
        for (int yi = 0; yi < 3; ++yi)
            for (int xi = 0; xi < 3; ++xi) {
                if (xi == 1 && yi == 1 && !_fillCenter) continue;
                // Columns or rows without extent are skipped, so no degenerate quads are added.
                if (xs[xi + 1] <= xs[xi] || ys[yi + 1] <= ys[yi]) continue;
                mesh.AddQuad({xs[xi], ys[yi]}, {xs[xi + 1], ys[yi + 1]}, c, uvAt(fxs[xi], fys[yi]),
                             uvAt(fxs[xi + 1], fys[yi + 1]));
            }
        return;
    }
    // Filled.
    if (_fillAmount <= 0) return;
    if (_fillMethod == FillMethod::Horizontal || _fillMethod == FillMethod::Vertical) {
        float f0 = 0, f1 = _fillAmount;
        // Position and texture are cut alike, so the sprite is revealed, not squeezed: amount 0.25
        // from origin 1 covers 0.75 to 1 in both.
        if (_fillOrigin == 1) { f0 = 1 - _fillAmount; f1 = 1; }
        if (_fillMethod == FillMethod::Horizontal)
            mesh.AddQuad({mn.x + rect.width * f0, mn.y}, {mn.x + rect.width * f1, mx.y}, c, uvAt(f0, 0), uvAt(f1, 1));
        else
            mesh.AddQuad({mn.x, mn.y + rect.height * f0}, {mx.x, mn.y + rect.height * f1}, c, uvAt(0, f0), uvAt(1, f1));
        return;
    }
    // Radial: a fan from the centre over the swept share, its rim on the rectangle's edge.
    constexpr float kPi = 3.14159265358979f;
    static const float kStart[4] = {-kPi / 2, 0, kPi / 2, kPi};  // bottom, right, top, left
    // SetFillOrigin stores any int, so the index is clamped to stay inside the table.
    float start = kStart[std::clamp(_fillOrigin, 0, 3)];
    // Angles grow counter-clockwise, hence the negative sweep for clockwise. Origin 2 with amount
    // 0.25 runs from the top to the right edge.
    float sweep = 2 * kPi * _fillAmount * (_fillClockwise ? -1 : 1);
    glm::vec2 centre = rect.center();
    auto rim = [&](float a) {
        glm::vec2 d(std::cos(a), std::sin(a));
        // Distance along the ray to the vertical edges; the smaller of tx and ty is the edge met
        // first. A ray almost parallel to an edge gets a huge distance, so the other one wins.
        float tx = std::fabs(d.x) > 1e-6f ? (rect.width / 2) / std::fabs(d.x) : 1e30f;
        float ty = std::fabs(d.y) > 1e-6f ? (rect.height / 2) / std::fabs(d.y) : 1e30f;
        return centre + d * std::min(tx, ty);
    };
    auto vertex = [&](glm::vec2 p) {
        float fx = rect.width > 0 ? (p.x - mn.x) / rect.width : 0;
        float fy = rect.height > 0 ? (p.y - mn.y) / rect.height : 0;
        return UIVertex{{p.x, p.y, 0}, c, uvAt(fx, fy)};
    };
    // A full turn takes 64 steps and a quarter 16; at least two keep a thin slice from being a
    // single triangle.
    int steps = std::max(2, int(std::ceil(64 * _fillAmount)));
    auto base = static_cast<uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(vertex(centre));
    // One rim point more than there are steps, because each triangle i uses rim points i and i +
    // 1.
    for (int i = 0; i <= steps; ++i) mesh.vertices.push_back(vertex(rim(start + sweep * float(i) / float(steps))));
    for (int i = 0; i < steps; ++i) {
        mesh.indices.push_back(base);
        mesh.indices.push_back(base + 1 + uint32_t(i));
        mesh.indices.push_back(base + 2 + uint32_t(i));
    }
}

void Image::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    if (auto* i = dynamic_cast<const Image*>(&source)) {
        _sprite = i->_sprite;
        _type = i->_type;
        _fillMethod = i->_fillMethod;
        _fillOrigin = i->_fillOrigin;
        _fillAmount = i->_fillAmount;
        _fillClockwise = i->_fillClockwise;
        _fillCenter = i->_fillCenter;
        _preserveAspect = i->_preserveAspect;
    }
}

}  // namespace Engine
