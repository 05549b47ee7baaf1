/*
 * Builds the textured mesh that shows part of a picture inside a shape. Setters store a value and
 * mark the vertices dirty; BuildShape then turns the stored state and a layout size into vertices,
 * UVs and triangles, with BuildRect for the four-cornered shapes. Head builds into its own mesh
 * for the canvas, while MeshHead builds through a static list and copies the result for its scene
 * renderer. Both refresh through the virtual RebuildNow.
 */
#include "ui/Head.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/physics2d/PolygonCollider2D.h"

namespace Kelo {

using Engine::Color;

void Head::SetTextureDirty(Engine::Ref<Engine::Texture2D> t) {
    if (t.Get() == _texture.Get()) return;
    _texture = std::move(t);
    SetVerticesDirty();
    SetMaterialDirty();
}

void Head::SetFactor(float f) {
    if (f == _factor) return;
    _factor = f;
    SetVerticesDirty();
}

void Head::SetCenterPosition(glm::vec2 p) {
    if (p.x == _centerPos.x && p.y == _centerPos.y) return;
    _centerPos = p;
    SetVerticesDirty();
}

void Head::SetTextureOriginSize(glm::vec2 s) {
    if (s.x == _originSize.x && s.y == _originSize.y) return;
    _originSize = s;
    SetVerticesDirty();
}

void Head::SetPolygon(std::vector<glm::vec2> verts, std::vector<int32_t> tris) {
    _polygonVerts = std::move(verts);
    _polygonTris = std::move(tris);
    SetVerticesDirty();
}

// The collider's mesh comes in world space and is brought into this object's local space, where
// BuildShape expects the points. SetPolygon is reached only after both checks, so a failure leaves
// the saved polygon as it was.
Engine::Result<void> Head::SavePolygon() {
    auto* collider = GetComponent<Engine::PolygonCollider2D>();
    if (!collider) return Engine::Fail("SavePolygon on '" + gameObject().Name() + "': the object has no PolygonCollider2D");
    auto mesh = collider->CreateMesh();
    if (!mesh) return Engine::Fail("SavePolygon: " + mesh.Error());
    std::vector<glm::vec2> verts;
    std::vector<int32_t> tris;
    verts.reserve(mesh->vertices.size());
    tris.reserve(mesh->triangles.size());
    for (const auto& w : mesh->vertices) {
        glm::vec3 local = transform().InverseTransformPoint(w);
        verts.push_back({local.x, local.y});
    }
    for (uint32_t i : mesh->triangles) tris.push_back(static_cast<int32_t>(i));
    SetPolygon(std::move(verts), std::move(tris));
    return {};
}

const char* Head::HeadTypeName(HeadType t) {
    switch (t) {
        case HeadType::Circle: return "Circle";
        case HeadType::Rect: return "Rect";
        case HeadType::Parallelogram: return "Parallelogram";
        case HeadType::Full: return "Full";
        case HeadType::Polygon: return "Polygon";
    }
    return "Rect";
}

std::string Head::GetHeadTypeString() const { return HeadTypeName(_headType); }

void Head::UpdateShow(int frameNum) {
    if (frameNum <= 0) {
        RebuildNow();
        return;
    }
    StartRoutine(updateShow(frameNum));
}

Engine::Routine Head::updateShow(int frames) {
    for (int i = 0; i < frames; ++i) {
        // The wait comes first, so layout changes made later in the same frame are already in the
        // rebuild.
        co_await Engine::EndOfFrame{};
        RebuildNow();
    }
}

void Head::Update() {
    // A polygon follows its object every frame (while it has a non-zero scale).
    if (_headType != HeadType::Polygon) return;
    glm::vec3 s = transform().lossyScale();
    // A zero scale has no inverse and nothing to show; the last mesh stays until the object has a
    // size again.
    if (s.x == 0 || s.y == 0 || s.z == 0) return;
    RebuildNow();
}

// MeshHead overrides this, so Update and UpdateShow refresh the scene mesh there instead of the
// canvas one.
void Head::RebuildNow() {
    SetVerticesDirty();
    Rebuild();
}

Engine::Render::TextureView Head::mainTexture() const {
    if (Engine::Texture2D* t = _texture.Get()) return {t->Pixels().data(), t->Width(), t->Height()};
    return Graphic::mainTexture();  // the material's, else plain white
}

// Corners run bottom-left, top-left, top-right, bottom-right, and both triangles and the UV list
// rely on that order. (cu, cv) is the texture point at the pivot; bu and bv are the texture spans
// of the full width and height. A 100 x 200 rectangle with a centred pivot has corners at x -50
// and 50, y -100 and 100.
void Head::BuildRect(WidgetMesh& mesh, float w, float h, glm::vec2 p, float cu, float cv, float bu, float bv, float ow,
                     bool full) const {
    Color32 c = ToColor32(color());
    glm::vec2 pos[4] = {{-w * p.x, -h * p.y}, {-w * p.x, h * p.y}, {w * p.x, h * p.y}, {w * p.x, -h * p.y}};
    glm::vec2 uv[4] = {{cu - bu * p.x, cv - bv * p.y},
                       {cu - bu * p.x, cv + bv * (1 - p.y)},
                       {cu + bu * (1 - p.x), cv + bv * (1 - p.y)},
                       {cu + bu * (1 - p.x), cv - bv * p.y}};
    if (full) {
        uv[0] = {0, 0};
        uv[1] = {0, 1};
        uv[2] = {1, 1};
        uv[3] = {1, 0};
    }
    if (_headType == HeadType::Parallelogram) {
        // Only two opposite corners move, by a fifth of the width: at width 100 the top-left goes
        // from -50 to -30 and the bottom-right from 50 to 30.
        float s = 0.2f * w;
        pos[1].x += s;
        pos[3].x -= s;
        uv[1].x += s / ow;  // the zoom does not apply to the slant
        uv[3].x -= s / ow;
    }
    for (int i = 0; i < 4; ++i) mesh.vertices.push_back({{pos[i], 0}, c, uv[i]});
    mesh.AddTriangle(0, 1, 2);
    mesh.AddTriangle(2, 3, 0);
}

void Head::BuildShape(WidgetMesh& mesh, float w, float h, glm::vec2 p) const {
    // Cleared before the texture check, so a head without a texture draws nothing rather than its
    // last shape.
    mesh.Clear();
    Engine::Texture2D* tex = _texture.Get();
    if (!tex) return;
    const float tw = float(tex->Width()), th = float(tex->Height());
    if (!(tw > 0) || !(th > 0)) return;
    // A 0 or NaN origin size measures the centre in the texture's own pixels.
    const float ow = _originSize.x > 0 ? _originSize.x : tw;
    const float oh = _originSize.y > 0 ? _originSize.y : th;
    const float f = _factor;
    // The texture's size cancels out, so a smaller copy of the picture keeps the same centre. The
    // y is measured from the top while v runs from the bottom: at origin size 613 x 1334, the
    // centre (306.5, 333.5) gives cu 0.5 and cv 0.75.
    const float cu = (tw / ow * _centerPos.x) / tw;
    const float cv = (th - th / oh * _centerPos.y) / th;
    Color32 c = ToColor32(color());
    // Maps a local point to its UV: with factor 2 on a texture 512 wide, x = 64 lies 0.25 to the
    // right of cu.
    auto pointUv = [&](float x, float y) { return glm::vec2(cu + f * (1 / tw) * x, cv + f * (1 / th) * y); };

    switch (_headType) {
        case HeadType::Circle: {
            mesh.vertices.push_back({{0, 0, 0}, c, {cu, cv}});
            // The radius comes from the width alone: width 100 with a centred pivot gives 50,
            // whatever the height.
            const float r = w * p.x;
            for (int k = 0; k < kCircleSegments; ++k) {
                // The step is 2π / 30 written out, so it must change together with
                // kCircleSegments.
                float theta = float(k) * 0.20943952f;
                float x = r * std::cos(theta), y = r * std::sin(theta);
                mesh.vertices.push_back({{x, y, 0}, c, pointUv(x, y)});
            }
            // Vertex 0 is the centre and 1 to 30 are the rim. This loop makes 29 triangles and the
            // line after it joins rim point 30 back to 1.
            for (int k = 2; k <= kCircleSegments; ++k) mesh.AddTriangle(k - 1, 0, k);
            mesh.AddTriangle(kCircleSegments, 0, 1);
            return;
        }
        case HeadType::Polygon:
            // With fewer than three points or indices the polygon is drawn as a plain rectangle,
            // through the break below.
            if (_polygonVerts.size() > 2 && _polygonTris.size() > 2) {
                const auto count = static_cast<int64_t>(_polygonVerts.size());
                // One or two indices left over at the end are ignored.
                for (size_t i = 0; i + 2 < _polygonTris.size(); i += 3) {
                    int32_t a = _polygonTris[i], b = _polygonTris[i + 1], d = _polygonTris[i + 2];
                    // a saved triangle that names a vertex the list lacks is dropped
                    if (a < 0 || b < 0 || d < 0 || a >= count || b >= count || d >= count) continue;
                    mesh.AddTriangle(a, b, d);
                }
                for (const auto& v : _polygonVerts) mesh.vertices.push_back({{v.x, v.y, 0}, c, pointUv(v.x, v.y)});
                return;
            }
            break;
        default:
            break;
    }
    // Reduces to f * w / ow, the part of the origin width on show: factor 1 and width 306.5 on 613
    // give 0.5.
    const float bu = tw / ow * (f * (w / tw));
    const float bv = th / oh * (f * (h / th));
    BuildRect(mesh, w, h, p, cu, cv, bu, bv, ow, _headType == HeadType::Full);
}

void Head::OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect& rect) {
    glm::vec2 pivot{0.5f, 0.5f};
    if (auto* rt = rectTransform()) pivot = rt->pivot();
    BuildShape(_built, rect.width, rect.height, pivot);
    ToCanvasMesh(_built, mesh);
}

