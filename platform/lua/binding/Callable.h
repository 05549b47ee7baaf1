#pragma once
// Host callables as Lua C functions. A bound name holds an overload set; a call picks the
// overload by argument count and kind, converts the arguments straight from the stack (no heap
// work for plain kinds), runs the callable inside try/catch, and raises the Lua error only after
// every C++ local is gone.
#include <lua.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/lua/Stack.h"
#include "platform/lua/binding/Listing.h"

namespace Engine::Lua::detail {

// ---- signatures: return type and parameter list; member functions take the object first ----
template <class F> struct CallSig;
template <class R, class... A> struct CallSig<R(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A> struct CallSig<R (*)(A...)> : CallSig<R(A...)> {};
template <class R, class... A> struct CallSig<R (*)(A...) noexcept> : CallSig<R(A...)> {};
template <class R, class C, class... A> struct CallSig<R (C::*)(A...)> : CallSig<R(C&, A...)> {};
template <class R, class C, class... A> struct CallSig<R (C::*)(A...) const> : CallSig<R(const C&, A...)> {};
template <class R, class C, class... A> struct CallSig<R (C::*)(A...) noexcept> : CallSig<R(C&, A...)> {};
template <class R, class C, class... A> struct CallSig<R (C::*)(A...) const noexcept> : CallSig<R(const C&, A...)> {};

template <class M> struct LambdaSig;
template <class R, class C, class... A> struct LambdaSig<R (C::*)(A...)> : CallSig<R(A...)> {};
template <class R, class C, class... A> struct LambdaSig<R (C::*)(A...) const> : CallSig<R(A...)> {};
template <class R, class C, class... A> struct LambdaSig<R (C::*)(A...) noexcept> : CallSig<R(A...)> {};
template <class R, class C, class... A> struct LambdaSig<R (C::*)(A...) const noexcept> : CallSig<R(A...)> {};
template <class F>
    requires requires { &F::operator(); }
struct CallSig<F> : LambdaSig<decltype(&F::operator())> {};

// The class of a method's object parameter (T&, const T&, T*, Ref<T>, std::shared_ptr<T>).
template <class P> struct SelfOf { using type = std::remove_cvref_t<P>; };
template <class P> struct SelfOf<P*> { using type = std::remove_cv_t<P>; };
template <class P> struct SelfOf<P* const> { using type = std::remove_cv_t<P>; };
template <class P> struct SelfOf<Ref<P>> { using type = std::remove_cv_t<P>; };
template <class P> struct SelfOf<std::shared_ptr<P>> { using type = std::remove_cv_t<P>; };
template <class P> using SelfClass = typename SelfOf<std::remove_cvref_t<P>>::type;

template <class P> struct Arg {
    using D = std::remove_cvref_t<P>;
    static int Match(lua_State* L, int i) { return Stack<D>::Match(L, i); }
    static decltype(auto) Get(lua_State* L, int i) { return Stack<D>::Get(L, i); }
    static std::string Name() { return Stack<D>::Name(); }
};

struct NotHeld {};
template <class P> using Held = std::conditional_t<PlainArg<std::remove_cvref_t<P>>::kPlain, std::remove_cvref_t<P>, NotHeld>;

template <class R> std::string ResultName() {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<D>) return {};
    else if constexpr (requires { Stack<D>::Name(); }) return Stack<D>::Name();
    else return "...";
}

enum class CallKind { Call, Read, Write };

class Callable {
public:
    virtual ~Callable() = default;
    // Higher is better; -1 when the arguments at [first, first + nargs) cannot be taken.
    virtual int Score(lua_State* L, int first, int nargs) const = 0;
    // Number of results pushed, or -1 after SetError.
    virtual int Call(lua_State* L, int first, int nargs) const = 0;
    virtual Signature Describe() const = 0;

