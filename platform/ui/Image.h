#pragma once
// A sprite drawn in the rectangle: simple (stretched), sliced (borders kept, centre stretched)
// or filled (a share of it, horizontally, vertically or radially). No sprite draws plain colour.
#include "platform/assets/Sprite.h"
#include "platform/ui/Graphic.h"

namespace Engine {

// Not final: the host adds an image that takes hits only inside a polygon.
class Image : public Graphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial360 = 4 };
    // Horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 bottom, 1 right, 2 top, 3 left.
    std::string_view TypeName() const override { return "Engine.UI.Image"; }

    Ref<Sprite> sprite() const { return _sprite; }
    void SetSprite(Ref<Sprite> s) { _sprite = std::move(s); SetVerticesDirty(); }
    Type type() const { return _type; }
    void SetType(Type t) { _type = t; SetVerticesDirty(); }
    FillMethod fillMethod() const { return _fillMethod; }
    void SetFillMethod(FillMethod m) { _fillMethod = m; SetVerticesDirty(); }
    int fillOrigin() const { return _fillOrigin; }
    void SetFillOrigin(int o) { _fillOrigin = o; SetVerticesDirty(); }
    // Clamped to 0..1.
    float fillAmount() const { return _fillAmount; }
    void SetFillAmount(float a);
    bool fillClockwise() const { return _fillClockwise; }
    void SetFillClockwise(bool v) { _fillClockwise = v; SetVerticesDirty(); }
    bool fillCenter() const { return _fillCenter; }
    void SetFillCenter(bool v) { _fillCenter = v; SetVerticesDirty(); }
    bool preserveAspect() const { return _preserveAspect; }
    void SetPreserveAspect(bool v) { _preserveAspect = v; SetVerticesDirty(); }
    // The sprite's size in canvas units (its rect's pixels).
    void SetNativeSize();

    Render::TextureView mainTexture() const override;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void OnPopulateMesh(UIMesh& mesh, const Rect& rect) override;

private:
    Ref<Sprite> _sprite;
    Type _type = Type::Simple;
    FillMethod _fillMethod = FillMethod::Horizontal;
    int _fillOrigin = 0;
    float _fillAmount = 1;
    bool _fillClockwise = true;
    bool _fillCenter = true;
    bool _preserveAspect = false;
};

}  // namespace Engine
