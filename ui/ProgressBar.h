#pragma once
// A sprite drawn partly filled, as a bar or a cool-down dial: a quad cut horizontally or
// vertically, or up to four quads cut radially around a corner, an edge's middle or the centre.
// The bar's bottom-left corner sits at the object's origin, one unit per pixels-per-unit pixels.
// Every effective change rebuilds the vertex list at once (once the component has started).
#include "platform/assets/Sprite.h"
#include "platform/ui/Graphic.h"
#include "ui/WidgetMesh.h"

namespace Kelo {

class ProgressBar final : public Engine::Graphic {
public:
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    std::string_view TypeName() const override { return "Kelo.ProgressBar"; }

    Engine::Ref<Engine::Sprite> sprite() const { return _sprite; }
    void SetSprite(Engine::Ref<Engine::Sprite> s) { _sprite = std::move(s); }  // then SetVerticesDirty
    int fillMethod() const { return _fillMethod; }
    // A different method resets the origin to 0. Values outside 0..4 are kept (they draw the
    // plain quad at fill 1 and nothing below it).
    void SetFillMethod(int method);
    float fillAmount() const { return _fillAmount; }
    void SetFillAmount(float amount);  // clamped to 0..1; NaN is ignored
    const Engine::Color& barColor() const { return color(); }
    void SetBarColor(const Engine::Color& c);  // exact comparison per channel
    int fillOrigin() const { return _fillOrigin; }
    void SetFillOrigin(int origin) { _fillOrigin = origin; }  // authored; then SetVerticesDirty
    bool fillClockwise() const { return _fillClockwise; }
    void SetFillClockwise(bool v) { _fillClockwise = v; }

    // Rebuilds now (after the sprite or the origin was changed).
    void SetBarDirty();
    void FilledSprite();
    bool started() const { return _started; }
    const WidgetMesh& meshData() const { return _mesh; }

    static void AddQuad(WidgetMesh& mesh, const glm::vec2 (&xy)[4], Color32 color, const glm::vec2 (&uv)[4]);
    // Cuts one quad radially; false when nothing of it remains.
    static bool RadialCut(glm::vec2 (&xy)[4], glm::vec2 (&uv)[4], float fill, bool invert, int corner);
    // Moves the corners of one corner array for the angle given by its cosine and sine.
    static void RadialCut(glm::vec2 (&xy)[4], float cos, float sin, bool invert, int corner);

    Engine::Render::TextureView mainTexture() const override;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void Start() override;
    void OnPopulateMesh(Engine::UIMesh& mesh, const Engine::Rect& rect) override;

private:
    // Up to four cut quads of one rebuild, in the order they are appended.
    struct QuadList {
        glm::vec2 xy[4][4];
        glm::vec2 uv[4][4];
        int count = 0;
        void Add(const glm::vec2 (&xy)[4], const glm::vec2 (&uv)[4]);
    };
    // The mesh holds exactly `quads`, as AddQuad would have appended them to an empty mesh.
    static void WriteQuads(WidgetMesh& mesh, const QuadList& quads, Color32 color);
    Engine::Sprite* UsableSprite() const;  // none also when its pixels-per-unit is not positive

    Engine::Ref<Engine::Sprite> _sprite;
    float _fillAmount = 1;
    int _fillMethod = 0;
    int _fillOrigin = 0;
    bool _fillClockwise = true;
    bool _started = false;
    WidgetMesh _mesh;  // the built mesh; empty until started
    Engine::Color _color32Of{-1, -1, -1, -1};  // the colour _color32 was rounded from
    Color32 _color32{0, 0, 0, 0};
};

}  // namespace Kelo