    std::string name;  // "GameObject.SetActive"
    bool method = false;
    CallKind kind = CallKind::Call;
};

// The object parameter: a box holding exactly `cls` is settled inline (the common case of every
// bound call), anything else out of line.
int SelfMatchSlow(lua_State* L, int idx, const ClassInfo* cls);
inline int SelfMatch(lua_State* L, int idx, const ClassInfo* cls) {
    if (Box* b = ToBox(L, idx); b && b->cls == cls) return b->Alive() ? kExact : kDestroyed;
    return SelfMatchSlow(L, idx, cls);
}
// Error texts, out of line so the templates stay small.
void ReportBadArg(lua_State* L, const Callable& c, int param, int stackIdx, int score, const std::string& expected);
void ReportException(lua_State* L, const Callable& c, const char* what);

template <class R, class V> int PushReturn(lua_State* L, V&& v) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>> &&
                  requires { Stack<D>::kIsObject; } && !std::is_base_of_v<Object, D>) {
        static_assert(sizeof(D) == 0, "a plain object returned by reference would be copied: return std::shared_ptr<T>");
    }
    Stack<D>::Push(L, std::forward<V>(v));
    return kPushCount<D>;
}

template <class F, class R, class ArgsTuple> class FnCallable;

template <class F, class R, class... A>
class FnCallable<F, R, std::tuple<A...>> final : public Callable {
public:
    static constexpr int kArity = static_cast<int>(sizeof...(A));

    explicit FnCallable(F f) : _f(std::move(f)) {}

    // A method's object class, looked up once here rather than behind a static guard per call.
    void BindSelf() {
        if constexpr (sizeof...(A) > 0) _self = Info<SelfClass<std::tuple_element_t<0, std::tuple<A...>>>>();
    }

    int Score(lua_State* L, int first, int nargs) const override {
        if (nargs > kArity) return -1;
        int total = 0;
        if (!ScoreAll(L, first, total, std::index_sequence_for<A...>{})) return -1;
        return (nargs == kArity ? 1000 : 0) + total;
    }

    int Call(lua_State* L, int first, int) const override {
        if constexpr (kArity > 16) {
            if (!lua_checkstack(L, kArity)) { ReportException(L, *this, "too many arguments"); return -1; }
        }
        int score = 0;
        std::tuple<Held<A>...> held;
        Box* self = nullptr;
        int bad = FirstBad(L, first, score, held, self, std::index_sequence_for<A...>{});
        if (bad >= 0) {
            std::array<std::string, sizeof...(A)> names{Arg<A>::Name()...};
            ReportBadArg(L, *this, bad, first + bad, score, names[static_cast<size_t>(bad)]);
            return -1;
        }
#ifndef NDEBUG
        StackCheck check(L, name.c_str());
        return check.Results(Invoke(L, first, held, self, std::index_sequence_for<A...>{}));
#else
        // Release builds only report a breach in debug builds; Invoke lets no exception out.
        return Invoke(L, first, held, self, std::index_sequence_for<A...>{});
#endif
    }

