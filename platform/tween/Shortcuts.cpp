/*
 * Ready-made tweens for transforms, graphics, materials and text labels. Properties that can be
 * read and written as one value go through Bound, which wraps a getter and a setter in a generic
 * tween. Paths, quaternions and typed text have their own Tween classes, which read their start in
 * Startup, write in Apply and are handed to Tweens::Add by their DO function. Objects are held
 * through Ref and tested before use, since a tween may outlast its object.
 */
#include "platform/tween/Shortcuts.h"

#include <cmath>

namespace Engine::Tweening {

namespace {

// T is named by the caller and the other types are deduced. Both lambdas capture the Ref by value,
// so they do not depend on this call's locals; with the object gone the getter gives T{} and the
// setter does nothing.
template <class T, class Obj, class Get, class Set>
std::shared_ptr<Tweener<T>> Bound(Obj& obj, Get get, Set set, const T& end, float duration) {
    Ref<Obj> ref(&obj);
    auto t = Tweens::To<T>([ref, get] { return ref ? get(*ref) : T{}; },
                           [ref, set](const T& v) {
                               if (ref) set(*ref, v);
                           },
                           end, duration);
    t->SetTarget(&obj);
    return t;
}

// The signed turn in degrees, within -180..180. From 350 to 10, fmod gives -340 and adding 360
// makes it 20; from 10 to 350 the result is -20. Whole turns vanish: 0 to 720 gives 0.
float ShortDelta(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// Moves the end, not the start, axis by axis. The new end may lie outside 0..360: 350 to 10
// becomes 350 to 370, which a plain interpolation then crosses the short way.
void ShortWay(Vector3& start, Vector3& end) {
    end = start + Vector3(ShortDelta(start.x, end.x), ShortDelta(start.y, end.y), ShortDelta(start.z, end.z));
}

// Walks a Transform along a PathShape in local or world space. The shape cannot be built in the
// constructor, because its first point is the position held when the tween starts.
class PathTweener final : public Tween {
public:
    PathTweener(Transform& t, std::vector<Vector3> points, float duration, PathType type, int resolution, bool local)
        : Tween(duration), _t(&t), _points(std::move(points)), _type(type), _resolution(resolution), _local(local) {
        SetTarget(&t);
    }

protected:
    bool Startup() override {
        if (!_t) return false;
        std::vector<Vector3> all;
        all.reserve(_points.size() + 1);
        // The current position becomes the first waypoint, so the given points are places to go
        // to; it also counts towards PathShape's waypoint limit.
        all.push_back(_local ? _t->localPosition() : _t->position());
        all.insert(all.end(), _points.begin(), _points.end());
        _shape = std::make_unique<PathShape>(std::move(all), _type, _resolution);
        return true;
    }
    void Apply(float t, int loop, bool backwards) override {
        if (!_t || !_shape) return;
        float e = Evaluate(GetEase(), backwards ? 1 - t : t);
        // PointAt clamps its fraction, so an ease that overshoots rests at the path's end instead
        // of running past it.
        Vector3 p = _shape->PointAt(e);
        // Each loop continues where the one before ended: on a path from x = 0 to x = 2, loop 2
        // adds 4. The offset runs from first to last sample, so a closed path adds nothing.
        if (GetLoopType() == LoopType::Incremental)
            p += (_shape->Samples().back() - _shape->Samples().front()) * static_cast<float>(loop);
        if (_local) _t->SetLocalPosition(p);
        else _t->SetPosition(p);
    }

private:
    Ref<Transform> _t;
    std::vector<Vector3> _points;
    PathType _type;
    int _resolution;
    bool _local;
    std::unique_ptr<PathShape> _shape;
};

// Interpolates the rotation itself instead of Euler angles. glm::slerp takes the shorter arc, so
// no step like ShortWay is needed. The loop number is ignored, so incremental loops do not add up
// here.
class QuaternionTweener final : public Tween {
public:
    QuaternionTweener(Transform& t, const Quaternion& end, float duration) : Tween(duration), _t(&t), _end(end) {
        SetTarget(&t);
    }

protected:
    bool Startup() override {
        if (!_t) return false;
        _start = _t->rotation();
        return true;
    }
    void Apply(float t, int, bool backwards) override {
        if (_t) _t->SetRotation(glm::slerp(_start, _end, Evaluate(GetEase(), backwards ? 1 - t : t)));
    }

private:
    Ref<Transform> _t;
    Quaternion _start{1, 0, 0, 0};
    Quaternion _end;
};

// Types a new text over the label's former one. The former text is read in Startup and kept,
// because Apply overwrites the label and TypeText needs the original at each step.
class TextTweener final : public Tween {
public:
    TextTweener(Text& label, std::string end, float duration, bool richText)
        : Tween(duration), _label(&label), _end(std::move(end)), _rich(richText) {
        SetTarget(&label);
    }

protected:
    bool Startup() override {
        if (!_label) return false;
        _start = _label->text();
        return true;
    }
    void Apply(float t, int, bool backwards) override {
        if (!_label) return;
        std::string s = TypeText(_start, _end, Evaluate(GetEase(), backwards ? 1 - t : t), _rich);
        // Many steps round to the same number of characters; the comparison avoids setting an
        // unchanged text.
        if (s != _label->text()) _label->SetText(std::move(s));
    }

private:
    Ref<Text> _label;
    std::string _start;
    std::string _end;
    bool _rich;
};

// Takes the UTF-8 length from the lead byte: 0xC3 shifted right by 5 is 6, so 2 bytes. A stray
// byte counts as 1, and a sequence cut off by the end of the string is shortened to what is left.
// For i inside the string the result is at least 1, so the loops using it move on.
size_t CodePointLength(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return std::min(n, s.size() - i);
}

// The length of a rich-text tag starting at i ("<b>", "</color>", "<size=20>"), or 0.
size_t TagLength(const std::string& s, size_t i) {
    // Limits the search, so a lone '<' in a long text is soon taken as a plain character.
    constexpr size_t kMaxTag = 128;
    if (s[i] != '<') return 0;
    for (size_t j = i + 1; j < s.size() && j - i <= kMaxTag; ++j) {
        if (s[j] == '<') return 0;
        // For "<b>" j stops 2 past i, giving 3; "<>" has nothing inside and counts as plain text.
        if (s[j] == '>') return j - i > 1 ? j - i + 1 : 0;
    }
    return 0;
}

// Counts code points, leaving tags out when rich is set. TypeText must step through the text by
// the same rules, or its count would not match this total.
size_t VisibleCount(const std::string& s, bool rich) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        if (size_t tag = rich ? TagLength(s, i) : 0) { i += tag; continue; }
        i += CodePointLength(s, i);
        ++n;
    }
    return n;
}

}  // namespace

