/*
 * Gives a bound C++ type its Lua side in one interpreter: an instance metatable kept in the
 * registry under the ClassInfo address, and a class table that scripts reach through a global
 * path. EnsureClass creates both and closes their metamethods over empty member tables. The Add
 * functions fill those same tables later, so a new member is visible at once. Reads try the
 * class's own tables first and then follow ClassInfo::base. Signatures are only queued while
 * binding; Described writes them into a copy on request.
 */
#include "platform/lua/binding/ClassState.h"

#include <cstdio>
#include <stdexcept>

namespace Engine::Lua::detail {
namespace {
// Lua frees just the memory block, so the Ref and the shared_ptr in the box have to be released by
// an explicit destructor call.
int BoxGc(lua_State* L) {
    if (Box* b = ToBox(L, 1)) {
        b->magic = 0;
        b->~Box();
    }
    return 0;
}

// A destroyed engine object has a null identity, so two separate boxes of dead objects do not
// compare equal. Lua calls __eq only for two different userdata; a box still equals itself.
int BoxEq(lua_State* L) {
    Box* a = ToBox(L, 1);
    Box* b = ToBox(L, 2);
    lua_pushboolean(L, a && b && a->Identity() && a->Identity() == b->Identity());
    return 1;
}

int BoxToString(lua_State* L) {
    Box* b = ToBox(L, 1);
    if (!b) return luaL_error(L, "host object expected");
    if (b->cls->engine) {
        Object* o = b->ref.Get();
        lua_pushfstring(L, "%s (%s)", o ? o->Name().c_str() : "null", b->cls->fullName.c_str());
    } else {
        lua_pushfstring(L, "%s: %p", b->cls->fullName.c_str(), b->ptr);
    }
    return 1;
}

// Runs the property whose userdata is on top, for the object at index 1.
int RunGetter(lua_State* L) {
    auto* p = static_cast<Property*>(NativeAt(L, -1));
    // Call takes the first argument's stack index and the argument count: the object at 1 and
    // nothing more, so the key at 2 is not passed on.
    int r = p->get->Call(L, 1, 1);
    return r < 0 ? RaiseError(L) : r;
}

// Looks `key` (index 2) up in slot `slot` of the instance metatables of the bases of `cls`.
bool FindInBases(lua_State* L, const ClassInfo* cls, int slot) {
    // ClassInfo is shared by the process while metatables belong to one interpreter, so a base may
    // have no table here; it is skipped and the walk goes on to its own base.
    for (const ClassInfo* b = cls->base; b; b = b->base) {
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, b) == LUA_TTABLE) {
            lua_rawgeti(L, -1, slot);
            lua_pushvalue(L, 2);
            // A hit leaves three values on the stack: metatable, slot table and, on top, the
            // member. Callers use the top one and either return it or reset the stack.
            if (lua_rawget(L, -2) != LUA_TNIL) return true;
            lua_pop(L, 3);
        } else {
            lua_pop(L, 1);
        }
    }
    return false;
}

// (object, key): methods first, then property getters, own class then bases.
int InstanceIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    // Upvalues, as set in EnsureClass: 1 the methods, 2 the getters, 3 the ClassInfo.
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return RunGetter(L);
    lua_pop(L, 1);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    // The whole base chain is searched for a method before any inherited getter, so a
    // grandparent's method hides a parent's property of the same name. The class's own getter,
    // tried above, still wins over both.
    if (FindInBases(L, cls, 1)) return 1;
    if (FindInBases(L, cls, 2)) return RunGetter(L);
    lua_pushnil(L);
    return 1;
}

// Non-string keys are described, not converted: obj[5] = 1 is reported with the key 'number'.
std::string KeyText(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
    return DescribeValue(L, idx);
}

