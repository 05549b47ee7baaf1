#pragma once
// Gives a scene object behaviour written in Lua: the script named by luaFilename returns one
// table; the component hands it its scene object, transform and configured "args", then
// forwards lifecycle, physics, visibility, pointer and animation events to the table's
// functions. Reaches the Lua host only through RuntimeRef (LuaManager, LuaEnv). Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/ILuaEnv.h"
#include "lua/LuaTargetData.h"
#include "platform/engine/Component.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/Object.h"

struct lua_State;

namespace Kelo {

class LuaTarget final : public Engine::Behaviour {
public:
    static constexpr std::string_view kTypeName = "Kelo.LuaTarget";
    // Selects the event flow of every LuaTarget at the moment each event occurs; no host code sets it.
    static inline bool UseNewEventFlow = false;
    static constexpr std::string_view ArgsName = "args";
    // Bit numbers of `state`.
    static constexpr int stateAwake = 1;
    static constexpr int stateStart = 2;
    static constexpr int stateEnable = 3;
    // The table fields read as callbacks, in the order they are bound.
    static constexpr std::array<std::string_view, 20> kBoundFields = {
        "OnCollisionEnter", "OnCollisionExit", "OnCollisionStay",
        "OnCollisionEnter2D", "OnCollisionExit2D", "OnCollisionStay2D",
        "OnTriggerEnter", "OnTriggerExit", "OnTriggerStay",
        "OnTriggerEnter2D", "OnTriggerExit2D", "OnTriggerStay2D",
        "OnBecameVisible", "OnBecameInvisible",
        "Awake", "Start", "OnEnable", "OnDisable", "Update",
        "OnMouseDown"};

    std::string_view TypeName() const override { return kTypeName; }

    // Authored: the script's module name, and the configured values as parallel arrays
    // (entry i of m_Ids names entry i of m_Objects; an empty entry is skipped).
    std::string luaFilename;
    std::vector<std::string> m_Ids;
    std::vector<std::optional<LuaTargetData>> m_Objects;

    // m_Ids[i] -> m_Objects[i] for every index both arrays have; a repeated id keeps its last value.
    LuaTargetValues savedValues() const;
    // Both arrays replaced by the keys and values in order.
    void SetSavedValues(const LuaTargetValues& values);

    // The table, loading (and binding) it first when there is none. None when the load fails,
    // once destruction began, and when the script run destroyed this component (which is gone
    // then).
    std::shared_ptr<ILuaTable> Table();
    bool Valid() const { return static_cast<bool>(_table); }
    // Calls the table's function; none without a table, while quitting, when the field is not a
    // function, or when the call fails (the error is logged).
    std::optional<LuaValues> InvokeLuaMethod(std::string_view methodName, const LuaValues& args);
    std::optional<LuaValues> InvokeLuaFunction(std::string_view methodName);
    std::optional<LuaValues> InvokeLuaFunction(std::string_view methodName, const std::string& args);
    // Field `methodName` of `tbl` called with `args` when it is a function; none otherwise.
    // Lua errors pass to the caller.
    static std::optional<LuaValues> CallLuaTargetMethod(const std::shared_ptr<ILuaTable>& tbl, std::string_view methodName,
                                                        const LuaValues& args);
    // The table's function `funName` with the table, looked up on every call.
    void OnAnimationEvent(const std::string& funName);
    void lua_call_fun(const std::string& funName);
    // Releases a loaded table and runs the script again; the bound callbacks stay as they were.
    // Refused (an error line) once destruction began.
    void Reload();
    // Runs `filename` into its table with the scene object, transform and configured values set.
    // Throws on failure, also when the script destroyed `go`. `L` and `findInCache` are not used.
    static std::shared_ptr<ILuaTable> LoadLuaTarget(void* L, const std::string& filename, bool findInCache,
                                                    const LuaTargetValues& values, Engine::GameObject& go);

    // Physics, visibility and pointer events, delivered by whoever detects them. Contact and
    // trigger events before the awake stage are dropped. Like every call into the table, the
    // called function may destroy this component; nothing of it is read afterwards.
    void OnCollisionEnter(const LuaValue& collision) { RunWithParam(kCollisionEnter, collision); }
    void OnCollisionExit(const LuaValue& collision) { RunWithParam(kCollisionExit, collision); }
    void OnCollisionStay(const LuaValue& collision) { RunWithParam(kCollisionStay, collision); }
    void OnCollisionEnter2D(const LuaValue& collision) { RunWithParam(kCollisionEnter2D, collision); }
    void OnCollisionExit2D(const LuaValue& collision) { RunWithParam(kCollisionExit2D, collision); }
    void OnCollisionStay2D(const LuaValue& collision) { RunWithParam(kCollisionStay2D, collision); }
    void OnTriggerEnter(const LuaValue& other) { RunWithParam(kTriggerEnter, other); }
    void OnTriggerExit(const LuaValue& other) { RunWithParam(kTriggerExit, other); }
    void OnTriggerStay(const LuaValue& other) { RunWithParam(kTriggerStay, other); }
    void OnTriggerEnter2D(const LuaValue& other) { RunWithParam(kTriggerEnter2D, other); }
    void OnTriggerExit2D(const LuaValue& other) { RunWithParam(kTriggerExit2D, other); }
    void OnTriggerStay2D(const LuaValue& other) { RunWithParam(kTriggerStay2D, other); }
    void OnBecameVisible() { Run(kBecameVisible); }
    void OnBecameInvisible() { Run(kBecameInvisible); }
    void OnMouseDown();

