// The script API as text and as EmmyLua annotation stubs. The bound classes come from the
// bridge's listing; the math value types live in Lua and are described here.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/Listing.h"

namespace Kelo {

namespace {

constexpr const char* kMathDescription = R"(class Engine.Vector2 (Lua table {x, y}; operators + - * / unary- ==, tostring)
  constructor new(x?, y?) -> Engine.Vector2
  constant zero, one, up, down, left, right
  property magnitude, sqrMagnitude: number (get); normalized: Engine.Vector2 (get)
  static New, Dot, SqrMagnitude, Magnitude, Distance, Normalize, Lerp, LerpUnclamped, Scale, Clone, Set
class Engine.Vector3 (Lua table {x, y, z}; operators + - * / unary- ==, tostring)
  constructor new(x?, y?, z?) -> Engine.Vector3
  constant zero, one, up, down, left, right, forward, back
  property magnitude, sqrMagnitude: number (get); normalized: Engine.Vector3 (get)
  static New, Dot, Cross, SqrMagnitude, Magnitude, Distance, Normalize, Lerp, LerpUnclamped, MoveTowards, Angle, Scale, Clone, Set
class Engine.Quaternion (Lua table {x, y, z, w}; operators q*q, q*v, ==, tostring)
  constructor new(x?, y?, z?, w?) -> Engine.Quaternion
  constant identity
  property eulerAngles: Engine.Vector3 (get)
  static New, Euler(x, y, z | v), AngleAxis(angle, axis), Slerp, Dot, Inverse, Angle, Clone
global Types: {Name = {"Full.Name"}, Names = {"Full.Name[]"}} for the listed host types, String(s), Int(s)
)";

constexpr const char* kMathStubs = R"(
---@class Engine.Vector2
---@field x number
---@field y number
---@field magnitude number
---@field sqrMagnitude number
---@field normalized Engine.Vector2
---@field zero Engine.Vector2
---@field one Engine.Vector2
---@field up Engine.Vector2
---@field down Engine.Vector2
---@field left Engine.Vector2
---@field right Engine.Vector2
---@operator add(Engine.Vector2): Engine.Vector2
---@operator sub(Engine.Vector2): Engine.Vector2
---@operator mul(number): Engine.Vector2
---@operator div(number): Engine.Vector2
---@operator unm: Engine.Vector2
---@overload fun(x?: number, y?: number): Engine.Vector2
Engine.Vector2 = {}
---@return Engine.Vector2
function Engine.Vector2.New(x, y) end
---@return number
function Engine.Vector2.Dot(a, b) end
---@return number
function Engine.Vector2.Distance(a, b) end
---@return Engine.Vector2
function Engine.Vector2.Lerp(a, b, t) end

---@class Engine.Vector3
---@field x number
---@field y number
---@field z number
---@field magnitude number
---@field sqrMagnitude number
---@field normalized Engine.Vector3
---@field zero Engine.Vector3
---@field one Engine.Vector3
---@field up Engine.Vector3
---@field down Engine.Vector3
---@field left Engine.Vector3
---@field right Engine.Vector3
---@field forward Engine.Vector3
---@field back Engine.Vector3
---@operator add(Engine.Vector3): Engine.Vector3
---@operator sub(Engine.Vector3): Engine.Vector3
---@operator mul(number): Engine.Vector3
---@operator div(number): Engine.Vector3
---@operator unm: Engine.Vector3
---@overload fun(x?: number, y?: number, z?: number): Engine.Vector3
Engine.Vector3 = {}
---@return Engine.Vector3
function Engine.Vector3.New(x, y, z) end
---@return number
function Engine.Vector3.Dot(a, b) end
---@return Engine.Vector3
function Engine.Vector3.Cross(a, b) end
---@return number
function Engine.Vector3.Distance(a, b) end
---@return Engine.Vector3
function Engine.Vector3.Lerp(a, b, t) end
---@return Engine.Vector3
function Engine.Vector3.MoveTowards(from, to, maxDelta) end
---@return number
function Engine.Vector3.Angle(a, b) end

---@class Engine.Quaternion
---@field x number
---@field y number
---@field z number
---@field w number
---@field eulerAngles Engine.Vector3
---@field identity Engine.Quaternion
---@operator mul(Engine.Quaternion): Engine.Quaternion
---@overload fun(x?: number, y?: number, z?: number, w?: number): Engine.Quaternion
Engine.Quaternion = {}
---@return Engine.Quaternion
function Engine.Quaternion.Euler(x, y, z) end
---@return Engine.Quaternion
function Engine.Quaternion.AngleAxis(angle, axis) end
---@return Engine.Quaternion
function Engine.Quaternion.Slerp(a, b, t) end
---@return Engine.Quaternion
function Engine.Quaternion.Inverse(q) end

---@type table<string, string[]>
Types = {}
)";