// (object, key, value)
int InstanceNewIndex(lua_State* L) {
    lua_settop(L, 3);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    lua_pushvalue(L, 2);
    bool found = lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL;
    if (!found) {
        lua_settop(L, 3);
        found = FindInBases(L, cls, 3);
    }
    if (found) {
        // The setters table still refers to the property's userdata, so p stays valid after the
        // stack is cut back.
        auto* p = static_cast<Property*>(ToNative(L, -1));
        lua_settop(L, 3);
        // Dropping the key turns (object, key, value) into (object, value), the two arguments the
        // setter is called with.
        lua_remove(L, 2);
        int r = p->set->Call(L, 1, 2);
        return r < 0 ? RaiseError(L) : r;
    }
    // No setter was found. Looking for a getter of the same name only decides which of the two
    // error texts is used.
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    bool readable = lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL;
    if (!readable) {
        lua_settop(L, 3);
        readable = FindInBases(L, cls, 2);
    }
    lua_settop(L, 3);
    // The message is set in a statement of its own so that its temporary strings are destroyed
    // before RaiseError runs; a Lua error that leaves by longjmp would skip their destructors.
    if (readable) SetError(L, cls->shortName + "." + KeyText(L, 2) + " is read-only");
    else SetError(L, cls->shortName + " has no member '" + KeyText(L, 2) + "' to set");
    return RaiseError(L);
}

// (class table, key): static properties, then the static tables of the bases.
int StaticIndex(lua_State* L) {
    // Static methods and constants are raw keys of the class table, so Lua finds them without
    // calling this function.
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
        auto* p = static_cast<Property*>(ToNative(L, -1));
        // No arguments: the property sits at index 3, so the call gets first index 4 and count 0.
        int r = p->get->Call(L, lua_gettop(L) + 1, 0);
        return r < 0 ? RaiseError(L) : r;
    }
    lua_settop(L, 2);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    StateData& sd = StateData::Of(L);
    for (const ClassInfo* b = cls->base; b; b = b->base) {
        ClassState* cs = sd.Find(b);
        // SetBase can create a base's state before that base has a name. Such a base is passed
        // over and the next one up is tried.
        if (!cs || !cs->published) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, cs->classTable);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);  // the base's own __index goes further up
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// (class table, key, value): static property setters; other keys are stored as they are.
int StaticNewIndex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
        auto* p = static_cast<Property*>(ToNative(L, -1));
        lua_settop(L, 3);
        // There is no object for a static property; the setter gets just the value at index 3.
        int r = p->set->Call(L, 3, 1);
        return r < 0 ? RaiseError(L) : r;
    }
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
        auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
        lua_settop(L, 3);
        SetError(L, cls->shortName + "." + KeyText(L, 2) + " is read-only");
        return RaiseError(L);
    }
    lua_settop(L, 3);
    // A plain assignment would enter __newindex again; the raw one stores the key directly.
    lua_rawset(L, 1);
    return 0;
}

// Goes through the registry reference, so the table is reached even if a script has overwritten
// its global name.
void PushClassTable(lua_State* L, const ClassState& cs) { lua_rawgeti(L, LUA_REGISTRYINDEX, cs.classTable); }

// Slot `slot` of the instance metatable (1 methods, 2 getters, 3 setters), or of the static
// table's metatable (1 getters, 2 setters).
void PushSlot(lua_State* L, const ClassState& cs, bool statics, int slot) {
    // The table left on the stack is the very one the metamethod closures hold as an upvalue, so a
    // write to it takes effect without rebuilding them.
    if (statics) {
        PushClassTable(L, cs);
        lua_getmetatable(L, -1);
        lua_remove(L, -2);
    } else {
        lua_rawgetp(L, LUA_REGISTRYINDEX, cs.info);
    }
    lua_rawgeti(L, -1, slot);
    lua_remove(L, -2);
}
}  // namespace

