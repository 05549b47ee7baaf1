#pragma once
// How host objects live inside Lua: one ClassInfo per bound C++ type, and the userdata (Box) that
// holds an object. Engine objects are held by Ref (a destroyed object reads null); plain host
// objects by shared ownership. Nothing else crosses.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "platform/engine/Object.h"

namespace Engine::Lua::detail {

struct ClassInfo {
    std::string fullName;   // "Kelo.ResourceManager"; the C++ name until the class is bound
    std::string shortName;  // last part, used in error messages
    const ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;  // T* -> Base*
    bool engine = false;               // derived from Engine::Object
    void* (*fromObject)(Object*) = nullptr;  // engine classes: checked down-cast
    const std::type_info* type = nullptr;
};

std::string CppName(const std::type_info& t);
void SetNames(ClassInfo& info, std::string fullName);

template <class T>
ClassInfo MakeClassInfo() {
    ClassInfo info;
    info.type = &typeid(T);
    SetNames(info, CppName(typeid(T)));
    if constexpr (std::is_base_of_v<Object, T>) {
        info.engine = true;
        info.fromObject = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
    }
    return info;
}

// One per C++ type for the whole process; names and bases are filled when the class is bound.
template <class T>
ClassInfo& ClassOf() {
    static ClassInfo info = MakeClassInfo<std::remove_cv_t<T>>();
    return info;
}

inline constexpr uint32_t kBoxMagic = 0x4b454c4fu;

struct Box {
    uint32_t magic = kBoxMagic;
    const ClassInfo* cls = nullptr;  // the type `ptr` points to
    void* ptr = nullptr;
    Ref<Object> ref;                 // engine objects
    std::shared_ptr<void> owner;     // plain objects

    bool Alive() const { return !cls->engine || ref.Get() != nullptr; }
    const void* Identity() const { return cls->engine ? static_cast<const void*>(ref.Get()) : ptr; }
};

// The box at `idx`, or null when the value is not a host object.
inline Box* ToBox(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
    auto* b = static_cast<Box*>(lua_touserdata(L, idx));
    return b->magic == kBoxMagic ? b : nullptr;
}

bool DerivesFrom(const ClassInfo* cls, const ClassInfo* base);
// The object as `target` (a pointer of that type), or null when it is not one. Dead objects too.
void* CastTo(const Box& b, const ClassInfo* target);
// 2 when the box holds exactly `target`, 1 when a derived class, 0 otherwise.
int MatchClass(const Box& b, const ClassInfo* target);

// Pushes an engine object typed as `cls` (its dynamic class when that is bound), nil for null.
void PushEngine(lua_State* L, Object* obj, void* typed, const ClassInfo* cls);
// Pushes a plain object under shared ownership.
void PushShared(lua_State* L, std::shared_ptr<void> owner, void* typed, const ClassInfo* cls);

// "GameObject" for host objects ("destroyed GameObject" when dead), Lua's type name otherwise.
std::string DescribeValue(lua_State* L, int idx);

}  // namespace Engine::Lua::detail
