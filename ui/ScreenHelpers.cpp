/*
 * Fits scalers, backgrounds and layout nodes to the screen, each through an Apply step that leaves
 * the node alone when a size it needs is missing. Canvas helpers also register in one shared
 * state, which holds the last known orientation, resolution and safe area together with the
 * listeners. ResolutionChanged, OrientationChanged and SafeAreaChanged read the screen when
 * called, update that state first and then notify listeners or refit the helpers.
 */
#include "ui/ScreenHelpers.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <sstream>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Screen.h"

namespace Kelo {

using namespace Engine;

namespace {

bool UsableDesign(float w, float h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; }

// Fills w and h even when it returns false, so callers test the result before dividing.
bool ScreenSize(float& w, float& h) {
    w = float(Screen::width());
    h = float(Screen::height());
    return w > 0 && h > 0;
}

// One state for all helpers. isLandscape stays false until a change is reported or SetIsLandscape
// is called; Awake does not derive it.
struct Shared {
    std::vector<Ref<CanvasHelper>> helpers;
    Event<> onResolutionChange;
    Event<> onOrientationChange;
    bool isLandscape = false;
    bool initialized = false;
    ScreenOrientation lastOrientation = ScreenOrientation::Portrait;
    Vector2 lastResolution{0, 0};
    Rect lastSafeArea{};
};
Shared& State() {
    static Shared s;
    return s;
}

// Drops dead references on the way, which is why HelperCount calls it before counting.
CanvasHelper* FirstHelper() {
    auto& hs = State().helpers;
    std::erase_if(hs, [](const Ref<CanvasHelper>& h) { return !h; });
    return hs.empty() ? nullptr : hs.front().Get();
}

std::string Vec(const Vector2& v) {
    std::ostringstream out;
    out.precision(2);
    out << std::fixed << "(" << v.x << ", " << v.y << ")";
    return out.str();
}

std::string RectText(const Rect& r) {
    std::ostringstream out;
    out.precision(2);
    out << std::fixed << "(x:" << r.x << ", y:" << r.y << ", width:" << r.width << ", height:" << r.height << ")";
    return out.str();
}

void InvokeListeners(Event<>& event, const char* what) {
    event.InvokeEach([what](auto call) {
        // Caught per listener, so one that fails does not keep the rest from being called.
        try { call(); } catch (const std::exception& e) {
            Debug::LogError(std::string("[UI] A ") + what + " listener failed: " + e.what());
        }
    });
}

}  // namespace

// ---- ScreenSetting ----
void ScreenSetting::UpdateSize(float width, float height) {
    defaultWidth = width;
    defaultHeight = height;
    Apply();
}

bool ScreenSetting::Apply() {
    auto* scaler = gameObject().GetComponent<CanvasScaler>();
    float w, h;
    if (!scaler || !ScreenSize(w, h) || !UsableDesign(defaultWidth, defaultHeight)) return false;
    // 750 / 1334 is about 0.562: a 1080 x 1920 screen (0.5625) matches by height, a 1080 x 2400
    // one (0.45) by width.
    scaler->matchWidthOrHeight = defaultAspectRatio() <= w / h ? 1.0f : 0.0f;
    return true;
}

// ---- BgSetting ----
void BgSetting::UpdateSize(float width, float height) {
    defaultWidth = width;
    defaultHeight = height;
    Apply();
}

bool BgSetting::Apply() {
    float w, h;
    if (!ScreenSize(w, h) || !UsableDesign(defaultWidth, defaultHeight)) return false;
    if (h < w) {
        // With the default design, a 1334 x 750 screen gives 1.779 + 1.779 / 1.779, a scale of
        // about 2.78.
        float s = w / defaultWidth + (defaultHeight / defaultWidth) / (w / h);
        transform().SetLocalScale(Vector3(s, s, s));
        return true;
    }
    int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);  // halves to even
    // nearbyint follows the current rounding mode, hence the switch before it and the restore
    // after. 1080 / 1920 is 56.25 percent, rounds to 56 and so counts as 0.56.
    double a = std::nearbyint(double(w) / double(h) * 100.0);
    std::fesetround(mode);
    // A portrait screen with a larger ratio keeps the scale it has, and Apply still returns true.
    if (a / 100.0 <= 0.56) transform().SetLocalScale(Vector3(1, 1, 1));
    return true;
}