std::string TypeText(const std::string& from, const std::string& to, float f, bool richText) {
    size_t total = VisibleCount(to, richText);
    // Written so that NaN also becomes 0, which keeps it out of lround.
    if (!(f > 0)) f = 0;
    if (f > 1) f = 1;
    // Rounds to the nearest character, halves upwards: 5 characters at f = 0.5 show 3.
    size_t shown = static_cast<size_t>(std::lround(f * static_cast<float>(total)));
    // The full text is returned whole, closing tags included. A target without visible characters
    // takes this way even at f = 0.
    if (shown >= total) return to;
    std::string out;
    size_t i = 0, n = 0;
    while (i < to.size()) {
        // Tags are copied before the count is tested, so those right after the last typed
        // character come along: "<b>ab</b>c" with 2 shown gives "<b>ab</b>".
        if (size_t tag = richText ? TagLength(to, i) : 0) {
            out.append(to, i, tag);
            i += tag;
            continue;
        }
        if (n == shown) break;
        size_t len = CodePointLength(to, i);
        out.append(to, i, len);
        i += len;
        ++n;
    }
    // the former text's characters past the typed ones, as plain characters
    size_t skip = 0;
    // "Hello" turning into "World" with 2 shown gives "Wo" and then "llo". Skipping whole code
    // points avoids cutting a character in half; a former text no longer than the typed part adds
    // nothing.
    for (size_t j = 0; j < from.size();) {
        size_t len = CodePointLength(from, j);
        if (skip >= shown) {
            out.append(from, j, std::string::npos);
            break;
        }
        j += len;
        ++skip;
    }
    return out;
}

