#pragma once
// A bound class inside one interpreter: its metatable (instance members), the table scripts see
// under the class's full name (static members), and what the listing reports.
#include <lua.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/lua/binding/Callable.h"
#include "platform/lua/binding/ClassInfo.h"
#include "platform/lua/binding/Listing.h"

namespace Engine::Lua::detail {

struct Property final : Native {
    std::unique_ptr<Callable> get;
    std::unique_ptr<Callable> set;
};

struct ClassState {
    const ClassInfo* info = nullptr;
    int classTable = LUA_NOREF;  // registry slot of the static table
    std::unordered_map<std::string, OverloadSet*> methods;
    std::unordered_map<std::string, OverloadSet*> statics;
    OverloadSet* ctors = nullptr;
    ClassDesc desc;
    std::unordered_map<std::string, size_t> memberIndex;
    bool published = false;
    // Signatures are written when the bindings are listed, not when a program starts: most runs
    // never list them. Each callable lives as long as the interpreter (its overload set or its
    // property holds it); a replaced property getter drops its entry.
    struct Pending {
        size_t member;  // index into desc.members
        const Callable* callable;
        bool typeOnly;  // a property's type (the getter's result), not an overload
    };
    std::vector<Pending> pending;

    MemberDesc& Member(const std::string& name, MemberKind kind);
    size_t MemberAt(const std::string& name, MemberKind kind);
    // desc with every pending signature written in.
    ClassDesc Described() const;
};

// The class's state in this interpreter, creating its metatable and static table on first use.
ClassState& EnsureClass(lua_State* L, const ClassInfo* info);
// Names the class and makes its static table reachable as nested globals ("Kelo.PoolManager").
void PublishClass(lua_State* L, ClassState& cs, std::string_view fullName);
void SetBase(lua_State* L, ClassState& cs, const ClassInfo* base, void* (*toBase)(void*));

void AddMethod(lua_State* L, ClassState& cs, const std::string& name, std::unique_ptr<Callable> c);
void AddStatic(lua_State* L, ClassState& cs, const std::string& name, std::unique_ptr<Callable> c);
void AddConstructor(lua_State* L, ClassState& cs, std::unique_ptr<Callable> c);
void AddProperty(lua_State* L, ClassState& cs, const std::string& name, MemberKind kind, std::unique_ptr<Callable> get,
                 std::unique_ptr<Callable> set);
// Pops the value on top into the static table.
void AddConstant(lua_State* L, ClassState& cs, const std::string& name, std::string typeName);

// Stores the value on top (popped) at a dotted global path, creating the tables between.
void SetGlobalPath(lua_State* L, std::string_view path);

}  // namespace Engine::Lua::detail
