/*
 * Holds the process-wide list of binders that fill a new interpreter, and reports what an
 * interpreter has bound. ListBindings copies each published class's description, with its
 * signatures written in at that moment, and DescribeBindings prints the result as text.
 */
#include "platform/lua/binding/Listing.h"

#include <functional>
#include <vector>

#include "platform/lua/binding/ClassState.h"
#include "platform/lua/binding/LuaBindings.h"

namespace Engine::Lua {
namespace {
std::vector<LuaBindings::Binder>& Binders() {
    // Created on first use, so a binder can be added from another file's static initializer
    // whatever the initialization order.
    static std::vector<LuaBindings::Binder> binders;
    return binders;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}
}  // namespace

void LuaBindings::Add(Binder binder) { Binders().push_back(std::move(binder)); }
void LuaBindings::ApplyAll(lua_State* L) {
    // A binder must not call Add or Clear: changing the vector would invalidate this loop.
    for (const auto& b : Binders()) b(L);
}
size_t LuaBindings::Count() { return Binders().size(); }
void LuaBindings::Clear() { Binders().clear(); }

const char* KindName(MemberKind kind) {
    switch (kind) {
        case MemberKind::Method: return "method";
        case MemberKind::StaticMethod: return "static";
        case MemberKind::Property: return "property";
        case MemberKind::Field: return "field";
        case MemberKind::StaticProperty: return "static property";
        case MemberKind::Constructor: return "constructor";
        case MemberKind::Constant: return "constant";
    }
    return "?";
}

BindingList ListBindings(lua_State* L) {
    auto& sd = detail::StateData::Of(L);
    BindingList out;
    // classOrder holds published classes only. A base that was never published gets no entry of
    // its own, though its name can still appear as a baseName.
    for (const detail::ClassInfo* info : sd.classOrder) {
        const detail::ClassState* cs = sd.Find(info);
        if (!cs) continue;
        ClassDesc d = cs->Described();
        d.fullName = info->fullName;
        d.baseName = info->base ? info->base->fullName : std::string();
        out.classes.push_back(std::move(d));
    }
    out.enums = sd.enums;
    return out;
}

std::string DescribeBindings(lua_State* L) {
    BindingList list = ListBindings(L);
    std::string out;
    for (const auto& c : list.classes) {
        out += "class " + c.fullName + (c.baseName.empty() ? "" : " : " + c.baseName) + "\n";
        for (const auto& m : c.members) {
            // Without overloads the member is a property, a field or a constant, printed with its
            // type; a constant gets no access note.
            if (m.overloads.empty()) {
                out += "  " + std::string(KindName(m.kind)) + " " + m.name + ": " + m.type;
                if (m.kind == MemberKind::Property || m.kind == MemberKind::Field || m.kind == MemberKind::StaticProperty)
                    out += m.writable ? " (get, set)" : " (get)";
                out += "\n";
                continue;
            }
            for (const auto& s : m.overloads) {
                out += "  " + std::string(KindName(m.kind)) + " " + m.name + "(" + Join(s.params) + ")";
                // An empty result means the callable returns nothing, so the arrow is left out.
                if (!s.result.empty()) out += " -> " + s.result;
                out += "\n";
            }
        }
    }
    for (const auto& e : list.enums) {
        out += "enum " + e.fullName + "\n";
        for (const auto& [name, value] : e.values) out += "  " + name + " = " + std::to_string(value) + "\n";
    }
    return out;
}

}  // namespace Engine::Lua
