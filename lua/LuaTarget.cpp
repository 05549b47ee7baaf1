// The Lua-bound component: its configured values, loading its table, the calls into the table,
// and the release at destruction. The event flows are in LuaTargetFlows.cpp, the authored-field
// reader in LuaTargetFields.cpp.
#include "lua/LuaTarget.h"

#include <algorithm>
#include <stdexcept>

#include "core/LuaAdapters.h"
#include "core/RuntimeRef.h"
#include "lua/LuaTargetInternal.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaTable.h"

namespace Kelo {

using detail::ArgOf;
using detail::AsTable;
using detail::Guarded;
using detail::LogLoadError;

namespace {
// Host arrays reach Lua as sequences; nesting beyond this is data, not a list of objects.
constexpr int kMaxListDepth = 4;

const LuaValue kNil{};

LuaValue ColorTable(lua_State* L, const LuaTargetColor& c) {
    Engine::Lua::LuaTable table = Engine::Lua::LuaTable::New(L);
    table.Set("r", double(c.r));
    table.Set("g", double(c.g));
    table.Set("b", double(c.b));
    table.Set("a", double(c.a));
    return LuaValue(table);
}
}  // namespace

// ---- configured values ----

LuaTargetValues LuaTarget::savedValues() const {
    LuaTargetValues out;
    // Surplus entries of the longer array are ignored. Ids {a, b, a} with values {1, 2, 3} give
    // a=3, b=2: the repeated id keeps its first position and takes the later value, even when that
    // is an empty entry.
    size_t n = std::min(m_Ids.size(), m_Objects.size());
    for (size_t i = 0; i < n; ++i) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == m_Ids[i]; });
        if (it != out.end()) it->second = m_Objects[i];
        else out.emplace_back(m_Ids[i], m_Objects[i]);
    }
    return out;
}

// Changes the authored arrays, not a loaded table; a script sees the new values at its next load.
void LuaTarget::SetSavedValues(const LuaTargetValues& values) {
    m_Ids.clear();
    m_Objects.clear();
    for (const auto& [id, data] : values) {
        m_Ids.push_back(id);
        m_Objects.push_back(data);
    }
}

LuaValue LuaTarget::ToLua(lua_State* L, const LuaTargetValue& value) {
    return std::visit(
        [L](const auto& v) -> LuaValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) return LuaValue{};
            else if constexpr (std::is_same_v<V, LuaTargetColor>) return ColorToLua ? ColorToLua(v) : ColorTable(L, v);
            else if constexpr (std::is_same_v<V, Engine::Ref<Engine::Object>>)
                return v ? Engine::Lua::MakeValue(L, v.Get()) : LuaValue{};
            else return LuaValue(v);
        },
        value);
}

// ---- loading ----

