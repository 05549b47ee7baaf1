#pragma once
// Callbacks that compare equal when they bind the same object and member, so a listener added
// and removed through two separately built delegates matches; a lambda delegate equals only
// itself (and its copies).
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace Engine {

template <class Sig>
class Delegate;

template <class R, class... A>
class Delegate<R(A...)> {
public:
    Delegate() = default;
    Delegate(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<R, F&, A...> &&
                                                !std::is_same_v<std::decay_t<F>, Delegate>>>
    Delegate(F f) : _fn(std::move(f)), _token(std::make_shared<char>()) {}  // NOLINT

    template <class C, class M>
    static Delegate Bind(C* obj, M member) {
        static_assert(sizeof(M) <= 16, "member pointer too large");
        Delegate d;
        d._fn = [obj, member](A... a) -> R { return std::invoke(member, obj, std::forward<A>(a)...); };
        d._target = obj;
        d._memberType = std::type_index(typeid(M));
        std::memcpy(d._member.data(), &member, sizeof(M));
        return d;
    }

    // Bound through a weak handle (an engine Ref: anything whose Get() turns null once its object
    // is gone): calls nothing (and answers R{}) after that. Equal to Bind of the same object.
    template <class W, class M>
    static Delegate BindWeak(W handle, M member) {
        Delegate d = Bind(handle.Get(), member);
        d._fn = [handle = std::move(handle), member](A... a) -> R {
            if (auto* obj = handle.Get()) return std::invoke(member, obj, std::forward<A>(a)...);
            if constexpr (!std::is_void_v<R>) return R{};
        };
        return d;
    }

    R operator()(A... a) const { return _fn(std::forward<A>(a)...); }
    explicit operator bool() const { return static_cast<bool>(_fn); }

    bool operator==(const Delegate& o) const {
        if (!_fn || !o._fn) return !_fn && !o._fn;
        if (_target || o._target)
            return _target == o._target && _memberType == o._memberType && _member == o._member;
        return _token == o._token;
    }

private:
    std::function<R(A...)> _fn;
    std::shared_ptr<char> _token;  // identity of a lambda delegate
    const void* _target = nullptr;
    std::type_index _memberType = std::type_index(typeid(void));
    std::array<unsigned char, 16> _member{};
};

// Multicast callback list; Invoke walks a copy so handlers may add or remove themselves.
template <class... A>
class Event {
public:
    using Handler = Delegate<void(A...)>;

    void Add(Handler h) { if (h) _handlers.push_back(std::move(h)); }
    // Removes the last matching handler, as a multicast list does.
    bool Remove(const Handler& h) {
        for (auto it = _handlers.rbegin(); it != _handlers.rend(); ++it) {
            if (*it == h) { _handlers.erase(std::next(it).base()); return true; }
        }
        return false;
    }
    void Invoke(A... a) const {
        auto copy = _handlers;
        for (auto& h : copy) h(a...);
    }
    // Hands each handler's call to `each` (a guard that logs what one handler throws and goes on).
    template <class G>
    void InvokeEach(G&& each, A... a) const {
        auto copy = _handlers;
        for (auto& h : copy) each([&h, &a...] { h(a...); });
    }
    void Clear() { _handlers.clear(); }
    bool Empty() const { return _handlers.empty(); }
    size_t Count() const { return _handlers.size(); }
    Event& operator+=(Handler h) { Add(std::move(h)); return *this; }
    Event& operator-=(const Handler& h) { Remove(h); return *this; }

private:
    std::vector<Handler> _handlers;
};

}  // namespace Engine
