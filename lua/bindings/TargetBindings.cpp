// The script API of the Lua-bound component and the script extension helpers: Kelo.LuaTarget,
// the ExtendComponent / ExtendGameObject setters as methods of components and scene objects, and
// Kelo.Utilities.IsNull, NormalizeResPath, GetSplit and GetDeviceID.

#include "lua/ExtendComponent.h"
#include "lua/ExtendGameObject.h"
#include "lua/LuaTarget.h"
#include "lua/ScriptUtilities.h"
#include "net/FlatObject.h"
#include "resources/Utilities.h"

#include "lua/bindings/LuaMath.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/LuaAdapters.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/lua/binding/LuaBindings.h"
#include "platform/lua/binding/LuaClass.h"

namespace Kelo {

namespace {

using Engine::Component;
using Engine::GameObject;
using Engine::Transform;
using Engine::Vector2;
using Engine::Vector3;
using Engine::Lua::LuaClass;
using Engine::Lua::LuaTable;
using Engine::Lua::LuaValue;

// Registry marker: this interpreter has the bindings below.
const char kTargetBoundKey = 0;

// A target without a table gives a default-built LuaValue here instead of a null dereference, so
// scripts can read the Table property at any time.
LuaValue TableOut(const std::shared_ptr<ILuaTable>& table) { return table ? table->Value() : LuaValue(); }

// Lets a script leave the argument list out: InvokeLuaMethod("Open") arrives with no list and is
// passed on with an empty LuaValues.
LuaValues ArgsIn(const std::optional<std::vector<LuaValue>>& args) { return args ? *args : LuaValues{}; }

// The two forms of every setter: numbers, or one vector. `Target` is Component or GameObject.
template <class Target, class Ext>
void BindSetters(LuaClass<Target>& cls) {
    using T = Target;
// One name registers two overloads, so SetPivot takes either (0.5, 1) or a single Vector2. The
// lambdas use T and Ext from the enclosing template, so the macro works only inside this function.
// It ends its own statement, which is why the uses below carry no semicolon.
#define KELO_BIND_2D(Name)                                                          \
    cls.Method(#Name, [](T& t, float x, float y) { Ext::Name(t, x, y); })            \
        .Method(#Name, [](T& t, const Vector2& v) { Ext::Name(t, v); });
#define KELO_BIND_3D(Name)                                                          \
    cls.Method(#Name, [](T& t, float x, float y, float z) { Ext::Name(t, x, y, z); }) \
        .Method(#Name, [](T& t, const Vector3& v) { Ext::Name(t, v); });
    // The macro argument is both the script name and the C++ function called, so the two cannot
    // drift apart. Ext must offer each setter listed here in both forms, or the instantiation for
    // that class does not compile.
    KELO_BIND_2D(SetAnchoredPosition)
    KELO_BIND_3D(SetAnchoredPosition3D)
    KELO_BIND_2D(SetSizeDelta)
    KELO_BIND_2D(SetAnchorMax)
    KELO_BIND_2D(SetAnchorMin)
    KELO_BIND_2D(SetOffsetMin)
    KELO_BIND_2D(SetOffsetMax)
    KELO_BIND_2D(SetPivot)
    KELO_BIND_3D(SetPosition)
    KELO_BIND_3D(SetLocalPosition)
    KELO_BIND_3D(SetLocalEulerAngles)
    KELO_BIND_3D(SetEulerAngles)
    KELO_BIND_3D(SetLocalScale)
    KELO_BIND_3D(SetRotation)
    KELO_BIND_3D(SetLocalRotation)
#undef KELO_BIND_2D
#undef KELO_BIND_3D
    cls.Method("GetSiblingIndex", [](T& t) { return Ext::GetSiblingIndex(t); })
        .Method("SetSiblingIndex", [](T& t, int32_t idx) { Ext::SetSiblingIndex(t, idx); })
        .Method("SetParent", [](T& t, Transform* parent) { Ext::SetParent(t, parent); });
}

void BindExtensions(lua_State* L) {
    // Transform keeps its own SetParent, GetSiblingIndex and SetSiblingIndex; these reach the
    // other components.
    LuaClass<Component> component(L, "Engine.Component");
    BindSetters<Component, ExtendComponent>(component);
    // Kept out of BindSetters, which would also give scene objects this method on top of the one
    // the engine binds.
    component.Method("SetActive", [](Component& c, bool visible) { ExtendComponent::SetActive(c, visible); });

    // GameObject.SetActive is bound with the engine kinds and does the same.
    LuaClass<GameObject> go(L, "Engine.GameObject");
    BindSetters<GameObject, ExtendGameObject>(go);
}

// UseNewEventFlow is a static of the C++ class, so a script that sets it changes it for all
// targets and interpreters in the process. luaFilename is bound as a field with no setter of its
// own, so writing it does not call Reload.
void BindLuaTarget(lua_State* L) {
    LuaClass<LuaTarget>(L, "Kelo.LuaTarget")
        .Base<Engine::Behaviour>()
        .StaticProperty("UseNewEventFlow", [] { return LuaTarget::UseNewEventFlow; },
                        [](bool on) { LuaTarget::UseNewEventFlow = on; })
        .Constant("ArgsName", std::string(LuaTarget::ArgsName))
        .Field("luaFilename", &LuaTarget::luaFilename)
        .Property("Table", [](LuaTarget& t) { return TableOut(t.Table()); })
        .Property("Valid", &LuaTarget::Valid)
        .Method("InvokeLuaMethod",
                [](LuaTarget& t, std::string name, std::optional<std::vector<LuaValue>> args) {
                    return t.InvokeLuaMethod(name, ArgsIn(args));
                })
        .Method("InvokeLuaFunction", [](LuaTarget& t, std::string name) { return t.InvokeLuaFunction(name); })
        .Method("InvokeLuaFunction", [](LuaTarget& t, std::string name, std::string args) {
            // Two separate overloads keep a call without an argument apart from a call with an
            // empty string.
            return t.InvokeLuaFunction(name, args);
        })
        .Static("CallLuaTargetMethod",
                [](LuaTable tbl, std::string name, std::optional<std::vector<LuaValue>> args) {
                    // The adapter gives the script's table the ILuaTable interface that
                    // CallLuaTargetMethod takes. An empty table handle is not rejected here: it
                    // goes on as a null host.
                    std::shared_ptr<ILuaTable> host = tbl ? std::make_shared<LuaTableAdapter>(tbl) : nullptr;
                    return LuaTarget::CallLuaTargetMethod(host, name, ArgsIn(args));
                })
        .Method("OnAnimationEvent", [](LuaTarget& t, std::string name) { t.OnAnimationEvent(name); })
        .Method("lua_call_fun", [](LuaTarget& t, std::string name) { t.lua_call_fun(name); })
        .Method("Reload", &LuaTarget::Reload);
}

void BindUtilities(lua_State* L) {
    LuaClass<Utilities>(L, "Kelo.Utilities")
        .Static("IsNull", [](Engine::Object* obj) { return ScriptUtilities::IsNull(Engine::Ref<Engine::Object>(obj)); })
        .Static("NormalizeResPath", [](std::string resPath) { return Utilities::NormalizeResPath(resPath); })
        // A Lua table of the fields; a key named twice raises.
        .Static("GetSplit",
                [](std::string text) {
                    FormFields fields = GetSplit(text);
                    // The std::map holds one value per key, ordered by key, so the order of the
                    // fields in the text is not kept.
                    return std::map<std::string, std::string>(fields.begin(), fields.end());
                })
        .Static("GetDeviceID", [] { return Engine::Application::deviceUniqueIdentifier(); });
}

}  // namespace

namespace detail {

// Binds once per interpreter. The marker lives in the registry of L and not in a C++ static,
// because a second interpreter needs its own bindings.
void BindTarget(lua_State* L) {
    // The key is the address of the constant, not its value. lua_rawgetp pushes a nil even when
    // nothing is stored, so the pop must run on both paths to leave the stack as it was.
    bool bound = lua_rawgetp(L, LUA_REGISTRYINDEX, &kTargetBoundKey) != LUA_TNIL;
    lua_pop(L, 1);
    if (bound) return;
    BindExtensions(L);
    BindLuaTarget(L);
    BindUtilities(L);
    // Set last: if one of the binders above throws, the interpreter stays unmarked and a later
    // call binds again.
    lua_pushboolean(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTargetBoundKey);
}

}  // namespace detail

// May be called repeatedly and from several threads: call_once lets one caller run the block while
// the others wait. This guard covers the process, while the marker in BindTarget covers each
// interpreter.
void RegisterTargetBindings() {
    static std::once_flag once;
    std::call_once(once, [] {
        LuaTarget::RegisterType();
        Engine::Lua::LuaBindings::Add(detail::BindTarget);
    });
}

}  // namespace Kelo