std::shared_ptr<ILuaTable> LuaTarget::LoadLuaTarget(void* luaState, const std::string& filename, bool, const LuaTargetValues& values,
                                                    Engine::GameObject& go) {
    // The script and the table's metamethods may destroy `go`; it stays readable until this returns.
    Engine::KeepAlive keep;
    // KeepAlive keeps the memory readable but does not prevent destruction, so this reference is
    // what tells whether `go` still exists after a call into Lua.
    Engine::Ref<Engine::GameObject> alive(&go);
    const std::string objectName = go.Name();
    auto destroyedWhileRunning = [&] {
        return std::runtime_error("the scene object " + objectName + " was destroyed while its script " + filename + " ran");
    };
    try {
        ILuaManager* manager = RuntimeRef::LuaManager();
        if (!manager) throw std::runtime_error("RuntimeRef.LuaManager is not set");
        LuaValues results = manager->SimpleDoString(manager->LoadScript(filename, true), filename);
        if (!alive) throw destroyedWhileRunning();
        if (results.empty()) throw std::runtime_error("lua file " + filename + " need return table type");
        std::shared_ptr<ILuaTable> table = AsTable(results.front());
        if (!table) throw std::runtime_error("lua file " + filename + " convert to table type failed");

        table->SetAny(std::string("gameObject"), table->ObjectValue(&go));
        // Setting the field can run a metamethod that destroys `go`, so the check is repeated
        // before its transform is asked for.
        if (!alive) throw destroyedWhileRunning();
        table->SetAny(std::string("transform"), table->ObjectValue(&go.transform()));

        if (std::shared_ptr<ILuaTable> args = AsTable(table->GetAny(std::string(ArgsName)))) {
            // The values are made on the interpreter the table belongs to.
            auto* adapter = dynamic_cast<const LuaTableAdapter*>(args.get());
            lua_State* L = adapter ? adapter->Table().State() : static_cast<lua_State*>(luaState);
            if (!L) throw std::runtime_error("lua file " + filename + ": no interpreter for its " + std::string(ArgsName) + " values");
            for (const auto& [id, data] : values) {
                // An empty entry leaves whatever the script itself put in args under that name,
                // while an entry holding an empty object reference writes nil over it.
                if (!data) continue;
                // One leading "!" is dropped: "!hp" is stored as "hp". If "!hp" and "hp" are both
                // configured, they are separate ids in `values` but write the same key, and the
                // later one stands.
                std::string key = !id.empty() && id.front() == '!' ? id.substr(1) : id;
                // GetValue throws on a number it cannot parse, which abandons the whole load and
                // not just this entry.
                args->SetAny(key, ToLua(L, data->GetValue()));
            }
        }
        if (!alive) throw destroyedWhileRunning();
        return table;
    } catch (const std::exception&) {
        Engine::Debug::LogError(objectName + " Exception occurs on : " + filename);
        throw;
    }
}

// False means the component is gone. A script that fails gives true with _table empty, so callers
// must test _table to learn whether the load worked.
bool LuaTarget::LoadTable() {
    if (_released) return true;  // a component being destroyed gets no new table
    Engine::Ref<LuaTarget> self(this);
    const std::string filename = luaFilename;
    const std::string objectName = gameObject().Name();
    try {
        ILuaEnv* env = RuntimeRef::LuaEnv();
        if (!env) throw std::runtime_error("RuntimeRef.LuaEnv is not set");
        std::shared_ptr<ILuaTable> table;
        LuaTargetValues values = savedValues();
        Engine::GameObject& go = gameObject();
        // The result goes to a local first, because writing _table inside the call could touch a
        // component the script just destroyed. In that case the component can no longer own the
        // table, so it is disposed here.
        if (!CallOut([&] { table = LoadLuaTarget(env->LuaState(), filename, false, values, go); })) {
            table->Dispose();
            LogLoadError(std::runtime_error("the LuaTarget of " + objectName + " was destroyed while its script " + filename + " ran"));
            return false;
        }
        _table = std::move(table);
        return true;
    } catch (const std::exception& e) {
        LogLoadError(e);
        if (!self) return false;
        _table.reset();
        return true;
    }
}

// Binds the callbacks, loading the table first if there is none. As with LoadTable, false means
// the component is gone; when the load fails the answer is true and the earlier callbacks stay.
bool LuaTarget::LoadLua() {
    if (!_table && !LoadTable()) return false;
    std::shared_ptr<ILuaTable> table = _table;
    if (!table) return true;
    Engine::Ref<LuaTarget> self(this);
    try {
        // Filled as a local and moved over at the end, so a lookup that throws midway cannot leave
        // a mix of old and new. Index i follows kBoundFields and must match Slot: kAwake is 14,
        // and so is "Awake".
        std::array<Callback, kBoundFields.size()> bound{};
        if (!CallOut([&] {
                for (size_t i = 0; i < kBoundFields.size(); ++i) {
                    bound[i] = FunctionOf(table->GetAny(std::string(kBoundFields[i])));
                }
            }))
            return false;
        _bound = std::move(bound);
        return true;
    } catch (const std::exception& e) {
        LogLoadError(e);
        if (!self) return false;
        ClearBound();
        return true;
    }
}