    // Engine lifecycle.
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override { _appQuitting = true; }
    void CopyAuthoredFields(const Engine::Component& source) override;

    uint8_t state() const { return _state; }
    bool HasState(int bit) const { return (_state & (1u << bit)) != 0; }
    bool appQuitting() const { return _appQuitting; }
    bool IsBound(std::string_view field) const;

    // Registers Kelo.LuaTarget with the component registry: fields "luaFilename" (text), "m_Ids"
    // (texts) and "m_Objects" (null or {"dataType", "stringValue", "objectValue": {"$asset"}}).
    static void RegisterType();

    // Listener release: engine objects of a type registered here have their user-interface events
    // emptied when they leave a destroyed LuaTarget's "args". `release` empties every event of the
    // object, usually through ReleaseEvent.
    template <class T>
    static void AddEventOwner(std::function<void(T&)> release) {
        static_assert(std::is_base_of_v<Engine::Object, T>);
        EventOwners().push_back([release = std::move(release)](Engine::Object& o) {
            if (auto* t = dynamic_cast<T*>(&o)) release(*t);
        });
    }
    // Removes every listener, then invokes the event once with every argument empty.
    template <class... A>
    static void ReleaseEvent(Engine::Event<A...>& e) {
        e.Clear();
        std::tuple<std::decay_t<A>...> empty{};
        std::apply([&](auto&... a) { e.Invoke(a...); }, empty);
    }
    static void ClearEventOwners() { EventOwners().clear(); }

    // How a configured colour becomes a Lua value. Without one a colour is a table {r=, g=, b=, a=}
    // of numbers in [0, 1].
    static inline std::function<LuaValue(const LuaTargetColor&)> ColorToLua;
    // A configured value as the Lua value injected into "args".
    static LuaValue ToLua(lua_State* L, const LuaTargetValue& value);

private:
    enum Slot : size_t {
        kCollisionEnter, kCollisionExit, kCollisionStay,
        kCollisionEnter2D, kCollisionExit2D, kCollisionStay2D,
        kTriggerEnter, kTriggerExit, kTriggerStay,
        kTriggerEnter2D, kTriggerExit2D, kTriggerStay2D,
        kBecameVisible, kBecameInvisible,
        kAwake, kStart, kEnable, kDisable, kUpdate,
        kMouseDown,
    };
    using Callback = std::shared_ptr<ILuaFunction>;

    // Every call out to Lua (a script run, a table function, a metamethod of a table access)
    // may destroy this component at once. The helpers below answer false when it did: its memory
    // may be gone by then, so the caller touches nothing of it and returns.
    template <class F>
    bool CallOut(F&& call) {
        Engine::Ref<LuaTarget> self(this);
        {
            Engine::KeepAlive keep;  // what `call` reads after the Lua call stays readable
            std::forward<F>(call)();
        }
        return static_cast<bool>(self);
    }
    bool LoadLua();
    bool LoadTable();  // step one of LoadLua; the table stays none after logging a failure
    void ClearBound();
    bool LoadController();
    bool internalInit();
    Engine::Routine InitAtEndOfFrame();
    // The bound callback of `slot` with the table, when bound and not quitting (runNow).
    bool Run(Slot slot);
    // The same with a second argument, and only once the awake stage is done (runNowWithParam).
    void RunWithParam(Slot slot, const LuaValue& param);
    void afterRun(const Callback& action);
    // The table's function `name` with the table, looked up now.
    bool CallTableFunction(std::string_view name);
    void SetState(int bit, bool on);
    static void ReleaseArgs(ILuaTable& table);
    static void removeListeners(const LuaValue& value, int depth);

    using EventOwner = std::function<void(Engine::Object&)>;
    static std::vector<EventOwner>& EventOwners();

    std::shared_ptr<ILuaTable> _table;
    bool _appQuitting = false;
    bool _released = false;     // its OnDestroy began: no table is loaded from then on
    bool _initRunning = false;  // internalInit is calling the stage callbacks
    uint8_t _state = 0;
    std::array<Callback, kBoundFields.size()> _bound{};
};

// Once per process, before the interpreter is created: registers Kelo.LuaTarget as a component
// type and adds the binder of LuaTarget, the extension setters of components and scene objects,
// and Utilities.IsNull (lua/bindings/TargetBindings.cpp).
void RegisterTargetBindings();
namespace detail {
// That binder; runs once per interpreter however often it is called.
void BindTarget(lua_State* L);
}  // namespace detail

}  // namespace Kelo