void Head::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    if (auto* o = dynamic_cast<const Head*>(&source)) {
        _texture = o->_texture;
        _centerPos = o->_centerPos;
        _originSize = o->_originSize;
        _headType = o->_headType;
        _factor = o->_factor;
        _polygonVerts = o->_polygonVerts;
        _polygonTris = o->_polygonTris;
    }
}

// A scratch list for one build at a time; RebuildMesh must copy its result out before another
// MeshHead builds.
WidgetMesh MeshHead::s_HeadVertexHelper;

Engine::Material& MeshHead::propertyBlock() {
    if (!_block) _block = std::make_unique<Engine::Material>(gameObject().Name() + " (property block)", "");
    return *_block;
}

void MeshHead::SetMaterialDirty() {
    if (auto t = texture()) propertyBlock().SetTexture("_MainTex", t);
}

void MeshHead::RebuildMesh() {
    glm::vec2 size{0, 0}, pivot{0.5f, 0.5f};
    if (auto* rt = rectTransform()) {
        Engine::Rect r = rt->rect();
        size = {r.width, r.height};
        pivot = rt->pivot();
    }
    // Built through the shared list, then copied: the mesh keeps its own storage.
    BuildShape(s_HeadVertexHelper, size.x, size.y, pivot);
    _sceneMesh.vertices.assign(s_HeadVertexHelper.vertices.begin(), s_HeadVertexHelper.vertices.end());
    _sceneMesh.triangles.assign(s_HeadVertexHelper.triangles.begin(), s_HeadVertexHelper.triangles.end());
    // SetTexture marks nothing dirty, so handing the texture over on each rebuild is what gets it
    // into the property block.
    SetMaterialDirty();
}

}  // namespace Kelo
