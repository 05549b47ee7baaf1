/*
 * Installs the host's script API in a Lua state and then runs a start-up chunk that publishes the
 * global Types table. RegisterHostBindings hands BindHost to the bridge, while PrepareInterpreter
 * catches up a state in which BindHost has not run. Two marks in each state's registry record what
 * is done, so repeated preparation skips finished steps. Binding has to come before the chunk,
 * because the chunk lists a type only if it is a registered component or its dotted name resolves
 * in the globals.
 */
#include "lua/bindings/HostBindings.h"

#include "lua/LuaTarget.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/ComponentRegistry.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/StackCheck.h"
#include "platform/lua/binding/LuaBindings.h"
#include "platform/lua/LuaTable.h"

namespace Kelo {

namespace {

// Registry markers: the host's bindings ran, the start-up chunk ran.
const char kBoundKey = 0;
// Only the addresses of these two constants matter, as registry keys; both hold 0, yet distinct
// objects have distinct addresses, so the marks cannot collide.
const char kPreparedKey = 0;

bool Marked(lua_State* L, const void* key) {
    Engine::Lua::StackCheck check(L, "Marked");
    bool set = lua_rawgetp(L, LUA_REGISTRYINDEX, key) != LUA_TNIL;
    // lua_rawgetp pushes a value even when the key is absent (nil), so the pop is needed in both
    // cases.
    lua_pop(L, 1);
    return set;
}

// The pushed boolean is consumed by lua_rawsetp, which leaves the stack at its starting height.
void Mark(lua_State* L, const void* key) {
    Engine::Lua::StackCheck check(L, "Mark");
    lua_pushboolean(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

void BindHost(lua_State* L) {
    detail::BindMath(L);
    detail::BindEngine(L);
    detail::BindManagers(L);
    detail::BindPool(L);
    detail::BindUpdate(L);
    detail::BindNet(L);
    detail::BindUI(L);
    detail::BindWidgets(L);
    detail::BindUIControls(L);
    detail::BindMiscWidgets(L);
    detail::BindRender(L);
    // after the canvas kinds: the locale components name them
    detail::BindLocale(L);
    detail::BindSdk(L);
    detail::BindLog(L);
    // after the canvas kinds: the tween starters are methods of them
    detail::BindTween(L);
    detail::BindMotion(L);
    // Set last: if a binder throws, the state stays unmarked and a later PrepareInterpreter runs
    // the binders again.
    Mark(L, &kBoundKey);
}

// The types scripts pass where the host expects one: the framework's, then the engine's.
// Only those that exist in this build (bound to Lua or registered as components) are listed.
constexpr std::pair<const char*, const char*> kCatalogue[] = {
    {"TextLocale", "Kelo.TextLocale"},
    {"ImageLocale", "Kelo.ImageLocale"},
    {"RawImageLocale", "Kelo.RawImageLocale"},
    {"GameObjectLocale", "Kelo.GameObjectLocale"},
    {"RichTextLocale", "Kelo.RichTextLocale"},
    {"TextMeshLocale", "Kelo.TextMeshLocale"},
    {"KeloButton", "Kelo.KeloButton"},
    {"Head", "Kelo.Head"},
    {"LuaTarget", "Kelo.LuaTarget"},
    {"GameObject", "Engine.GameObject"},
    {"Component", "Engine.Component"},
    {"Behaviour", "Engine.Behaviour"},
    {"Transform", "Engine.Transform"},
    {"RectTransform", "Engine.RectTransform"},
    {"Canvas", "Engine.UI.Canvas"},
    {"CanvasScaler", "Engine.UI.CanvasScaler"},
    {"RectMask2D", "Engine.UI.RectMask2D"},
    {"Graphic", "Engine.UI.Graphic"},
    {"Image", "Engine.UI.Image"},
    {"RawImage", "Engine.UI.RawImage"},
    {"Text", "Engine.UI.Text"},
    {"RichText", "Engine.UI.RichText"},
    {"Selectable", "Engine.UI.Selectable"},
    {"Button", "Engine.UI.Button"},
    {"Toggle", "Engine.UI.Toggle"},
    {"ToggleGroup", "Engine.UI.ToggleGroup"},
    {"Slider", "Engine.UI.Slider"},
    {"InputField", "Engine.UI.InputField"},
    {"LayoutElement", "Engine.UI.LayoutElement"},
    {"HorizontalLayoutGroup", "Engine.UI.HorizontalLayoutGroup"},
    {"VerticalLayoutGroup", "Engine.UI.VerticalLayoutGroup"},
    {"PointerEvents", "Engine.UI.PointerEvents"},
    {"Texture2D", "Engine.Texture2D"},
    {"Sprite", "Engine.Sprite"},
    {"Material", "Engine.Material"},
    {"Font", "Engine.Font"},
    {"Camera", "Engine.Camera"},
    {"RenderTexture", "Engine.RenderTexture"},
    {"ShowScreenShot", "Kelo.ShowScreenShot"},
};

// Each listed type: Types.Name = {"Full.Name"} and Types.Names = {"Full.Name[]"}; text and
// 32-bit integers as String/Strings and Int/Ints.
constexpr const char* kStartupChunk = R"lua(
local entries, registered = ...
local function lookup(path)
  local t = _G
  for part in string.gmatch(path, "[^.]+") do
    if type(t) ~= "table" then return nil end
    t = rawget(t, part)
  end
  return t
end
local Types = rawget(_G, "Types") or {}
for _, e in ipairs(entries) do
  local short, full = e[1], e[2]
  if registered[full] or lookup(full) ~= nil then
    Types[short] = {full}
    Types[short .. "s"] = {full .. "[]"}
  end
end
Types.String, Types.Strings = {"string"}, {"string[]"}
Types.Int, Types.Ints = {"integer"}, {"integer[]"}
rawset(_G, "Types", Types)
)lua";

}  // namespace

void RegisterHostBindings() {
    static std::once_flag once;
    std::call_once(once, [] {
        Engine::Lua::LuaBindings::Add(BindHost);
        // After the engine kinds: it adds members to Component and GameObject.
        RegisterTargetBindings();
    });
}

// Does nothing for an env without a state. The kBoundKey mark decides for both binders: BindTarget
// is run here only when BindHost had not yet run. A second call on a fully prepared state finds
// both marks and changes nothing.
void PrepareInterpreter(Engine::Lua::LuaEnv& env) {
    lua_State* L = env.State();
    if (!L) return;
    if (!Marked(L, &kBoundKey)) {
        env.Bind(BindHost);
        env.Bind(detail::BindTarget);
    }
    if (!Marked(L, &kPreparedKey)) detail::RunStartupChunk(L);
}

namespace detail {

// Passes the chunk a list of {short, full} pairs and a set of registered full names. For example
// {"Button", "Engine.UI.Button"} yields Types.Button = {"Engine.UI.Button"} and Types.Buttons =
// {"Engine.UI.Button[]"}. It does not test the mark itself; the caller does.
void RunStartupChunk(lua_State* L) {
    using Engine::Lua::LuaTable;
    LuaTable entries = LuaTable::New(L);
    LuaTable registered = LuaTable::New(L);
    int64_t i = 0;
    for (const auto& [shortName, fullName] : kCatalogue) {
        LuaTable entry = LuaTable::New(L);
        entry.Set(1, shortName);
        entry.Set(2, fullName);
        // Counts from 1, since the chunk walks the list with ipairs, which starts at 1 and stops
        // at the first gap.
        entries.Set(++i, entry);
        if (Engine::ComponentRegistry::Has(fullName)) registered.Set(fullName, true);
    }
    const Engine::Lua::LuaValue args[] = {entries, registered};
    Engine::Lua::RunChunk(L, kStartupChunk, "=[startup]", args);
    Mark(L, &kPreparedKey);
}

}  // namespace detail

}  // namespace Kelo