void LuaTarget::ClearBound() {
    for (auto& b : _bound) b.reset();
}

// Reports what the last LoadLua bound, not what the table holds now. A name outside kBoundFields,
// such as "OnDestroy", gives false.
bool LuaTarget::IsBound(std::string_view field) const {
    for (size_t i = 0; i < kBoundFields.size(); ++i)
        if (kBoundFields[i] == field) return static_cast<bool>(_bound[i]);
    return false;
}

std::shared_ptr<ILuaTable> LuaTarget::Table() {
    // When LoadLua answers false this object is gone, so _table must not be read. After a failed
    // load the next call tries again.
    if (!_table && !LoadLua()) return nullptr;
    return _table;
}

void LuaTarget::Reload() {
    if (!_table) return;
    if (_released) {
        // its destroy function is running: a new table would be released at once, and the
        // script would run again for an object that is going
        Engine::Debug::LogError("Reload of " + gameObject().Name() + "'s script " + luaFilename +
                                " while it is destroyed: refused");
        return;
    }
    // Moved out first, so _table is empty while the script runs and InvokeLuaMethod returns none
    // meanwhile. If the new load fails, the component is left without a table.
    std::shared_ptr<ILuaTable> old = std::move(_table);
    old->Dispose();
    LoadTable();
}

// Links the two tables both ways: the controller becomes the table's "controller", the table the
// controller's "_luatable". Finding no controller or having no table still answers true; false
// means the component is gone.
bool LuaTarget::LoadController() {
    Engine::Ref<LuaTarget> self(this);
    try {
        ILuaManager* manager = RuntimeRef::LuaManager();
        if (!manager) throw std::runtime_error("RuntimeRef.LuaManager is not set");
        LuaValues results;
        if (!CallOut([&] {
                results = manager->SimpleDoString(
                    std::string_view("return ViewMgr.GetController and ViewMgr.GetController() or nil"), "chunk");
            }))
            return false;
        if (results.empty()) {
            Engine::Debug::Log("LoadControllder failed, not controller found");
            return true;
        }
        std::shared_ptr<ILuaTable> controller = AsTable(results.front());
        std::shared_ptr<ILuaTable> table = _table;
        if (!controller || !table) return true;
        return CallOut([&] {
            table->SetAny(std::string("controller"), controller->Value());
            controller->SetAny(std::string("_luatable"), table->Value());
        });
    } catch (const std::exception& e) {
        LogLoadError(e);
        return static_cast<bool>(self);
    }
}

// ---- calls into the table ----

std::optional<LuaValues> LuaTarget::CallLuaTargetMethod(const std::shared_ptr<ILuaTable>& tbl, std::string_view methodName,
                                                        const LuaValues& args) {
    if (!tbl) return std::nullopt;
    LuaTypes type = LuaTypes::None;
    LuaValue field = tbl->GetAny(std::string(methodName), &type);
    // None means there was no function to call; a present but empty result means the function ran
    // and returned nothing.
    if (type != LuaTypes::Function) return std::nullopt;
    std::shared_ptr<ILuaFunction> fn = FunctionOf(field);
    if (!fn) return std::nullopt;
    return fn->Call(args);
}

std::optional<LuaValues> LuaTarget::InvokeLuaMethod(std::string_view methodName, const LuaValues& args) {
    if (!_table || _appQuitting) return std::nullopt;
    std::shared_ptr<ILuaTable> table = _table;
    std::optional<LuaValues> results;
    try {
        // CallOut's answer can be dropped because just locals are read afterwards. The results are
        // handed back even when the function destroyed this component.
        CallOut([&] { results = CallLuaTargetMethod(table, methodName, args); });
    } catch (const std::exception& e) {
        Engine::Debug::LogError(e.what());
        return std::nullopt;
    }
    return results;
}

std::optional<LuaValues> LuaTarget::InvokeLuaFunction(std::string_view methodName) {
    return InvokeLuaMethod(methodName, LuaValues{ArgOf(_table)});
}