std::shared_ptr<Tweener<Vector3>> DOMove(Transform& t, const Vector3& end, float duration) {
    return Bound<Vector3>(t, [](Transform& x) { return x.position(); }, [](Transform& x, const Vector3& v) { x.SetPosition(v); },
                          end, duration);
}
std::shared_ptr<Tweener<Vector3>> DOLocalMove(Transform& t, const Vector3& end, float duration) {
    return Bound<Vector3>(t, [](Transform& x) { return x.localPosition(); },
                          [](Transform& x, const Vector3& v) { x.SetLocalPosition(v); }, end, duration);
}
namespace {
// Clamps the axis so that it can index a vector: with 3 components, -1 becomes 0 and 7 becomes 2.
int Axis(int axis, int count) { return axis < 0 ? 0 : axis >= count ? count - 1 : axis; }
}  // namespace

std::shared_ptr<Tweener<float>> DOMoveAxis(Transform& t, int axis, float end, float duration) {
    const int a = Axis(axis, 3);
    return Bound<float>(t, [a](Transform& x) { return x.position()[a]; },
                        [a](Transform& x, const float& v) {
                            // Reads the position anew at each step and changes one component, so
                            // tweens on other axes of the same transform can run alongside.
                            Vector3 p = x.position();
                            p[a] = v;
                            x.SetPosition(p);
                        },
                        end, duration);
}
std::shared_ptr<Tweener<float>> DOLocalMoveAxis(Transform& t, int axis, float end, float duration) {
    const int a = Axis(axis, 3);
    return Bound<float>(t, [a](Transform& x) { return x.localPosition()[a]; },
                        [a](Transform& x, const float& v) {
                            Vector3 p = x.localPosition();
                            p[a] = v;
                            x.SetLocalPosition(p);
                        },
                        end, duration);
}
std::shared_ptr<Tweener<float>> DOScaleAxis(Transform& t, int axis, float end, float duration) {
    const int a = Axis(axis, 3);
    return Bound<float>(t, [a](Transform& x) { return x.localScale()[a]; },
                        [a](Transform& x, const float& v) {
                            Vector3 s = x.localScale();
                            s[a] = v;
                            x.SetLocalScale(s);
                        },
                        end, duration);
}
std::shared_ptr<Tweener<float>> DOAnchorPosAxis(RectTransform& t, int axis, float end, float duration) {
    // An anchored position has two components, so here an axis of 2 or more means y.
    const int a = Axis(axis, 2);
    return Bound<float>(t, [a](RectTransform& x) { return x.anchoredPosition()[a]; },
                        [a](RectTransform& x, const float& v) {
                            Vector2 p = x.anchoredPosition();
                            p[a] = v;
                            x.SetAnchoredPosition(p);
                        },
                        end, duration);
}