// Entries are only appended, so an index kept in pending stays right when the vector grows. The
// name index remembers the latest kind alone: binding "Load" as a method and then as a static
// gives two entries, and the index points to the second.
size_t ClassState::MemberAt(const std::string& name, MemberKind kind) {
    auto it = memberIndex.find(name);
    if (it != memberIndex.end() && desc.members[it->second].kind == kind) return it->second;
    memberIndex[name] = desc.members.size();
    desc.members.push_back(MemberDesc{name, kind, {}, false, false, {}});
    return desc.members.size() - 1;
}

// The reference holds only until another member is added, since that may move the vector's
// storage.
MemberDesc& ClassState::Member(const std::string& name, MemberKind kind) { return desc.members[MemberAt(name, kind)]; }

// Works on a copy and leaves pending as it is, so listing twice does not double the overloads.
ClassDesc ClassState::Described() const {
    ClassDesc d = desc;
    for (const Pending& p : pending) {
        Signature sig = p.callable->Describe();
        if (p.typeOnly) d.members[p.member].type = std::move(sig.result);
        else d.members[p.member].overloads.push_back(std::move(sig));
    }
    return d;
}

// The state is owned through a unique_ptr, so the returned reference survives later growth of the
// class map; LuaClass keeps a pointer to it. The Lua stack ends at the height it had on entry.
ClassState& EnsureClass(lua_State* L, const ClassInfo* info) {
    StateData& sd = StateData::Of(L);
    if (ClassState* cs = sd.Find(info)) return *cs;
    CheckStack(L, 12);
    auto owned = std::make_unique<ClassState>();
    ClassState& cs = *owned;
    cs.info = info;
    cs.desc.fullName = info->fullName;
    sd.classes[info] = std::move(owned);

    lua_createtable(L, 3, 6);
    int mt = lua_gettop(L);
    // Each member table is stored under its slot number for PushSlot and FindInBases, and a second
    // reference stays on the stack to become a closure upvalue.
    for (int slot = 1; slot <= 3; ++slot) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, mt, slot);
    }
    // mt+1 methods, mt+2 getters, mt+3 setters
    lua_pushvalue(L, mt + 1);
    lua_pushvalue(L, mt + 2);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(info));
    lua_pushcclosure(L, InstanceIndex, 3);
    lua_setfield(L, mt, "__index");
    lua_pushvalue(L, mt + 3);
    // The order differs from __index: here upvalue 1 is the setters and 2 the getters, which
    // InstanceNewIndex needs to tell read-only from unknown.
    lua_pushvalue(L, mt + 2);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(info));
    lua_pushcclosure(L, InstanceNewIndex, 3);
    lua_setfield(L, mt, "__newindex");
    // Lua marks a userdata for finalization when its metatable is set, so __gc has to be present
    // before the first box receives this metatable.
    lua_pushcfunction(L, BoxGc);
    lua_setfield(L, mt, "__gc");
    lua_pushcfunction(L, BoxEq);
    lua_setfield(L, mt, "__eq");
    lua_pushcfunction(L, BoxToString);
    lua_setfield(L, mt, "__tostring");
    lua_settop(L, mt);
    lua_rawsetp(L, LUA_REGISTRYINDEX, info);

    lua_newtable(L);
    int ct = lua_gettop(L);
    lua_createtable(L, 2, 3);
    int ctmt = ct + 1;
    // Two slots are enough here: static methods go straight into the class table.
    for (int slot = 1; slot <= 2; ++slot) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, ctmt, slot);
    }
    // ctmt+1 static getters, ctmt+2 static setters
    lua_pushvalue(L, ctmt + 1);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(info));
    lua_pushcclosure(L, StaticIndex, 2);
    lua_setfield(L, ctmt, "__index");
    lua_pushvalue(L, ctmt + 2);
    lua_pushvalue(L, ctmt + 1);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(info));
    lua_pushcclosure(L, StaticNewIndex, 3);
    lua_setfield(L, ctmt, "__newindex");
    lua_settop(L, ctmt);
    lua_setmetatable(L, ct);
    cs.classTable = luaL_ref(L, LUA_REGISTRYINDEX);
    return cs;
}

