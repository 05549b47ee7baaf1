#pragma once
// A Bezier curve through control points (authored, or the children's positions), sampled into
// evenly spaced parameter steps and walked by arc length, with one position value in 0..1 that
// a vertical drag (slider mode), a timer (auto-play) or an outside setter (curve-update) moves.
// As the value moves it carries an object along the curve facing a target, rolls linked objects,
// writes "_YOffset" into a private copy of a material, and tells its listeners by how much the
// value changed. Degenerate data (no points, coincident points, no drag range) gives no curve or
// an even spread with a warning, never NaN. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "platform/assets/Material.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Bessel {

// What the slider reads of the primary pointer each frame (screen pixels, y up).
struct PointerFrame {
    bool held = false;
    bool releasedThisFrame = false;
    glm::vec2 position{0, 0};
};

class DrawBesselCurve final : public Engine::Behaviour {
public:
    // Bounds of authored data: sampling costs pointCount x control points squared.
    static constexpr int kMaxPointCount = 4096;
    static constexpr size_t kMaxControlPoints = 64;
    static constexpr size_t kMaxLinkedObjects = 256;
    std::string_view TypeName() const override { return "Bessel.DrawBesselCurve"; }

    // ---- authored ----
    std::vector<glm::vec3> pointTransList;  // world positions; gathered from the children when empty
    int pointCount = 10;
    float originPosValue = 0;
    glm::vec2 limitMoveScope{0, 1};
    float moveScreenScope = 1;
    float movePosMini = 0;
    float moveMultiply = 1;
    bool isOpenSlider = false;
    bool isAutoPlay = false;
    float timeTwoPoint = 0.5f;
    Engine::Ref<Engine::GameObject> moveObject;
    Engine::Ref<Engine::Transform> lookTarget;
    std::vector<Engine::Ref<Engine::GameObject>> linkTransPosXList;
    // The material that receives "_YOffset"; the curve writes into its own copy of it.
    void SetMeshMoveUV(Engine::Material* material);
    Engine::Material* meshMoveUV() const { return _meshMaterial.get(); }

    // ---- state ----
    float movePosValue = 0;
    float movePosMax = 0;
    bool isCurveUpdate = false;
    std::vector<glm::vec3> linePointList;
    std::vector<float> percentPointList;
    int itemIdx = 0;
    float passTime = 0;
    float lastHandPosValue = 0, lastSliderPosValue = 0;
    float lastPosY = 0;
    float changeValue = 0;
    bool isClickDown = false;
    // Listeners: (change of value, minus value times moveMultiply).
    Engine::Event<float, float> NotifyModifyPosValue;

    // The point for a position value (extrapolates outside 0..1; NaN reads as 0).
    glm::vec3 GetCurPos(float value) const;
    // idx / number of sample points.
    float GetMovePosValue(int idx) const;
    void SetClickDownFalse() { isClickDown = false; }
    void SetPointValue();
    void InitPointGo();
    // Builds the samples and the arc-length table from the control points (creation runs it).
    void InitCurve();
    // A flat ribbon `width` wide along the samples, in world space (two vertices per sample).
    struct LineMesh {
        std::vector<glm::vec3> vertices;
        std::vector<uint32_t> indices;
    };
    LineMesh BuildLineMesh(float width) const;
    // The same into `out`, reusing its storage (a ribbon rebuilt every frame allocates nothing).
    void BuildLineMesh(float width, LineMesh& out) const;

    // The pointer the slider reads; the default reads the engine's primary pointer.
    static std::function<PointerFrame()>& PointerSource();

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void AddPointTransList(bool isMenu);
    void InitCurveData();
    void PointToPercentage();
    void SliderMove(float y);
    void AutoPlay(float dt);
    void HandSliderMethod(float& lastValue);
    void PlayAllLinkTransPosX(float change);
    void LookAt();
    void SetMeshUVValue();
    bool Alive() const { return !IsDestroyed(); }

    std::unique_ptr<Engine::Material> _meshMaterial;
    bool _warnedNoRange = false;
};

// Registers "Bessel.DrawBesselCurve" and "Bessel.BesselMoveObject" with the component registry
// (set up from code or scripts). Once per process.
void RegisterSceneComponents();

}  // namespace Bessel