std::shared_ptr<Tweener<Vector2>> DOAnchorPos(RectTransform& t, const Vector2& end, float duration) {
    return Bound<Vector2>(t, [](RectTransform& x) { return x.anchoredPosition(); },
                          [](RectTransform& x, const Vector2& v) { x.SetAnchoredPosition(v); }, end, duration);
}
std::shared_ptr<Tweener<Vector2>> DOSizeDelta(RectTransform& t, const Vector2& end, float duration) {
    return Bound<Vector2>(t, [](RectTransform& x) { return x.sizeDelta(); },
                          [](RectTransform& x, const Vector2& v) { x.SetSizeDelta(v); }, end, duration);
}
std::shared_ptr<Tweener<Vector3>> DOScale(Transform& t, const Vector3& end, float duration) {
    return Bound<Vector3>(t, [](Transform& x) { return x.localScale(); },
                          [](Transform& x, const Vector3& v) { x.SetLocalScale(v); }, end, duration);
}
std::shared_ptr<Tweener<Vector3>> DORotate(Transform& t, const Vector3& euler, float duration, RotateMode mode) {
    auto tw = Bound<Vector3>(t, [](Transform& x) { return x.eulerAngles(); },
                             [](Transform& x, const Vector3& v) { x.SetEulerAngles(v); }, euler, duration);
    // Only Fast bends the end to the nearest turn. Otherwise the angles are used as given, so 0 to
    // 720 stays a span of two full turns.
    if (mode == RotateMode::Fast) tw->SetPrepare(ShortWay);
    return tw;
}
std::shared_ptr<Tweener<Vector3>> DOLocalRotate(Transform& t, const Vector3& euler, float duration, RotateMode mode) {
    auto tw = Bound<Vector3>(t, [](Transform& x) { return x.localEulerAngles(); },
                             [](Transform& x, const Vector3& v) { x.SetLocalEulerAngles(v); }, euler, duration);
    if (mode == RotateMode::Fast) tw->SetPrepare(ShortWay);
    return tw;
}
std::shared_ptr<Tween> DORotateQuaternion(Transform& t, const Quaternion& end, float duration) {
    auto tw = std::make_shared<QuaternionTweener>(t, end, duration);
    // A tweener built with make_shared does not come from Tweens::To, so it has to be handed to
    // Tweens here.
    Tweens::Add(tw);
    return tw;
}
std::shared_ptr<Tween> DOPath(Transform& t, std::vector<Vector3> waypoints, float duration, PathType type, int resolution) {
    auto tw = std::make_shared<PathTweener>(t, std::move(waypoints), duration, type, resolution, false);
    Tweens::Add(tw);
    return tw;
}
std::shared_ptr<Tween> DOLocalPath(Transform& t, std::vector<Vector3> waypoints, float duration, PathType type,
                                   int resolution) {
    // The last argument makes the tweener read and write the local position, so the waypoints are
    // in the parent's space.
    auto tw = std::make_shared<PathTweener>(t, std::move(waypoints), duration, type, resolution, true);
    Tweens::Add(tw);
    return tw;
}
std::shared_ptr<Tweener<float>> DOFade(Graphic& g, float alpha, float duration) {
    return Bound<float>(g, [](Graphic& x) { return x.color().a; },
                        [](Graphic& x, const float& a) {
                            // The colour is read at each step and only its alpha replaced, so
                            // changes made to the other channels meanwhile are kept.
                            Color c = x.color();
                            c.a = a;
                            x.SetColor(c);
                        },
                        alpha, duration);
}
std::shared_ptr<Tweener<Color>> DOColor(Graphic& g, const Color& end, float duration) {
    return Bound<Color>(g, [](Graphic& x) { return x.color(); }, [](Graphic& x, const Color& c) { x.SetColor(c); }, end,
                        duration);
}
std::shared_ptr<Tweener<float>> DOFloat(Material& m, float end, std::string property, float duration) {
    // Both lambdas hold their own copy of the property name, as the parameter is gone once this
    // call returns.
    return Bound<float>(m, [property](Material& x) { return x.GetFloat(property); },
                        [property](Material& x, const float& v) { x.SetFloat(property, v); }, end, duration);
}
std::shared_ptr<Tween> DOText(Text& label, std::string end, float duration, bool richText) {
    auto tw = std::make_shared<TextTweener>(label, std::move(end), duration, richText);
    Tweens::Add(tw);
    return tw;
}

}  // namespace Engine::Tweening