void PublishClass(lua_State* L, ClassState& cs, std::string_view fullName) {
    StateData& sd = StateData::Of(L);
    auto* info = const_cast<ClassInfo*>(cs.info);
    // The names live in the process-wide ClassInfo, so the new name also shows in other
    // interpreters that use this type.
    SetNames(*info, std::string(fullName));
    cs.desc.fullName = info->fullName;
    sd.classByName[info->fullName] = info;
    // Publishing again, under the same or another name, must not list the class twice.
    if (!cs.published) sd.classOrder.push_back(info);
    cs.published = true;
    sd.dynamicTypes.clear();
    PushClassTable(L, cs);
    SetGlobalPath(L, fullName);
}

void SetBase(lua_State* L, ClassState& cs, const ClassInfo* base, void* (*toBase)(void*)) {
    auto* info = const_cast<ClassInfo*>(cs.info);
    info->base = base;
    info->toBase = toBase;
    // The base may not be bound yet. With its tables in place, members it gains later are found,
    // because FindInBases reads them at each lookup.
    EnsureClass(L, base);
    StateData::Of(L).dynamicTypes.clear();
}

void AddMethod(lua_State* L, ClassState& cs, const std::string& name, std::unique_ptr<Callable> c) {
    // Taken before c is moved away. The overload set owns the callable from then on; pending keeps
    // this plain pointer.
    const Callable* described = c.get();
    // A further overload joins the existing set, so the function Lua already holds needs no
    // replacement.
    if (auto it = cs.methods.find(name); it != cs.methods.end()) {
        it->second->items.push_back(std::move(c));
    } else {
        auto set = std::make_unique<OverloadSet>();
        set->name = c->name;
        set->method = true;
        set->items.push_back(std::move(c));
        PushSlot(L, cs, false, 1);
        lua_pushlstring(L, name.data(), name.size());
        // PushOverloads leaves its Lua value above the key and returns the set, so the raw store
        // below takes both.
        cs.methods[name] = PushOverloads(L, std::move(set));
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    cs.pending.push_back({cs.MemberAt(name, MemberKind::Method), described, false});
}

void AddStatic(lua_State* L, ClassState& cs, const std::string& name, std::unique_ptr<Callable> c) {
    const Callable* described = c.get();
    if (auto it = cs.statics.find(name); it != cs.statics.end()) {
        it->second->items.push_back(std::move(c));
    } else {
        auto set = std::make_unique<OverloadSet>();
        set->name = c->name;
        set->items.push_back(std::move(c));
        PushClassTable(L, cs);
        lua_pushlstring(L, name.data(), name.size());
        cs.statics[name] = PushOverloads(L, std::move(set));
        // Stored raw because a normal assignment would run StaticNewIndex, which calls a setter if
        // a static property has this name.
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    cs.pending.push_back({cs.MemberAt(name, MemberKind::StaticMethod), described, false});
}

void AddConstructor(lua_State* L, ClassState& cs, std::unique_ptr<Callable> c) {
    const Callable* described = c.get();
    if (cs.ctors) {
        cs.ctors->items.push_back(std::move(c));
    } else {
        auto set = std::make_unique<OverloadSet>();
        set->name = c->name;
        // __call passes the class table itself as argument 1, so in Class(a, b) the constructor's
        // own arguments start at index 2.
        set->first = 2;
        set->items.push_back(std::move(c));
        PushClassTable(L, cs);
        lua_getmetatable(L, -1);
        cs.ctors = PushOverloads(L, std::move(set));
        lua_setfield(L, -2, "__call");
        lua_pop(L, 2);
    }
    // "new" is the name shown in the listing; no such key is put into the class table.
    cs.pending.push_back({cs.MemberAt("new", MemberKind::Constructor), described, false});
}

void AddProperty(lua_State* L, ClassState& cs, const std::string& name, MemberKind kind, std::unique_ptr<Callable> get,
                 std::unique_ptr<Callable> set) {
    bool statics = kind == MemberKind::StaticProperty;
    const size_t index = cs.MemberAt(name, kind);
    MemberDesc& m = cs.desc.members[index];
    m.readable = get != nullptr;
    m.writable = set != nullptr;
    if (get) {
        // the getter it replaces may be collected: only the latest one describes the type
        std::erase_if(cs.pending, [&](const ClassState::Pending& p) { return p.member == index && p.typeOnly; });
        cs.pending.push_back({index, get.get(), true});
    }
    auto prop = std::make_unique<Property>();
    prop->get = std::move(get);
    prop->set = std::move(set);
    bool writable = prop->set != nullptr;
    // One userdata holds both accessors and is entered in the getter table and, if writable, in
    // the setter table too. Its index p is kept because PushSlot changes the stack depth.
    PushNative(L, std::move(prop));
    int p = lua_gettop(L);
    PushSlot(L, cs, statics, statics ? 1 : 2);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, p);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (writable) {
        PushSlot(L, cs, statics, statics ? 2 : 3);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, p);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_settop(L, p - 1);
}

void AddConstant(lua_State* L, ClassState& cs, const std::string& name, std::string typeName) {
    int v = lua_gettop(L);
    PushClassTable(L, cs);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, v);
    lua_rawset(L, -3);
    lua_settop(L, v - 1);
    // A constant has no callable to describe it, so the caller supplies the type name.
    cs.Member(name, MemberKind::Constant).type = std::move(typeName);
}

