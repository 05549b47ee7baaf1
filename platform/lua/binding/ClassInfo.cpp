/*
 * Turns C++ objects into Lua userdata and matches them back to bound classes. PushEngine and
 * PushShared look an object up by address in a weak registry cache, then reuse its box, raise that
 * box to a more derived class, or make a new one. Engine objects are first resolved to their
 * dynamic type and held by a Ref, others through a shared owner. CastTo and MatchClass follow the
 * declared bases, with a further conversion for engine classes.
 */
#include "platform/lua/binding/ClassInfo.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/lua/binding/ClassState.h"
#include "platform/lua/detail/StateData.h"

namespace Engine::Lua::detail {
namespace {
const char kCacheKey = 0;

// Weak-valued table of pushed objects, so one object is one userdata (== and table keys work).
int PushCache(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheKey);
    }
    return lua_gettop(L);
}

void PushMetatable(lua_State* L, const ClassInfo* cls) {
    EnsureClass(L, cls);
    lua_rawgetp(L, LUA_REGISTRYINDEX, cls);
}

// The most derived bound class of an engine object that still reaches `cls` by declared bases.
const ClassInfo* Resolve(lua_State* L, Object* obj, const ClassInfo* cls, void*& typed) {
    const std::type_info* t = &typeid(*obj);
    if (t == cls->type) return cls;
    StateData& sd = StateData::Of(L);
    const ClassInfo* found = nullptr;
    if (auto it = sd.dynamicTypes.find(t); it != sd.dynamicTypes.end()) {
        found = it->second;
    } else {
        for (const ClassInfo* c : sd.classOrder)
            if (c->type == t) found = c;
        if (!found) {
            auto n = sd.classByName.find(std::string(obj->TypeName()));
            if (n != sd.classByName.end() && n->second->fromObject && n->second->fromObject(obj)) found = n->second;
        }
        // Misses are stored as null too, which spares an unbound type the same search on later
        // pushes.
        sd.dynamicTypes[t] = found;
    }
    if (found && found != cls && DerivesFrom(found, cls)) {
        // The pointer must match the class stored in the box, and a derived class may start at
        // another address than its base.
        typed = found->fromObject(obj);
        return found;
    }
    return cls;
}

void NewBox(lua_State* L, const ClassInfo* cls, void* typed, Object* obj, std::shared_ptr<void> owner) {
    void* mem = lua_newuserdata(L, sizeof(Box));
    Box* b = new (mem) Box();
    b->cls = cls;
    b->ptr = typed;
    if (obj) b->ref = Ref<Object>(obj);
    b->owner = std::move(owner);
    PushMetatable(L, cls);
    lua_setmetatable(L, -2);
}

// Expects the box's userdata on top of the stack. Changing it in place keeps its identity, so Lua
// variables already holding it see the derived class.
void Upgrade(lua_State* L, Box* b, const ClassInfo* cls, void* typed) {
    b->cls = cls;
    b->ptr = typed;
    PushMetatable(L, cls);
    lua_setmetatable(L, -2);
}
}  // namespace

std::string CppName(const std::type_info& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && d) ? d : t.name();
    std::free(d);
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            out += '.';
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

void SetNames(ClassInfo& info, std::string fullName) {
    info.fullName = std::move(fullName);
    auto dot = info.fullName.rfind('.');
    info.shortName = dot == std::string::npos ? info.fullName : info.fullName.substr(dot + 1);
}

bool DerivesFrom(const ClassInfo* cls, const ClassInfo* base) {
    for (const ClassInfo* c = cls; c; c = c->base)
        if (c == base) return true;
    return false;
}

void* CastTo(const Box& b, const ClassInfo* target) {
    void* p = b.ptr;
    for (const ClassInfo* c = b.cls; c; c = c->base) {
        if (c == target) return p;
        // Without toBase the pointer cannot be adjusted for the base, so the walk stops rather
        // than return a wrong address.
        if (!c->toBase) break;
        p = c->toBase(p);
    }
    // Engine classes also convert along bases nobody declared.
    if (target->engine && b.cls->engine) {
        Object* o = b.ref.Get();
        return o ? target->fromObject(o) : nullptr;
    }
    return nullptr;
}

// 2 is the exact class, 1 a conversion and 0 no match. SelfMatchSlow passes a nonzero value on as
// the score of a method's self if the object is alive.
int MatchClass(const Box& b, const ClassInfo* target) {
    if (b.cls == target) return 2;
    if (DerivesFrom(b.cls, target)) return 1;
    if (b.cls->engine && target == &ClassOf<Object>()) return 1;
    if (target->engine && b.cls->engine) {
        Object* o = b.ref.Get();
        return o && target->fromObject(o) ? 1 : 0;
    }
    return 0;
}

void PushEngine(lua_State* L, Object* obj, void* typed, const ClassInfo* cls) {
    if (!obj || obj->IsDestroyed()) {
        lua_pushnil(L);
        return;
    }
    cls = Resolve(L, obj, cls, typed);
    int cache = PushCache(L);
    lua_rawgetp(L, cache, obj);
    // An address can be reused after an object dies, so a cached box counts only if its ref still
    // yields this very object.
    if (Box* b = ToBox(L, -1); b && b->ref.Get() == obj) {
        if (b->cls != cls && DerivesFrom(cls, b->cls)) Upgrade(L, b, cls, typed);
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);
    NewBox(L, cls, typed, obj, nullptr);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, obj);
    lua_remove(L, cache);
}

void PushShared(lua_State* L, std::shared_ptr<void> owner, void* typed, const ClassInfo* cls) {
    if (!typed) {
        lua_pushnil(L);
        return;
    }
    int cache = PushCache(L);
    lua_rawgetp(L, cache, typed);
    if (Box* b = ToBox(L, -1); b && !b->cls->engine && b->ptr == typed) {
        // The existing box is already at least as derived as asked, so it keeps its own owner and
        // the new one is dropped.
        if (DerivesFrom(b->cls, cls)) {
            lua_remove(L, cache);
            return;
        }
        if (DerivesFrom(cls, b->cls)) {
            Upgrade(L, b, cls, typed);
            b->owner = std::move(owner);
            lua_remove(L, cache);
            return;
        }
    }
    // Also reached when the two classes are unrelated, as with a struct and its first member at
    // one address; the new box then takes over the cache entry.
    lua_pop(L, 1);
    NewBox(L, cls, typed, nullptr, std::move(owner));
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, typed);
    lua_remove(L, cache);
}

// 2 gives "integer", 2.0 and 2.5 give "number", and a dead box keeps its class name behind
// "destroyed".
std::string DescribeValue(lua_State* L, int idx) {
    if (Box* b = ToBox(L, idx)) return (b->Alive() ? "" : "destroyed ") + b->cls->shortName;
    if (lua_type(L, idx) == LUA_TNUMBER) return lua_isinteger(L, idx) ? "integer" : "number";
    if (lua_type(L, idx) == LUA_TNONE) return "no value";
    return luaL_typename(L, idx);
}

}  // namespace Engine::Lua::detail