// The listing's type names as EmmyLua types.
std::string StubType(std::string t) {
    if (t.empty() || t == "...") return "any";
    if (t.size() > 1 && t.back() == '?') return StubType(t.substr(0, t.size() - 1)) + "|nil";
    return t;
}

std::string Params(const Engine::Lua::Signature& s) {
    std::string out;
    for (size_t i = 0; i < s.params.size(); ++i) out += (i ? ", p" : "p") + std::to_string(i + 1);
    return out;
}

std::string FunType(const Engine::Lua::Signature& s) {
    std::string out = "fun(";
    for (size_t i = 0; i < s.params.size(); ++i)
        out += (i ? ", p" : "p") + std::to_string(i + 1) + ": " + StubType(s.params[i]);
    out += ")";
    if (!s.result.empty()) out += ": " + StubType(s.result);
    return out;
}

void Namespaces(std::ostringstream& out, const std::vector<std::string>& names) {
    std::set<std::string> done;
    for (const auto& name : names) {
        for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
            std::string prefix = name.substr(0, dot);
            if (!done.insert(prefix).second) continue;
            out << prefix << " = " << prefix << " or {}\n";
        }
    }
}

}  // namespace

std::string DescribeScriptApi(lua_State* L) { return Engine::Lua::DescribeBindings(L) + kMathDescription; }

std::string EmmyLuaStubs(lua_State* L) {
    using Engine::Lua::MemberKind;
    Engine::Lua::BindingList list = Engine::Lua::ListBindings(L);
    std::ostringstream out;
    out << "---@meta\n-- The Kelo script API, written by kelo-host --emit-stubs. Do not edit.\n\n";
    std::vector<std::string> names{"Engine.Vector2"};
    for (const auto& c : list.classes) names.push_back(c.fullName);
    for (const auto& e : list.enums) names.push_back(e.fullName);
    Namespaces(out, names);

    for (const auto& c : list.classes) {
        out << "\n---@class " << c.fullName << (c.baseName.empty() ? "" : " : " + c.baseName) << "\n";
        for (const auto& m : c.members) {
            bool field = m.kind == MemberKind::Property || m.kind == MemberKind::Field ||
                         m.kind == MemberKind::StaticProperty || m.kind == MemberKind::Constant;
            if (field) out << "---@field " << m.name << " " << StubType(m.type) << (m.writable || m.kind == MemberKind::Constant ? "" : " (read-only)") << "\n";
            if (m.kind == MemberKind::Constructor)
                for (const auto& s : m.overloads) out << "---@overload " << FunType(s) << "\n";
        }
        out << c.fullName << " = {}\n";
        for (const auto& m : c.members) {
            if (m.kind != MemberKind::Method && m.kind != MemberKind::StaticMethod) continue;
            for (size_t i = 1; i < m.overloads.size(); ++i) out << "---@overload " << FunType(m.overloads[i]) << "\n";
            const auto& s = m.overloads.front();
            for (size_t i = 0; i < s.params.size(); ++i) out << "---@param p" << i + 1 << " " << StubType(s.params[i]) << "\n";
            if (!s.result.empty()) out << "---@return " << StubType(s.result) << "\n";
            out << "function " << c.fullName << (m.kind == MemberKind::Method ? ":" : ".") << m.name << "(" << Params(s)
                << ") end\n";
        }
    }
    for (const auto& e : list.enums) {
        out << "\n---@enum " << e.fullName << "\n" << e.fullName << " = {\n";
        for (const auto& [name, value] : e.values) out << "    " << name << " = " << value << ",\n";
        out << "}\n";
    }
    out << kMathStubs;
    return out.str();
}

}  // namespace Kelo