// For "Kelo.PoolManager" the first pass takes "Kelo" (dot 4), finds or creates that table and sets
// start to 5; the second finds no dot and stores the value under "PoolManager". Empty parts, as in
// "A..B" or "A.", throw. The value is popped on the throwing paths too. Raw access keeps the
// metamethods of a class table on the path from running.
void SetGlobalPath(lua_State* L, std::string_view path) {
    int value = lua_gettop(L);
    lua_pushglobaltable(L);
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) {
            lua_settop(L, value - 1);
            throw std::invalid_argument("bad binding name '" + std::string(path) + "'");
        }
        lua_pushlstring(L, part.data(), part.size());
        if (dot == std::string_view::npos) {
            lua_pushvalue(L, value);
            lua_rawset(L, -3);
            break;
        }
        lua_pushvalue(L, -1);
        int t = lua_rawget(L, -3);
        if (t == LUA_TNIL) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_insert(L, -3);  // key, table -> table, key, table
            lua_rawset(L, -4);
        } else if (t != LUA_TTABLE) {
            lua_settop(L, value - 1);
            throw std::invalid_argument("cannot bind '" + std::string(path) + "': '" +
                                        std::string(path.substr(0, dot)) + "' is not a table");
        } else {
            lua_remove(L, -2);
        }
        // Both branches arrive with the parent below the child table; dropping the parent keeps
        // one working table however long the path is.
        lua_remove(L, -2);
        start = dot + 1;
    }
    lua_settop(L, value - 1);
}

int BeginEnum(lua_State* L, std::string_view fullName, size_t& descIndex) {
    StateData& sd = StateData::Of(L);
    sd.enums.push_back(EnumDesc{std::string(fullName), {}});
    descIndex = sd.enums.size() - 1;
    lua_newtable(L);
    // Two references are needed, since luaL_ref pops one and SetGlobalPath the other. AddEnumValue
    // uses the registry one.
    lua_pushvalue(L, -1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    SetGlobalPath(L, fullName);
    return ref;
}

void AddEnumValue(lua_State* L, int table, size_t descIndex, std::string_view name, int64_t value) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // A repeated name overwrites the table's value but adds a second line to the listing.
    StateData::Of(L).enums[descIndex].values.emplace_back(std::string(name), value);
}

}  // namespace Engine::Lua::detail