// ---- SafeAreaFixPos ----
bool SafeAreaFixPos::Apply() {
    auto* self = dynamic_cast<RectTransform*>(&transform());
    if (!self) return false;
    GameObject* canvasObject = GameObject::Find("UI/Canvas");
    auto* canvas = canvasObject ? dynamic_cast<RectTransform*>(&canvasObject->transform()) : nullptr;
    if (!canvas) return false;
    Rect r = canvas->rect();
    if (!(r.width > 0 && r.height > 0)) return false;  // the first frame or a minimised window
    if (changeRect) {
        // With both anchors on one point the size delta is the size itself, so the anchors change
        // along with it.
        self->SetAnchorMin({0.5f, 0.5f});
        self->SetAnchorMax({0.5f, 0.5f});
        self->SetSizeDelta({r.width, r.height});
    }
    // Placed last, so the new anchors and size cannot shift the node afterwards.
    self->SetPosition(canvas->position());
    return true;
}

// ---- CanvasHelper ----
void CanvasHelper::Awake() {
    auto& s = State();
    // A second Awake on the same helper must not list it twice, or it would be fitted twice.
    if (std::none_of(s.helpers.begin(), s.helpers.end(), [this](const Ref<CanvasHelper>& h) { return h.Get() == this; }))
        s.helpers.emplace_back(this);
    for (size_t i = 0; i < transform().childCount(); ++i) {
        Transform& c = transform().GetChild(i);
        // Only direct children are searched and the first match ends it; if that is no
        // RectTransform, _safeArea is null and ApplySafeArea returns false.
        if (c.gameObject().Name() == "SafeArea") {
            _safeArea = dynamic_cast<RectTransform*>(&c);
            break;
        }
    }
    // Only the first helper takes the baseline. If later ones did, a change not yet reported would
    // be overwritten and never announced.
    if (!s.initialized) {
        s.initialized = true;
        s.lastOrientation = Screen::orientation();
        s.lastResolution = Vector2(float(Screen::width()), float(Screen::height()));
        s.lastSafeArea = Screen::safeArea();
    }
}

void CanvasHelper::OnDestroy() {
    std::erase_if(State().helpers, [this](const Ref<CanvasHelper>& h) { return !h || h.Get() == this; });
}

bool CanvasHelper::ApplySafeArea() { return ApplySafeArea(Screen::safeArea()); }

bool CanvasHelper::ApplySafeArea(const Rect& safeArea) {
    RectTransform* sa = _safeArea.Get();
    if (!sa) return false;
    // The root canvas covers the screen: its pixel size is the screen's.
    float cw, ch;
    if (!ScreenSize(cw, ch)) return false;
    // The negated test also turns away NaN sizes.
    if (!(safeArea.width > 0 && safeArea.height > 0) || !std::isfinite(safeArea.x) || !std::isfinite(safeArea.y)) return false;
    Vector2 mn(safeArea.x, safeArea.y), mx(safeArea.x + safeArea.width, safeArea.y + safeArea.height);
    // A 750 x 1724 area may be 1624 high, so the excess of 100 comes off as 50 at each end.
    if (safeArea.height > safeArea.width * kMaxAspect) {
        float d = (safeArea.height - safeArea.width * kMaxAspect) / 2;
        mn.y += d;
        mx.y -= d;
    }
    // Anchors are fractions of the screen: a lower edge at 120 pixels of 2400 becomes 0.05.
    mn = Vector2(mn.x / cw, mn.y / ch);
    mx = Vector2(mx.x / cw, mx.y / ch);
    sa->SetAnchorMin(mn);
    sa->SetAnchorMax(mx);
    Debug::Log("Applied SafeArea:\n Screen.orientation: " + std::string(OrientationName(Screen::orientation())) +
               "\n Screen.safeArea.position: " + Vec({safeArea.x, safeArea.y}) +
               "\n Screen.safeArea.size: " + Vec({safeArea.width, safeArea.height}) + "\n Screen.width / height: (" +
               std::to_string(Screen::width()) + ", " + std::to_string(Screen::height()) + ")\n canvas.pixelRect.size: " +
               Vec({cw, ch}) + "\n anchorMin: " + Vec(mn) + "\n anchorMax: " + Vec(mx));
    return true;
}

