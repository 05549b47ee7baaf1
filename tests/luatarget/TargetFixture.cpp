/*
 * Gives each test a fresh Lua host and a way to see which script functions ran. SetUp resets the
 * shared runtime references, starts the manager on a root object with scripts served from memory,
 * and creates the global list `Events`. Recorder functions append to that list as a target calls
 * them, and TakeEvents reads it back through Lua(), the path by which the helpers here run chunks.
 * TearDown undoes the static state, which would otherwise carry over into the next test.
 */
#include "tests/luatarget/TargetFixture.h"

#include "core/RuntimeRef.h"
#include "lua/LuaManager.h"
#include "lua/bindings/HostBindings.h"

#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaValue.h"

namespace KeloTest {

// A call with parameter 3 is recorded as "OnTriggerEnter:3"; only nil leaves the suffix out, so
// false gives ":false".
const char* const kRecorderScript = R"lua(
local T = { args = {} }
local names = {
  "AwakeCS", "StartCS", "Awake", "Start", "OnEnable", "OnDisable", "Update", "OnDestroy", "OnMouseDown",
  "OnCollisionEnter", "OnCollisionExit", "OnCollisionStay", "OnCollisionEnter2D", "OnCollisionExit2D",
  "OnCollisionStay2D", "OnTriggerEnter", "OnTriggerExit", "OnTriggerStay", "OnTriggerEnter2D",
  "OnTriggerExit2D", "OnTriggerStay2D", "OnBecameVisible", "OnBecameInvisible",
}
for _, n in ipairs(names) do
  T[n] = function(self, p)
    if self ~= T then error(n .. " called with another table") end
    Events[#Events + 1] = p == nil and n or (n .. ":" .. tostring(p))
  end
end
Last = T
return T
)lua";

void MemoryResources::AddScript(std::string_view module, std::string_view text) {
    std::string path = Kelo::LuaManager::updateScriptPath(module);
    auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    // The bytes are copied, so `text` need not outlive the call. Adding a module again replaces
    // its asset and destroys the earlier one.
    _assets[path] = std::make_unique<Engine::TextAsset>(path, std::vector<std::byte>(bytes, bytes + text.size()));
}

Engine::Ref<Engine::Object> MemoryResources::LoadObject(std::string_view asset) {
    auto it = _assets.find(std::string(asset));
    // The map keeps ownership; an unknown path gives an empty reference.
    return it == _assets.end() ? Engine::Ref<Engine::Object>() : Engine::Ref<Engine::Object>(it->second.get());
}

void TargetTest::SetUp() {
    EngineTest::SetUp();
    Kelo::RuntimeRef::ResetAll();
    Kelo::RegisterHostBindings();  // the host's script API, LuaTarget's included, as the manager would
    Kelo::LuaTarget::UseNewEventFlow = false;
    Kelo::RuntimeRef::SetResourceManager(&resources);
    root = &Engine::GameObject::Create("AppRoot");
    auto& manager = Kelo::LuaManager::Instance();
    manager.Init(*root);
    Kelo::RuntimeRef::SetLuaManager(&manager);
    Kelo::RuntimeRef::SetLuaEnv(Kelo::LuaManager::SharedLuaEnv());
    resources.AddScript("Recorder", kRecorderScript);
    // Needs the interpreter from Init, and must precede any recorder call, since `#Events` on nil
    // raises.
    Lua("Events = {}");
}

void TargetTest::TearDown() {
    Kelo::LuaTarget::UseNewEventFlow = false;
    Kelo::LuaTarget::ClearEventOwners();
    Kelo::LuaTarget::ColorToLua = nullptr;
    EngineTest::TearDown();  // the quit notice first: no Lua runs while the objects go
    Kelo::LuaManager::Release();
    Kelo::RuntimeRef::ResetAll();
    Engine::Lua::LuaEnv::ResetShared();
}

Kelo::LuaTarget& TargetTest::AddTarget(const std::string& objectName, const std::string& script,
                                       const Kelo::LuaTargetValues& values) {
    auto& go = Engine::GameObject::Create(objectName);
    go.SetActive(false);
    auto& target = go.AddComponent<Kelo::LuaTarget>();
    target.luaFilename = script;
    target.SetSavedValues(values);
    go.SetActive(true);
    return target;
}

std::string TargetTest::Lua(std::string_view chunk) {
    auto env = Kelo::LuaManager::Instance().Env();
    if (!env) return "<no interpreter>";
    // The chunk runs as an inner function whose results become the outer one's arguments.
    // table.pack keeps their count, so nils survive: `return 1, nil` gives "1|nil", and no results
    // give "". The newline before `end` lets a chunk finish with a `--` comment.
    std::string wrapped =
        "return (function(...) local r = table.pack(...) for i = 1, r.n do r[i] = tostring(r[i]) end "
        "return table.concat(r, '|') end)((function()\n" + std::string(chunk) + "\nend)())";
    auto results = env->DoString(wrapped, "=test");
    const std::string* text = results.empty() ? nullptr : results.front().ToString();
    return text ? *text : std::string();
}

std::string TargetTest::LuaFailure(std::string_view chunk) {
    try {
        Lua(chunk);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Recorder functions look `Events` up on each call, so they write to the new list from here on.
std::string TargetTest::TakeEvents() { return Lua("local s = table.concat(Events, ',') Events = {} return s"); }

}  // namespace KeloTest
