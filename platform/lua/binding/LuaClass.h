#pragma once
// Binding host classes to Lua:
//
//   LuaClass<ResourceManager>(L, "Kelo.ResourceManager")
//       .Base<Component>()
//       .StaticProperty("Instance", [] { return Ref<ResourceManager>(&ResourceManager::Instance()); })
//       .Method("Load", &ResourceManager::Load)
//       .Property("IsReady", &ResourceManager::IsReady, &ResourceManager::SetReady);
//
// Methods take the object first (member functions, or callables whose first parameter is T&,
// const T&, T*, Ref<T> or std::shared_ptr<T>); binding a name again adds an overload. Engine
// objects cross as Ref (a call on a destroyed one raises "attempt to call GameObject.SetActive on
// a destroyed object"); plain objects as std::shared_ptr. Run bindings from a binder registered
// with LuaBindings::Add so every new interpreter gets them.
#include <lua.hpp>

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/lua/binding/ClassState.h"

namespace Engine::Lua {

template <class T>
class LuaClass {
public:
    LuaClass(lua_State* L, std::string_view fullName) : _L(L), _cs(&detail::EnsureClass(L, detail::Info<T>())) {
        detail::PublishClass(L, *_cs, fullName);
    }

    template <class B> LuaClass& Base() {
        static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "Base<B>() needs a base class of T");
        detail::SetBase(_L, *_cs, detail::Info<B>(),
                        [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
        return *this;
    }

    template <class F> LuaClass& Method(std::string_view name, F f) {
        static_assert(std::tuple_size_v<typename detail::CallSig<std::decay_t<F>>::Args> >= 1,
                      "a method takes the object as its first parameter");
        detail::AddMethod(_L, *_cs, std::string(name), detail::MakeCallable(std::move(f), Qualified(name), true));
        return *this;
    }

    template <class F> LuaClass& Static(std::string_view name, F f) {
        detail::AddStatic(_L, *_cs, std::string(name), detail::MakeCallable(std::move(f), Qualified(name), false));
        return *this;
    }

    // `Class(args...)` from Lua builds a shared T (plain classes).
    template <class... A> LuaClass& Constructor() {
        static_assert(!std::is_base_of_v<Object, T>, "engine objects are created by their owners; bind a factory");
        return Constructor([](A... a) { return std::make_shared<T>(std::forward<A>(a)...); });
    }
    // `Class(args...)` from Lua runs the factory (returning std::shared_ptr<T>, Ref<T>, T*, ...).
    template <class F> LuaClass& Constructor(F factory) {
        detail::AddConstructor(_L, *_cs, detail::MakeCallable(std::move(factory), Qualified("new"), false));
        return *this;
    }

    template <class G> LuaClass& Property(std::string_view name, G getter) {
        detail::AddProperty(_L, *_cs, std::string(name), MemberKind::Property,
                            detail::MakeCallable(std::move(getter), Qualified(name), true, detail::CallKind::Read),
                            nullptr);
        return *this;
    }
    template <class G, class S> LuaClass& Property(std::string_view name, G getter, S setter) {
        detail::AddProperty(_L, *_cs, std::string(name), MemberKind::Property,
                            detail::MakeCallable(std::move(getter), Qualified(name), true, detail::CallKind::Read),
                            detail::MakeCallable(std::move(setter), Qualified(name), true, detail::CallKind::Write));
        return *this;
    }

    // A data member; read-only when it is const.
    template <class M, class C> LuaClass& Field(std::string_view name, M C::*field) {
        static_assert(std::is_base_of_v<C, T>, "the field belongs to another class");
        auto get = [field](const T& o) -> const M& { return o.*field; };
        std::unique_ptr<detail::Callable> set;
        if constexpr (!std::is_const_v<M>) {
            set = detail::MakeCallable([field](T& o, M v) { o.*field = std::move(v); }, Qualified(name), true,
                                       detail::CallKind::Write);
        }
        detail::AddProperty(_L, *_cs, std::string(name), MemberKind::Field,
                            detail::MakeCallable(get, Qualified(name), true, detail::CallKind::Read), std::move(set));
        return *this;
    }

    template <class G> LuaClass& StaticProperty(std::string_view name, G getter) {
        detail::AddProperty(_L, *_cs, std::string(name), MemberKind::StaticProperty,
                            detail::MakeCallable(std::move(getter), Qualified(name), false, detail::CallKind::Read),
                            nullptr);
        return *this;
    }
    template <class G, class S> LuaClass& StaticProperty(std::string_view name, G getter, S setter) {
        detail::AddProperty(_L, *_cs, std::string(name), MemberKind::StaticProperty,
                            detail::MakeCallable(std::move(getter), Qualified(name), false, detail::CallKind::Read),
                            detail::MakeCallable(std::move(setter), Qualified(name), false, detail::CallKind::Write));
        return *this;
    }

    template <class V> LuaClass& Constant(std::string_view name, const V& value) {
        Lua::Push(_L, value);
        detail::AddConstant(_L, *_cs, std::string(name), detail::ResultName<V>());
        return *this;
    }

private:
    std::string Qualified(std::string_view member) const { return _cs->info->shortName + "." + std::string(member); }

    lua_State* _L;
    detail::ClassState* _cs;
};

// Enumerations as tables of name -> integer under their full name ("Kelo.LuaTargetDataType").
template <class E>
class LuaEnum {
    static_assert(std::is_enum_v<E>);

public:
    LuaEnum(lua_State* L, std::string_view fullName);
    LuaEnum& Value(std::string_view name, E value);

private:
    lua_State* _L;
    int _table;
    size_t _desc;
};

namespace detail {
// Creates the enum table at `fullName`, records its listing entry; returns the registry slot.
int BeginEnum(lua_State* L, std::string_view fullName, size_t& descIndex);
void AddEnumValue(lua_State* L, int table, size_t descIndex, std::string_view name, int64_t value);
}  // namespace detail

template <class E> LuaEnum<E>::LuaEnum(lua_State* L, std::string_view fullName) : _L(L), _desc(0) {
    _table = detail::BeginEnum(L, fullName, _desc);
}
template <class E> LuaEnum<E>& LuaEnum<E>::Value(std::string_view name, E value) {
    detail::AddEnumValue(_L, _table, _desc, name, static_cast<int64_t>(value));
    return *this;
}

}  // namespace Engine::Lua
