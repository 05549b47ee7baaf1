#pragma once
// A tween of one value through a getter and a setter: floats, vectors, colours. The start value
// is read through the getter when the tween starts (after its delay) unless From() fixed it.
#include <functional>
#include <memory>

#include "platform/tween/Tween.h"

namespace Engine::Tweening {

template <class T>
class Tweener final : public Tween {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;
    // Runs once the start value is known; may adjust both ends (a rotation takes the short way).
    using Prepare = std::function<void(T& start, T& end)>;

    Tweener(Getter get, Setter set, T end, float duration) : Tween(duration), _get(std::move(get)), _set(std::move(set)), _end(end) {}

    // Starts from `start` instead of the getter's value.
    Tweener& From(T start) { _start = start; _fixedStart = true; return *this; }
    // The end value is an offset from the start value.
    Tweener& SetRelative(bool relative = true) { _relative = relative; return *this; }
    Tweener& SetPrepare(Prepare p) { _prepare = std::move(p); return *this; }
    // Changes the end value; a started tween goes on from where it is to the new end.
    Tweener& ChangeEndValue(T end) { _end = end; return *this; }
    const T& StartValue() const { return _start; }
    const T& EndValue() const { return _end; }

protected:
    bool Startup() override {
        if (!_fixedStart) {
            if (!_get) return false;
            _start = _get();
        }
        if (_relative && !_relativeDone) {
            _end = _start + _end;
            _relativeDone = true;
        }
        if (_prepare) _prepare(_start, _end);
        return true;
    }
    void Apply(float t, int loop, bool backwards) override {
        float e = Evaluate(GetEase(), backwards ? 1 - t : t);
        T value = _start + (_end - _start) * e;
        if (GetLoopType() == LoopType::Incremental) value = value + (_end - _start) * static_cast<float>(loop);
        if (_set) _set(value);
    }

private:
    Getter _get;
    Setter _set;
    T _start{};
    T _end;
    bool _fixedStart = false;
    bool _relative = false;
    bool _relativeDone = false;
    Prepare _prepare;
};

}  // namespace Engine::Tweening