std::optional<LuaValues> LuaTarget::InvokeLuaFunction(std::string_view methodName, const std::string& args) {
    return InvokeLuaMethod(methodName, LuaValues{ArgOf(_table), args});
}

// Lua errors leave this method, unlike InvokeLuaMethod, which logs them. True covers both a
// finished call and nothing to call; false means the component is gone.
bool LuaTarget::CallTableFunction(std::string_view name) {
    if (!_table || _appQuitting) return true;
    std::shared_ptr<ILuaTable> table = _table;
    return CallOut([&] { CallLuaTargetMethod(table, name, LuaValues{ArgOf(table)}); });
}

void LuaTarget::OnAnimationEvent(const std::string& funName) { CallTableFunction(funName); }
void LuaTarget::lua_call_fun(const std::string& funName) { CallTableFunction(funName); }
void LuaTarget::OnMouseDown() { CallTableFunction("OnMouseDown"); }

// ---- destruction ----

void LuaTarget::OnDestroy() {
    Engine::KeepAlive keep;
    Engine::Ref<LuaTarget> self(this);
    // Set before the destroy function runs, so that a load or Reload it triggers is refused.
    _released = true;
    // The table this component had is released whatever its destroy function does, even when
    // that destroys the component itself.
    std::shared_ptr<ILuaTable> table = _table;
    // A failing destroy function must not keep the table and its listeners alive.
    if (table) Guarded([&] { CallTableFunction("OnDestroy"); });
    if (self) {
        ClearBound();
        _table.reset();
    }
    if (!table) return;
    // Listeners go first, while the table still has its scene fields. The steps are guarded
    // separately, so that a failure in one does not skip the other or the final Dispose.
    Guarded([&] { ReleaseArgs(*table); });
    Guarded([&] {
        table->SetAny(std::string("gameObject"), kNil);
        table->SetAny(std::string("transform"), kNil);
    });
    table->Dispose();
}

void LuaTarget::ReleaseArgs(ILuaTable& table) {
    std::shared_ptr<ILuaTable> args = AsTable(table.GetAny(std::string(ArgsName)));
    if (!args) return;
    // Copied out first, because releasing listeners can run code that changes args during the
    // walk. The keys are emptied in a second pass, so code run by a release still finds the other
    // entries.
    std::vector<std::pair<LuaValue, LuaValue>> entries;
    args->ForEachAny([&](const LuaValue& k, const LuaValue& v) { entries.emplace_back(k, v); });
    for (const auto& [key, value] : entries) removeListeners(value, 0);
    for (const auto& [key, value] : entries) args->SetAny(key, kNil);
    args->Dispose();
}

// Releases the events of an engine object, or of the objects in nested lists. Lists at depths 0 to
// 3 are opened, and an object found at depth 4 is still released because objects are tested before
// the limit. The limit also ends the walk of a table that contains itself.
void LuaTarget::removeListeners(const LuaValue& value, int depth) {
    if (auto ref = value.EngineObject()) {
        Engine::Object* obj = ref->Get();
        if (!obj) return;
        auto owners = EventOwners();  // a release may register more
        for (auto& owner : owners) {
            if (!ref->Get()) return;  // a listener destroyed it
            owner(*obj);
        }
        return;
    }
    std::shared_ptr<ILuaTable> list = AsTable(value);
    if (!list || depth >= kMaxListDepth) return;
    std::vector<LuaValue> elements;
    list->ForEachAny([&](const LuaValue& k, const LuaValue& v) {
        // Integer keys from 1 up count as list elements; named fields are passed over. They are
        // collected before recursing, since a release may change the list.
        if (k.IsInteger() && *k.ToInteger() >= 1) elements.push_back(v);
    });
    for (const auto& e : elements) removeListeners(e, depth + 1);
}

std::vector<LuaTarget::EventOwner>& LuaTarget::EventOwners() {
    static std::vector<EventOwner> owners;
    return owners;
}

}  // namespace Kelo