Vector2 CanvasHelper::GetCanvasSize() {
    if (CanvasHelper* h = FirstHelper())
        if (auto* rt = dynamic_cast<RectTransform*>(&h->transform())) return rt->sizeDelta();
    return Vector2(float(Screen::width()), float(Screen::height()));
}

Vector2 CanvasHelper::GetSafeAreaSize() {
    if (CanvasHelper* h = FirstHelper())
        if (RectTransform* sa = h->_safeArea.Get()) return sa->sizeDelta();
    return GetCanvasSize();
}

void CanvasHelper::ResolutionChanged() {
    auto& s = State();
    const Vector2 now{float(Screen::width()), float(Screen::height())};
    if (now == s.lastResolution) return;
    Debug::Log("Resolution changed from " + Vec(s.lastResolution) + " to (" + std::to_string(Screen::width()) + ", " +
               std::to_string(Screen::height()) + ") at " + std::to_string(Time::RealtimeSinceStartup()));
    // Recorded before the listeners run, so a listener that calls back in finds no change and
    // returns.
    s.lastResolution = now;
    s.isLandscape = now.x > now.y;
    InvokeListeners(s.onResolutionChange, "resolution");
}

void CanvasHelper::OrientationChanged() {
    auto& s = State();
    ScreenOrientation now = Screen::orientation();
    Debug::Log("Orientation changed from " + std::string(OrientationName(s.lastOrientation)) + " to " +
               OrientationName(now) + " at " + std::to_string(Time::RealtimeSinceStartup()));
    s.lastOrientation = now;
    // Storing the size as well keeps a following ResolutionChanged from announcing the same turn a
    // second time.
    s.lastResolution = Vector2(float(Screen::width()), float(Screen::height()));
    s.isLandscape = now == ScreenOrientation::LandscapeLeft || now == ScreenOrientation::LandscapeRight;
    InvokeListeners(s.onOrientationChange, "orientation");
}

void CanvasHelper::SafeAreaChanged() {
    auto& s = State();
    Rect now = Screen::safeArea();
    if (now == s.lastSafeArea) return;
    Debug::Log("Safe Area changed from " + RectText(s.lastSafeArea) + " to " + Vec(now.size()) + " at " +
               std::to_string(Time::RealtimeSinceStartup()));
    // Stored whether or not a helper can apply it; a helper that starts later reads the screen
    // itself.
    s.lastSafeArea = now;
    // Applying calls nothing outside, but copy the list so a helper list changed meanwhile is not walked.
    std::vector<Ref<CanvasHelper>> helpers = s.helpers;
    for (auto& h : helpers)
        if (h) h->ApplySafeArea();
}

const char* CanvasHelper::OrientationName(ScreenOrientation o) {
    switch (o) {
        case ScreenOrientation::Portrait: return "Portrait";
        case ScreenOrientation::PortraitUpsideDown: return "PortraitUpsideDown";
        case ScreenOrientation::LandscapeLeft: return "LandscapeLeft";
        case ScreenOrientation::LandscapeRight: return "LandscapeRight";
    }
    return "Unknown";
}

bool CanvasHelper::isLandscape() { return State().isLandscape; }
void CanvasHelper::SetIsLandscape(bool v) { State().isLandscape = v; }
Event<>& CanvasHelper::onResolutionChange() { return State().onResolutionChange; }
Event<>& CanvasHelper::onOrientationChange() { return State().onOrientationChange; }
size_t CanvasHelper::HelperCount() {
    FirstHelper();
    return State().helpers.size();
}
// Also drops the listeners and the helper list; living helpers are not listed again until their
// Awake runs, and the first to do so takes a fresh baseline.
void CanvasHelper::ResetShared() { State() = {}; }

}  // namespace Kelo
