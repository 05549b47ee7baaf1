// The tween layer as scripts see it: tweens (Engine.Tween) and sequences (Engine.Sequence) with
// chainable settings and Lua callbacks, the settings and controls of every tween
// (Engine.TweenSettings), the easing and loop kinds, the DO... starters as methods of transforms,
// graphics, labels and materials, and the TweenShortcutExt starters. A Lua callback may kill any
// tween or destroy any object, its tween's target included; the tween re-checks after it.
#include "lua/bindings/LuaMath.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/ExtendTween.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/tween/Shortcuts.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"

namespace Kelo::detail {

using namespace Engine;
using namespace Engine::Tweening;
using Engine::Lua::LuaClass;
using Engine::Lua::LuaEnum;

namespace {

using TweenPtr = std::shared_ptr<Tween>;
using SequencePtr = std::shared_ptr<Sequence>;
using Callback = std::function<void()>;

// Taken from PathShape, so the limit checked here follows the tween layer's own limit.
constexpr size_t kMaxPathPoints = PathShape::kMaxWaypoints;

// Scripts pass plain integers, and a static_cast would accept a number that names no enumerator.
// The check before the cast keeps such values out of the tween layer. Both ends are valid: 0 and
// kLastEase pass, -1 and kLastEase + 1 throw.
Ease EaseOf(int v) {
    if (v < 0 || v > kLastEase)
        throw std::out_of_range("ease " + std::to_string(v) + " is out of range (0.." + std::to_string(kLastEase) + ")");
    return static_cast<Ease>(v);
}
// The overload for names, so SetEase("OutQuad") works as well as a number. An unknown name throws
// instead of falling back to a default ease.
Ease EaseOf(const std::string& name) {
    auto e = EaseFromName(name);
    if (!e) throw std::invalid_argument("'" + name + "' is not an ease (Linear, OutQuad, ...)");
    return *e;
}
// The upper bound is written out, unlike the one for eases, so a fourth loop type needs a change
// here as well as in BindEnums.
LoopType LoopOf(int v) {
    if (v < 0 || v > 2) throw std::out_of_range("loop type " + std::to_string(v) + " is out of range (0..2)");
    return static_cast<LoopType>(v);
}
// A missing type counts as 0, and the default goes through the same check as a given value.
// Passing 2 throws "path type 2 is out of range (0..1)".
PathType PathOf(std::optional<int> v) {
    int t = v.value_or(0);
    if (t < 0 || t > 1) throw std::out_of_range("path type " + std::to_string(t) + " is out of range (0..1)");
    return static_cast<PathType>(t);
}
// Same pattern as PathOf: no value means 0, and anything but 0 or 1 throws before the cast.
RotateMode RotateOf(std::optional<int> v) {
    int m = v.value_or(0);
    if (m < 0 || m > 1) throw std::out_of_range("rotate mode " + std::to_string(m) + " is out of range (0..1)");
    return static_cast<RotateMode>(m);
}
// Takes the vector by value and returns it, so callers that move their points in pay for no copy.
// A path of exactly kMaxPathPoints passes and one more throws. Nothing is checked at the lower
// end, so an empty list goes through to the starter.
std::vector<Vector3> Points(std::vector<Vector3> points) {
    if (points.size() > kMaxPathPoints)
        throw std::length_error("a path of " + std::to_string(points.size()) + " points is longer than " +
                                std::to_string(kMaxPathPoints));
    return points;
}
// Without an alpha the colour is opaque: Rgba(1, 0, 0, {}) gives {1, 0, 0, 1}.
Color Rgba(float r, float g, float b, std::optional<float> a) { return {r, g, b, a.value_or(1.0f)}; }

// False when `t` tweens no value (a path, a rotation by quaternion, text, a sequence).
bool SetRelative(Tween& t, bool on) {
    // The base Tween has no type-independent way to do this here, so the concrete Tweener is found
    // by casting. The four value types are unrelated template instances, so at most one branch
    // fits. A tweener of a new value type needs its own branch, or scripts get the "needs a value
    // tween" error for it.
    if (auto* f = dynamic_cast<Tweener<float>*>(&t)) f->SetRelative(on);
    else if (auto* v3 = dynamic_cast<Tweener<Vector3>*>(&t)) v3->SetRelative(on);
    else if (auto* v2 = dynamic_cast<Tweener<Vector2>*>(&t)) v2->SetRelative(on);
    else if (auto* c = dynamic_cast<Tweener<Color>*>(&t)) c->SetRelative(on);
    else return false;
    return true;
}

void BindEnums(lua_State* L) {
    LuaEnum<Ease> ease(L, "Engine.Ease");
    // The bound is inclusive because kLastEase is itself an ease. Names come from EaseName, so
    // this list grows with kLastEase and needs no edit when an ease is added.
    for (int i = 0; i <= kLastEase; ++i) ease.Value(EaseName(Ease(i)), Ease(i));
    // Three names for the three values LoopOf accepts; the two have to be changed together.
    LuaEnum<LoopType>(L, "Engine.LoopType")
        .Value("Restart", LoopType::Restart)
        .Value("Yoyo", LoopType::Yoyo)
        .Value("Incremental", LoopType::Incremental);
    // Two names here and two for the rotate modes below, matching the 0..1 checks in PathOf and
    // RotateOf.
    LuaEnum<PathType>(L, "Engine.PathType").Value("Linear", PathType::Linear).Value("CatmullRom", PathType::CatmullRom);
    LuaEnum<RotateMode>(L, "Engine.RotateMode")
        .Value("Fast", RotateMode::Fast)
        .Value("FastBeyond360", RotateMode::FastBeyond360);
}

// The lambdas take the tween as a shared_ptr by value, so the C++ object outlives the call even if
// a callback kills the tween or drops other references to it. Settings, Pause and Play return the
// tween, so they can be chained. Kill, Complete, Restart and Goto return nothing and therefore end
// a chain.
void BindTweens(lua_State* L) {
    LuaClass<Tween>(L, "Engine.Tween")
        .Method("SetEase", [](TweenPtr t, int e) { t->SetEase(EaseOf(e)); return t; })
        .Method("SetEase", [](TweenPtr t, std::string e) { t->SetEase(EaseOf(e)); return t; })
        .Method("SetDelay", [](TweenPtr t, float s) { t->SetDelay(s); return t; })
        .Method("SetLoops", [](TweenPtr t, int loops, std::optional<int> type) {
            // Without a type the current defaultLoopType is read at the time of the call, so
            // changing that default later does not affect tweens already set up. The default
            // passes through int only so that both cases share the LoopOf check.
            t->SetLoops(loops, LoopOf(type.value_or(int(Tweens::Settings().defaultLoopType))));
            return t;
        })
        .Method("SetUpdate", [](TweenPtr t, bool unscaled) { t->SetUpdate(unscaled); return t; })
        .Method("SetAutoKill", [](TweenPtr t, std::optional<bool> on) { t->SetAutoKill(on.value_or(true)); return t; })
        .Method("SetId", [](TweenPtr t, std::string id) { t->SetId(std::move(id)); return t; })
        .Method("SetTarget", [](TweenPtr t, Object* target) { t->SetTarget(target); return t; })
        .Method("SetTimeScale", [](TweenPtr t, float s) { t->SetTimeScale(s); return t; })
        .Method("SetRelative", [](TweenPtr t, std::optional<bool> on) {
            // This is the helper above, not the method being bound. Its false result becomes an
            // error, so a script learns that, for example, a sequence cannot be relative instead
            // of having the call ignored.
            if (!SetRelative(*t, on.value_or(true))) throw std::invalid_argument("SetRelative needs a value tween");
            return t;
        })
        .Method("From", [](TweenPtr t, float v) {
            // The number form fits only a float tween. Used on a tween of a vector or colour, the
            // cast gives null and the call throws without changing the tween.
            if (auto* f = dynamic_cast<Tweener<float>*>(t.get())) f->From(v);
            else throw std::invalid_argument("From(number) needs a tween of a number");
            return t;
        })
        .Method("From", [](TweenPtr t, Vector3 v) {
            // One vector form serves both sizes. For a Vector2 tween the z is dropped: From of (3,
            // 4, 5) starts it at (3, 4). Colour tweens have no From here, although SetRelative
            // accepts them.
            if (auto* f = dynamic_cast<Tweener<Vector3>*>(t.get())) f->From(v);
            else if (auto* g = dynamic_cast<Tweener<Vector2>*>(t.get())) g->From({v.x, v.y});
            else throw std::invalid_argument("From(vector) needs a tween of a vector");
            return t;
        })
        .Method("OnStart", [](TweenPtr t, Callback f) { t->OnStart(std::move(f)); return t; })
        .Method("OnUpdate", [](TweenPtr t, Callback f) { t->OnUpdate(std::move(f)); return t; })
        .Method("OnStepComplete", [](TweenPtr t, Callback f) { t->OnStepComplete(std::move(f)); return t; })
        .Method("OnComplete", [](TweenPtr t, Callback f) { t->OnComplete(std::move(f)); return t; })
        .Method("OnKill", [](TweenPtr t, Callback f) { t->OnKill(std::move(f)); return t; })
        .Method("Pause", [](TweenPtr t) { t->Pause(); return t; })
        .Method("Play", [](TweenPtr t) { t->Play(); return t; })
        .Method("Kill", [](TweenPtr t, std::optional<bool> complete) { t->Kill(complete.value_or(false)); })
        .Method("Complete", [](TweenPtr t) { t->Complete(); })
        .Method("Restart", [](TweenPtr t) { t->Restart(); })
        .Method("Goto", [](TweenPtr t, float s, std::optional<bool> play) { t->Goto(s, play.value_or(false)); })
        .Method("IsActive", [](TweenPtr t) { return t->IsActive(); })
        .Method("IsPlaying", [](TweenPtr t) { return t->IsPlaying(); })
        .Method("IsComplete", [](TweenPtr t) { return t->IsComplete(); })
        .Method("Duration", [](TweenPtr t, std::optional<bool> loops) {
            // The flag defaults to true, so a plain Duration() answers with FullDuration; a script
            // has to pass false to get the tween's own Duration().
            return loops.value_or(true) ? t->FullDuration() : t->Duration();
        })
        .Method("Elapsed", [](TweenPtr t) { return t->Elapsed(); })
        .Method("CompletedLoops", [](TweenPtr t) { return t->CompletedLoops(); })
        .Property("id", [](TweenPtr t) { return t->Id(); });

    // Engine.Tween is bound just above, before it is named as the base. These methods return the
    // SequencePtr and not a TweenPtr, so that Append, Join and the others can follow one another
    // in a chain.
    LuaClass<Sequence>(L, "Engine.Sequence")
        .Base<Tween>()
        .Method("Append", [](SequencePtr s, TweenPtr t) { s->Append(t); return s; })
        .Method("Join", [](SequencePtr s, TweenPtr t) { s->Join(t); return s; })
        .Method("Insert", [](SequencePtr s, float at, TweenPtr t) { s->Insert(at, t); return s; })
        .Method("Prepend", [](SequencePtr s, TweenPtr t) { s->Prepend(t); return s; })
        .Method("AppendInterval", [](SequencePtr s, float d) { s->AppendInterval(d); return s; })
        .Method("PrependInterval", [](SequencePtr s, float d) { s->PrependInterval(d); return s; })
        .Method("AppendCallback", [](SequencePtr s, Callback f) { s->AppendCallback(std::move(f)); return s; })
        .Method("InsertCallback", [](SequencePtr s, float at, Callback f) { s->InsertCallback(at, std::move(f)); return s; })
        .Method("PrependCallback", [](SequencePtr s, Callback f) { s->PrependCallback(std::move(f)); return s; });

    // The setters adjust what they store. A timeScale below zero becomes 0, so -0.5 stops time
    // rather than running it backwards, and NaN also ends as 0 because the comparison fails.
    // Setting defaultEaseType to 0 stores OutQuad, whereas SetEase(0) on a tween uses the ease
    // numbered 0. Other ease numbers and the loop type go through the range checks above.
    LuaClass<TweenSettings>(L, "Engine.TweenSettings")
        .Static("Sequence", [] { return Tweens::NewSequence(); })
        .Static("To", [](std::function<float()> get, std::function<void(float)> set, float end, float duration) {
            // An empty std::function throws only when it is called, which would be once the tween
            // reads or writes its value. Checking here puts the error at the script line that made
            // the mistake.
            if (!get || !set) throw std::invalid_argument("To needs a getter and a setter function");
            // The extra lambda turns the script's by-value setter into one that takes a const
            // reference. Wrapping the result as a TweenPtr hands scripts the bound Engine.Tween,
            // since the Tweener types have no binding of their own here.
            return TweenPtr(Tweens::To<float>(std::move(get), [set](const float& v) { set(v); }, end, duration));
        })
        .Static("To", [](std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end, float duration) {
            // Same check as in the number form; the two overloads differ only in the value type.
            if (!get || !set) throw std::invalid_argument("To needs a getter and a setter function");
            return TweenPtr(Tweens::To<Vector3>(std::move(get), [set](const Vector3& v) { set(v); }, end, duration));
        })
        .Static("KillAll", [](std::optional<bool> complete) { return Tweens::KillAll(complete.value_or(false)); })
        .Static("Kill", [](Object* target, std::optional<bool> complete) { return Tweens::Kill(target, complete.value_or(false)); })
        .Static("Kill", [](std::string id, std::optional<bool> complete) { return Tweens::Kill(id, complete.value_or(false)); })
        .Static("PauseAll", [] { return Tweens::PauseAll(); })
        .Static("PlayAll", [] { return Tweens::PlayAll(); })
        .Static("Pause", [](Object* target) { return Tweens::Pause(target); })
        .Static("Play", [](Object* target) { return Tweens::Play(target); })
        .Static("IsTweening", [](Object* target) { return Tweens::IsTweening(target); })
        .Static("TotalActiveTweens", [] { return int64_t(Tweens::TotalActiveTweens()); })
        .Static("TotalPlayingTweens", [] { return int64_t(Tweens::TotalPlayingTweens()); })
        .StaticProperty("timeScale", [] { return Tweens::Settings().timeScale; },
                        [](float s) { Tweens::Settings().timeScale = s >= 0 ? s : 0; })
        .StaticProperty("defaultEaseType", [] { return int(Tweens::Settings().defaultEase); },
                        [](int e) { Tweens::Settings().defaultEase = e == 0 ? Ease::OutQuad : EaseOf(e); })
        .StaticProperty("defaultLoopType", [] { return int(Tweens::Settings().defaultLoopType); },
                        [](int t) { Tweens::Settings().defaultLoopType = LoopOf(t); })
        .StaticProperty("defaultAutoKill", [] { return Tweens::Settings().defaultAutoKill; },
                        [](bool on) { Tweens::Settings().defaultAutoKill = on; })
        .StaticProperty("defaultTimeScaleIndependent", [] { return Tweens::Settings().defaultUnscaled; },
                        [](bool on) { Tweens::Settings().defaultUnscaled = on; });
}

// Adds the starters to classes by name. Engine.UI.Graphic, for one, is also filled in by
// BindGraphics, which names its base, so no base is given here. Typed tweens are converted to
// TweenPtr for the same reason as in To. DOScale also takes one number, which becomes a vector
// through Vector3(end).
void BindStarters(lua_State* L) {
    LuaClass<Transform>(L, "Engine.Transform")
        .Method("DOMove", [](Transform& t, Vector3 end, float d) { return TweenPtr(DOMove(t, end, d)); })
        .Method("DOLocalMove", [](Transform& t, Vector3 end, float d) { return TweenPtr(DOLocalMove(t, end, d)); })
        .Method("DOScale", [](Transform& t, Vector3 end, float d) { return TweenPtr(DOScale(t, end, d)); })
        .Method("DOScale", [](Transform& t, float end, float d) { return TweenPtr(DOScale(t, Vector3(end), d)); })
        .Method("DORotate", [](Transform& t, Vector3 euler, float d, std::optional<int> mode) {
            return TweenPtr(DORotate(t, euler, d, RotateOf(mode)));
        })
        .Method("DOLocalRotate", [](Transform& t, Vector3 euler, float d, std::optional<int> mode) {
            return TweenPtr(DOLocalRotate(t, euler, d, RotateOf(mode)));
        })
        .Method("DORotateQuaternion", [](Transform& t, Quaternion q, float d) { return DORotateQuaternion(t, q, d); })
        .Method("DOPath", [](Transform& t, std::vector<Vector3> pts, float d, std::optional<int> type, std::optional<int> res) {
            // Too many points or a bad path type throws before DOPath is called, so no tween is
            // started. A missing resolution becomes 10; a given one is passed on unchecked.
            return DOPath(t, Points(std::move(pts)), d, PathOf(type), res.value_or(10));
        })
        .Method("DOLocalPath",
                [](Transform& t, std::vector<Vector3> pts, float d, std::optional<int> type, std::optional<int> res) {
                    return DOLocalPath(t, Points(std::move(pts)), d, PathOf(type), res.value_or(10));
                })
        .Method("DOKill", [](Transform& t, std::optional<bool> complete) { return Tweens::Kill(&t, complete.value_or(false)); });
    {
        // Opens the class a second time under the same name to add the per-axis methods, which a
        // loop can generate but a single chain cannot.
        LuaClass<Transform> t(L, "Engine.Transform");
        const char* axes[] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a) {
            // For a = 1 this registers DOMoveY, DOLocalMoveY and DOScaleY, each passing axis 1 on.
            // The lambdas must capture a by value: they are called long after the loop has ended,
            // when a reference to its counter would dangle.
            t.Method(std::string("DOMove") + axes[a], [a](Transform& x, float end, float d) { return TweenPtr(DOMoveAxis(x, a, end, d)); })
                .Method(std::string("DOLocalMove") + axes[a],
                        [a](Transform& x, float end, float d) { return TweenPtr(DOLocalMoveAxis(x, a, end, d)); })
                .Method(std::string("DOScale") + axes[a],
                        [a](Transform& x, float end, float d) { return TweenPtr(DOScaleAxis(x, a, end, d)); });
        }
        LuaClass<RectTransform> r(L, "Engine.RectTransform");
        // Only X and Y, as an anchored position has two components.
        for (int a = 0; a < 2; ++a)
            r.Method(std::string("DOAnchorPos") + axes[a],
                     [a](RectTransform& x, float end, float d) { return TweenPtr(DOAnchorPosAxis(x, a, end, d)); });
    }
    LuaClass<RectTransform>(L, "Engine.RectTransform")
        .Method("DOAnchorPos", [](RectTransform& t, Vector2 end, float d) { return TweenPtr(DOAnchorPos(t, end, d)); })
        .Method("DOSizeDelta", [](RectTransform& t, Vector2 end, float d) { return TweenPtr(DOSizeDelta(t, end, d)); });
    LuaClass<Graphic>(L, "Engine.UI.Graphic")
        .Method("DOFade", [](Graphic& g, float alpha, float d) { return TweenPtr(DOFade(g, alpha, d)); })
        .Method("DOColor", [](Graphic& g, float r, float gr, float b, float a, float d) {
            // All four channels are required here because the duration comes after them: with an
            // optional alpha, a call with four numbers would be unclear.
            return TweenPtr(DOColor(g, Rgba(r, gr, b, a), d));
        })
        .Method("DOKill", [](Graphic& g, std::optional<bool> complete) { return Tweens::Kill(&g, complete.value_or(false)); })
        .Method("DOFadeExt", [](Graphic& g, float alpha, float d) { return TweenShortcutExt::DOFadeExt(g, alpha, d); })
        .Property("material", [](const Graphic& g) { return g.material(); });
    LuaClass<Text>(L, "Engine.UI.Text").Method("DOText", [](Text& t, std::string end, float d, std::optional<bool> rich) {
        // Rich text is on unless the script passes false.
        return DOText(t, std::move(end), d, rich.value_or(true));
    });
    LuaClass<RichText>(L, "Engine.UI.RichText").Method("DoTextExt", [](RichText& t, std::string end, float d) {
        return TweenShortcutExt::DoTextExt(t, std::move(end), d);
    });
    LuaClass<Material>(L, "Engine.Material")
        .Base<Object>()
        .Method("HasProperty", [](const Material& m, std::string name) { return m.HasProperty(name); })
        .Method("GetFloat", [](const Material& m, std::string name) { return m.GetFloat(name); })
        .Method("SetFloat", [](Material& m, std::string name, float v) { m.SetFloat(name, v); })
        .Method("DOFloat", [](Material& m, float end, std::string name, float d) {
            // The argument order is end value, property name, duration, so a fade to 1 in half a
            // second reads DOFloat(1, name, 0.5).
            return TweenPtr(DOFloat(m, end, std::move(name), d));
        })
        .Method("DOFloatExt", [](Material& m, float end, std::string name, float d) {
            return TweenShortcutExt::DOFloatExt(m, end, std::move(name), d);
        });
    // The same three starters as the methods above, but with the target as first argument. Both
    // forms call the same C++ functions, so a change of behaviour belongs in TweenShortcutExt and
    // not in one of the bindings.
    LuaClass<TweenShortcutExt>(L, "Kelo.TweenShortcutExt")
        .Static("DoTextExt", [](RichText& t, std::string end, float d) { return TweenShortcutExt::DoTextExt(t, std::move(end), d); })
        .Static("DOFadeExt", [](Graphic& g, float alpha, float d) { return TweenShortcutExt::DOFadeExt(g, alpha, d); })
        .Static("DOFloatExt", [](Material& m, float end, std::string name, float d) {
            return TweenShortcutExt::DOFloatExt(m, end, std::move(name), d);
        });
}

}  // namespace

void BindTween(lua_State* L) {
    BindEnums(L);
    BindTweens(L);
    BindStarters(L);
}

}  // namespace Kelo::detail