    Signature Describe() const override {
        Signature s;
        if constexpr (sizeof...(A) > 0) {
            std::vector<std::string> names{Arg<A>::Name()...};
            s.params.assign(names.begin() + (method ? 1 : 0), names.end());
        }
        s.result = ResultName<R>();
        return s;
    }

private:
    template <class P> int MatchOne(lua_State* L, int idx, size_t pos) const {
        if (pos == 0 && method) return SelfMatch(L, idx, _self);
        return Arg<P>::Match(L, idx);
    }
    template <class P> decltype(auto) GetOne(lua_State* L, int idx, size_t pos, Held<P>& slot, Box* self) const {
        using D = std::remove_cvref_t<P>;
        if constexpr (PlainArg<D>::kPlain) return static_cast<D>(slot);
        else return GetObjectOrValue<P>(L, idx, pos, self);
    }
    // The object parameter of a method whose box holds exactly its class: no walk over bases.
    template <class P> decltype(auto) GetObjectOrValue(lua_State* L, int idx, size_t pos, Box* self) const {
        using D = std::remove_cvref_t<P>;
        if constexpr (std::is_reference_v<P> && std::is_class_v<D> && requires { Stack<D>::kIsObject; }) {
            if (pos == 0 && self) return *static_cast<D*>(self->ptr);
        }
        return Arg<P>::Get(L, idx);
    }
    template <size_t... I> bool ScoreAll([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int& total, std::index_sequence<I...>) const {
        bool ok = true;
        ((ok = ok && Add(MatchOne<A>(L, first + static_cast<int>(I), I), total)), ...);
        return ok;
    }
    static bool Add(int m, int& total) {
        if (m <= 0) return false;
        total += m;
        return true;
    }
    template <class P> int TakeOne(lua_State* L, int idx, size_t pos, Held<P>& slot, Box*& self) const {
        if constexpr (PlainArg<std::remove_cvref_t<P>>::kPlain) {
            return PlainArg<std::remove_cvref_t<P>>::Take(L, idx, slot) ? kExact : kNoMatch;
        } else {
            if (pos == 0 && method) {
                // An exact match keeps its box for the call.
                if (Box* b = ToBox(L, idx); b && b->cls == _self) {
                    if (!b->Alive()) return kDestroyed;
                    self = b;
                    return kExact;
                }
                return SelfMatchSlow(L, idx, _self);
            }
            return Arg<P>::Match(L, idx);
        }
    }
    template <size_t... I> int FirstBad([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int& score,
                                        [[maybe_unused]] std::tuple<Held<A>...>& held, [[maybe_unused]] Box*& self,
                                        std::index_sequence<I...>) const {
        int bad = -1;
        ((bad < 0 && (score = TakeOne<A>(L, first + static_cast<int>(I), I, std::get<I>(held), self)) <= 0 ? (bad = static_cast<int>(I)) : 0),
         ...);
        return bad;
    }
    template <size_t... I> int Invoke(lua_State* L, int first, [[maybe_unused]] std::tuple<Held<A>...>& held, [[maybe_unused]] Box* self,
                                      std::index_sequence<I...>) const {
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(_f, GetOne<A>(L, first + static_cast<int>(I), I, std::get<I>(held), self)...);
                return 0;
            } else {
                return PushReturn<R>(L, std::invoke(_f, GetOne<A>(L, first + static_cast<int>(I), I, std::get<I>(held), self)...));
            }
        } catch (const std::exception& e) {
            ReportException(L, *this, e.what());
        } catch (...) {
            ReportException(L, *this, "unknown C++ exception");
        }
        return -1;
    }

    mutable F _f;
    const ClassInfo* _self = nullptr;  // the class of the first parameter
};

template <class F>
std::unique_ptr<Callable> MakeCallable(F f, std::string name, bool method, CallKind kind = CallKind::Call) {
    using Sig = CallSig<std::decay_t<F>>;
    auto c = std::make_unique<FnCallable<std::decay_t<F>, typename Sig::Ret, typename Sig::Args>>(std::move(f));
    c->name = std::move(name);
    c->method = method;
    c->kind = kind;
    if (method) c->BindSelf();
    return c;
}

// Every overload bound under one name; the closure's upvalue.
struct OverloadSet final : Native {
    std::string name;
    int first = 1;  // 2 under __call, where the class table comes first
    bool method = false;
    std::vector<std::unique_ptr<Callable>> items;
    int Run(lua_State* L) const;
};

// The object of a PushNative userdata known to be one (a bound closure's upvalue, a property slot):
// the same read as ToNative, inline on the call path.
inline Native* NativeAt(lua_State* L, int idx) {
    return static_cast<std::unique_ptr<Native>*>(lua_touserdata(L, idx))->get();
}

// The C function behind every bound callable.
int Dispatch(lua_State* L);
// Pushes a closure dispatching to `set` and returns the set (owned by the closure).
OverloadSet* PushOverloads(lua_State* L, std::unique_ptr<OverloadSet> set);

template <class F> void PushFunction(lua_State* L, F fn, std::string name) {
    auto set = std::make_unique<OverloadSet>();
    set->name = name;
    set->items.push_back(MakeCallable(std::move(fn), std::move(name), false));
    PushOverloads(L, std::move(set));
}

}  // namespace Engine::Lua::detail

namespace Engine::Lua {
// Pushes any host callable (lambda, function, Delegate) as a Lua function.
template <class F> void PushCallable(lua_State* L, F fn, std::string name = "callback") {
    detail::PushFunction(L, std::move(fn), std::move(name));
}
}  // namespace Engine::Lua
