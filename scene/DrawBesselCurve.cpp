/*
 * Samples control points into a polyline with an arc-length table and drives one position value
 * along it. Awake builds both and applies the start value; then each Update picks one driver: the
 * slider first, else auto-play, else a value set from outside. Slider and outside values pass
 * through HandSliderMethod, which notifies, turns and places the object, while auto-play steps
 * from sample to sample itself. The "last" values hold what was already handled, so code comparing
 * with them must run before they are overwritten. Listeners may destroy the curve during a
 * notification, hence the Alive() checks afterwards.
 */
#include "scene/DrawBesselCurve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"

namespace Bessel {

using namespace Engine;

namespace {
constexpr float kReferenceWidth = 750;

std::string Who(const DrawBesselCurve& c) { return "[DrawBesselCurve] '" + c.gameObject().Name() + "': "; }

// Turns `t` so its forward (+z) axis points along `dir`; a zero direction leaves it as it is.
void Face(Transform& t, const glm::vec3& dir) {
    float len = glm::length(dir);
    // Written as a negated test so that a NaN length also leaves the rotation alone.
    if (!(len > 1e-6f)) return;
    glm::vec3 f = dir / len;
    // A look rotation needs an up vector that is not parallel to the forward one, so nearly
    // vertical directions use z as up.
    glm::vec3 up = std::abs(f.y) > 0.999f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    t.SetRotation(glm::quatLookAtLH(f, up));
}
}  // namespace

// Hands out a reference to the one shared function, so assigning to it replaces the pointer for
// every curve.
std::function<PointerFrame()>& DrawBesselCurve::PointerSource() {
    static std::function<PointerFrame()> source = [] {
        static bool wasHeld = false;
        static int64_t lastFrame = -1;
        static PointerFrame frame;
        // Without this check a second curve reading in the same frame would find wasHeld already
        // updated and miss the release.
        if (Time::frameCount() != lastFrame) {  // one reading per frame, shared by every curve
            lastFrame = Time::frameCount();
            const PointerEventData* s = PointerInput::State(0);
            frame.held = PointerInput::IsPressed(0);
            frame.releasedThisFrame = wasHeld && !frame.held;
            frame.position = s ? s->position : glm::vec2(0);
            wasHeld = frame.held;
        }
        return frame;
    };
    return source;
}

// Null drops the private copy, after which SetMeshUVValue does nothing.
void DrawBesselCurve::SetMeshMoveUV(Material* material) {
    if (!material) {
        _meshMaterial.reset();
        return;
    }
    // a copy of its own, so this curve's offset does not reach other users of the material
    auto copy = std::make_unique<Material>(material->Name() + " (Instance)", material->ShaderName());
    copy->SetShader(material->GetShader());
    for (const auto& [k, v] : material->Floats()) copy->SetFloat(k, v);
    for (const auto& [k, v] : material->Colors()) copy->SetColor(k, v);
    for (const auto& [k, v] : material->Textures()) copy->SetTexture(k, v);
    _meshMaterial = std::move(copy);
    // The new copy gets the current offset at once instead of waiting for the next move.
    SetMeshUVValue();
}

void DrawBesselCurve::Awake() {
    movePosValue = originPosValue;
    float w = float(Screen::width()), h = float(Screen::height());
    // The height is scaled to a 750 wide reference: a 1500 x 3000 screen with moveScreenScope 1
    // gives 3000 / 2 = 1500. A zero width gives 0, which SliderMove refuses as a range.
    movePosMax = w > 0 ? moveScreenScope * (h / (w / kReferenceWidth)) : 0;
    InitCurve();
    HandSliderMethod(lastSliderPosValue);
    if (!Alive()) return;
    SetMeshUVValue();
}

void DrawBesselCurve::InitCurve() {
    AddPointTransList(false);
    InitCurveData();
    PointToPercentage();
}

// With isMenu the points are gathered again from the children; without it existing points win and
// the children only fill an empty list.
void DrawBesselCurve::AddPointTransList(bool isMenu) {
    if (isMenu) pointTransList.clear();
    if (!pointTransList.empty()) return;
    Transform& t = transform();
    for (size_t i = 0; i < t.childCount() && pointTransList.size() < kMaxControlPoints; ++i)
        pointTransList.push_back(t.GetChild(i).position());
}

// An early return leaves linePointList empty and isCurveUpdate false, which the other methods take
// as "no curve".
void DrawBesselCurve::InitCurveData() {
    linePointList.clear();
    isCurveUpdate = false;
    if (pointTransList.size() > kMaxControlPoints) {
        Debug::LogWarning(Who(*this) + std::to_string(pointTransList.size()) + " control points, the first " +
                          std::to_string(kMaxControlPoints) + " are used");
        pointTransList.resize(kMaxControlPoints);
    }
    if (pointTransList.size() < 2) {
        Debug::LogWarning(Who(*this) + std::to_string(pointTransList.size()) +
                          " control points, at least 2 are needed: no curve");
        return;
    }
    if (pointCount < 1) {
        Debug::LogWarning(Who(*this) + "pointCount " + std::to_string(pointCount) + " is below 1: no curve");
        return;
    }
    if (pointCount > kMaxPointCount) {
        Debug::LogWarning(Who(*this) + "pointCount " + std::to_string(pointCount) + " is above " +
                          std::to_string(kMaxPointCount) + ": " + std::to_string(kMaxPointCount) + " are used");
        pointCount = kMaxPointCount;
    }
    std::vector<glm::vec3> work;
    for (int i = 0; i < pointCount; ++i) {
        float t = float(i) / float(pointCount);
        work = pointTransList;
        // For heights 0, 10, 0 at t = 0.5 the first round gives 5, 5 and the second 5, which stays
        // in work[0].
        for (size_t n = work.size(); n > 1; --n)  // de Casteljau: one point fewer each round
            for (size_t j = 0; j + 1 < n; ++j) work[j] = work[j] + (work[j + 1] - work[j]) * t;
        linePointList.push_back(work[0]);
    }
    // The loop stops one step short of t = 1, so the last control point is added exactly;
    // pointCount 10 yields 11 samples.
    linePointList.push_back(pointTransList.back());
    if (linePointList.size() == size_t(pointCount) + 1) isCurveUpdate = true;
}

// Fills percentPointList with each sample's share of the travelled length, index for index with
// linePointList. Samples at distances 0, 1 and 4 from the start get 0, 0.25 and 1.
void DrawBesselCurve::PointToPercentage() {
    percentPointList.clear();
    const size_t n = linePointList.size();
    if (n == 0) return;
    std::vector<float> running(n, 0);
    for (size_t i = 1; i < n; ++i) running[i] = running[i - 1] + glm::distance(linePointList[i - 1], linePointList[i]);
    const float total = running.back();
    if (!(total > 0) || !std::isfinite(total)) {
        Debug::LogWarning(Who(*this) + "the curve has no length: its sample points are spread evenly");
        for (size_t i = 0; i < n; ++i) percentPointList.push_back(n > 1 ? float(i) / float(n - 1) : 0.0f);
        return;
    }
    for (size_t i = 0; i < n; ++i) percentPointList.push_back(running[i] / total);
    percentPointList.back() = 1;
}

// Finds the first sample whose share exceeds the value, stopping at the last one, and interpolates
// from the sample before it. With shares 0, 0.25, 1 at distances 0, 1, 4, the value 0.5 falls a
// third into the second segment, at distance 2. The same formula extrapolates: 1.25 lands at
// distance 5.
glm::vec3 DrawBesselCurve::GetCurPos(float value) const {
    const size_t n = linePointList.size();
    if (n == 0) {
        Debug::LogWarning("获取当前的值数量为空");
        return glm::vec3(0);
    }
    if (n == 1 || percentPointList.size() != n) return linePointList[0];
    if (std::isnan(value)) value = 0;
    size_t k = 1;
    while (k < n - 1 && !(percentPointList[k] > value)) ++k;
    float a = percentPointList[k - 1], b = percentPointList[k];
    // Coincident samples have equal shares; t = 0 then avoids dividing by zero.
    float t = b > a ? (value - a) / (b - a) : 0;
    return linePointList[k - 1] + (linePointList[k] - linePointList[k - 1]) * t;
}

float DrawBesselCurve::GetMovePosValue(int idx) const {
    if (linePointList.empty()) {
        Debug::LogError("linePointList Count is zero");
        return 0;
    }
    // Divides by the count, not by the last index: with 11 samples, index 10 gives 10/11.
    return float(idx) / float(linePointList.size());
}

void DrawBesselCurve::Update() {
    PointerFrame p = PointerSource() ? PointerSource()() : PointerFrame{};
    // Clearing the flag makes the next press record a new starting height instead of measuring
    // from the old one.
    if (p.releasedThisFrame) isClickDown = false;
    if (isOpenSlider) {
        if (p.held && movePosValue >= 0 && movePosValue <= 1) SliderMove(p.position.y);
        return;
    }
    if (isAutoPlay) {
        AutoPlay(float(Time::deltaTime()));
    } else if (isCurveUpdate) {
        // Must precede HandSliderMethod, which sets lastHandPosValue to the current value and so
        // erases the difference.
        if (lastHandPosValue != movePosValue) PlayAllLinkTransPosX(movePosValue - lastHandPosValue);
        HandSliderMethod(lastHandPosValue);
        if (!Alive()) return;
        SetMeshUVValue();
    }
}

// Turns vertical pointer travel into a change of the value; the first call of a press only records
// the height. With movePosMax 1500, dragging up from 100 to 250 adds 150 / 1500 = 0.1, and
// dragging down subtracts.
void DrawBesselCurve::SliderMove(float y) {
    changeValue = std::abs(lastPosY - y);
    if (!isClickDown) {
        isClickDown = true;
        lastPosY = y;
        return;
    }
    if (changeValue < movePosMini) return;  // small moves add up until they reach the step
    if (!(movePosMax > 0) || !std::isfinite(movePosMax)) {
        if (!_warnedNoRange)
            Debug::LogWarning(Who(*this) + "no drag range (movePosMax " + std::to_string(movePosMax) +
                              "): the slider does not move");
        _warnedNoRange = true;
        lastPosY = y;
        return;
    }
    float a = changeValue / movePosMax;
    if (lastPosY - y < 0) {
        movePosValue += a;
        // A step cut off at the limit does not roll the linked objects.
        if (movePosValue > limitMoveScope.y) movePosValue = limitMoveScope.y;
        else PlayAllLinkTransPosX(changeValue);
    } else {
        movePosValue -= a;
        if (movePosValue < limitMoveScope.x) movePosValue = limitMoveScope.x;
        else PlayAllLinkTransPosX(-changeValue);
    }
    lastPosY = y;
    HandSliderMethod(lastSliderPosValue);
    if (!Alive()) return;
    SetMeshUVValue();
}

// Advances one sample whenever the dwell has passed: with timeTwoPoint 0.5 and frames of 0.2 s,
// the third frame moves.
void DrawBesselCurve::AutoPlay(float dt) {
    passTime += dt;
    if (!(passTime > timeTwoPoint)) return;
    passTime = 0;  // the time past the dwell is dropped, not carried
    const int n = int(linePointList.size());
    if (n == 0) return;
    // The list may have been rebuilt shorter since the last step.
    itemIdx = std::clamp(itemIdx, 0, n - 1);
    LookAt();
    if (GameObject* mo = moveObject.Get()) mo->transform().SetLocalPosition(linePointList[size_t(itemIdx)]);
    // lastHandPosValue still holds the value before the previous step here, so the linked objects
    // roll by that step's change, one step behind.
    PlayAllLinkTransPosX(movePosValue - lastHandPosValue);
    lastHandPosValue = movePosValue;
    movePosValue = GetMovePosValue(itemIdx);
    SetMeshUVValue();
    itemIdx = (itemIdx + 1) % n;
    Ref<DrawBesselCurve> self(this);
    KeepAlive keep;
    // The first argument looks ahead, because itemIdx has already advanced: it is the distance
    // from the current value to the next, and -10/11 when 11 samples wrap to the start. No member
    // is used after this call, as a listener may destroy the curve.
    NotifyModifyPosValue.Invoke(GetMovePosValue(itemIdx) - movePosValue, -GetMovePosValue(itemIdx - 1) * moveMultiply);
}

// lastValue refers to one of this object's own members, so it must not be written once a listener
// has destroyed the curve. Going from 0.3 to 0.5 with moveMultiply 2 sends (0.2, -1); an unchanged
// value sends nothing but still places the object.
void DrawBesselCurve::HandSliderMethod(float& lastValue) {
    float d = movePosValue - lastValue;
    if (d != 0) {
        Ref<DrawBesselCurve> self(this);
        KeepAlive keep;
        NotifyModifyPosValue.Invoke(d, -movePosValue * moveMultiply);
        if (!self) return;  // a listener destroyed this curve
    }
    LookAt();
    if (GameObject* mo = moveObject.Get()) mo->transform().SetPosition(GetCurPos(movePosValue));
    lastValue = movePosValue;
}

// Rolls by 0.4 degrees per unit of change, so 50 gives 20 degrees. The turn is multiplied on the
// right and therefore goes around each object's own x axis.
void DrawBesselCurve::PlayAllLinkTransPosX(float change) {
    const glm::quat turn = glm::angleAxis(glm::radians(0.4f * change), glm::vec3(1, 0, 0));
    for (size_t i = 0; i < linkTransPosXList.size() && i < kMaxLinkedObjects; ++i)
        if (GameObject* go = linkTransPosXList[i].Get()) {
            Transform& t = go->transform();
            t.SetLocalRotation(t.localRotation() * turn);
        }
}

// Aims from where the object stands now; callers run it before they move the object. Without a
// live lookTarget it faces sample itemIdx.
void DrawBesselCurve::LookAt() {
    GameObject* mo = moveObject.Get();
    if (!mo) return;
    if (Transform* target = lookTarget.Get()) {
        Face(mo->transform(), target->position() - mo->transform().position());
    } else if (!linePointList.empty()) {
        size_t i = size_t(std::clamp(itemIdx, 0, int(linePointList.size()) - 1));
        Face(mo->transform(), linePointList[i] - mo->transform().position());
    }
}

void DrawBesselCurve::SetMeshUVValue() {
    if (_meshMaterial) _meshMaterial->SetFloat("_YOffset", movePosValue);
}

// Replaces only the control points; the samples stay as they were until InitCurve runs.
void DrawBesselCurve::SetPointValue() { AddPointTransList(true); }

// The reverse of gathering: writes the points back to the children, reusing and renaming existing
// ones and creating the rest. Children beyond the point count are left alone.
void DrawBesselCurve::InitPointGo() {
    if (pointTransList.empty()) {
        Debug::LogWarning("当前点数据数量为0，无法生成子物体数据，请先自己摆放子物体");
        return;
    }
    for (size_t n = 0; n < pointTransList.size(); ++n) {
        std::string name = "Pos_" + std::to_string(n);
        if (n < transform().childCount()) {
            Transform& child = transform().GetChild(n);
            child.SetPosition(pointTransList[n]);
            child.gameObject().SetName(name);
        } else {
            GameObject& child = GameObject::Create(name, &gameObject());
            child.transform().SetPosition(pointTransList[n]);
        }
    }
}

DrawBesselCurve::LineMesh DrawBesselCurve::BuildLineMesh(float width) const {
    LineMesh m;
    BuildLineMesh(width, m);
    return m;
}

// Each sample yields two vertices, left then right of the direction of travel, and each segment
// two triangles: 3 samples make 6 vertices and 12 indices.
void DrawBesselCurve::BuildLineMesh(float width, LineMesh& m) const {
    const size_t n = linePointList.size();
    if (n < 2 || !(width > 0)) {
        m.vertices.clear();
        m.indices.clear();
        return;
    }
    const float h = width / 2;
    m.vertices.resize(2 * n);
    m.indices.resize(6 * (n - 1));
    glm::vec3* v = m.vertices.data();
    uint32_t* idx = m.indices.data();
    for (size_t i = 0; i < n; ++i) {
        // the side direction of the neighbouring segments, in the x/y plane
        glm::vec3 a = linePointList[i == 0 ? 0 : i - 1], b = linePointList[i == n - 1 ? n - 1 : i + 1];
        glm::vec2 d(b.x - a.x, b.y - a.y);
        float len = glm::length(d);
        // With no direction in the x/y plane, the ribbon is widened along y rather than divided by
        // zero.
        glm::vec2 side = len > 1e-6f ? glm::vec2(-d.y, d.x) / len : glm::vec2(0, 1);
        *v++ = linePointList[i] + glm::vec3(side * h, 0);
        *v++ = linePointList[i] - glm::vec3(side * h, 0);
        if (i + 1 < n) {
            const auto k = uint32_t(2 * i);
            // The first segment gives 0, 1, 2 and 2, 1, 3, two triangles with the same winding.
            idx[0] = k, idx[1] = k + 1, idx[2] = k + 2, idx[3] = k + 2, idx[4] = k + 1, idx[5] = k + 3;
            idx += 6;
        }
    }
}

void DrawBesselCurve::OnDestroy() {
    lastHandPosValue = 0;
    lastSliderPosValue = 0;
    isCurveUpdate = false;
    isClickDown = false;
    percentPointList.clear();
    linePointList.clear();
}

}  // namespace Bessel
