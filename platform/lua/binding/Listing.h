#pragma once
// What a binding exposes, so a runner can print the script API or emit editor stubs.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace Engine::Lua {

enum class MemberKind { Method, StaticMethod, Property, Field, StaticProperty, Constructor, Constant };

struct Signature {
    std::vector<std::string> params;  // Lua-side type names, self excluded
    std::string result;               // empty for none
};

struct MemberDesc {
    std::string name;
    MemberKind kind = MemberKind::Method;
    std::vector<Signature> overloads;  // callables; one per overload
    bool readable = false;             // properties and fields
    bool writable = false;
    std::string type;                  // properties, fields, constants
};

struct ClassDesc {
    std::string fullName;  // "Kelo.ResourceManager"
    std::string baseName;  // empty when none
    std::vector<MemberDesc> members;
};

struct EnumDesc {
    std::string fullName;
    std::vector<std::pair<std::string, int64_t>> values;
};

struct BindingList {
    std::vector<ClassDesc> classes;
    std::vector<EnumDesc> enums;
};

const char* KindName(MemberKind kind);

// Everything bound in this interpreter, in binding order.
BindingList ListBindings(lua_State* L);
// The same as text: one line per class and one indented line per member and overload.
std::string DescribeBindings(lua_State* L);

}  // namespace Engine::Lua
