#include "lua/LuaTarget.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <stdexcept>

#include "core/RuntimeRef.h"
#include "platform/assets/Material.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaError.h"

namespace Kelo {

namespace {
// Host arrays reach Lua as sequences; nesting beyond this is data, not a list of objects.
constexpr int kMaxListDepth = 4;

std::string TraceOf(const std::exception& e) {
    if (auto* le = dynamic_cast<const Engine::Lua::LuaException*>(&e)) return le->Traceback();
    return {};
}

void LogLoadError(const std::exception& e) {
    Engine::Debug::LogError("Exception : " + std::string(e.what()) + "\n" + TraceOf(e));
}

// The engine does not catch what Awake, OnEnable, OnDisable and OnDestroy throw; a Lua error
// there is logged as the engine logs a failing callback, and the rest of that handler is skipped.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(e, TraceOf(e));
    }
}

std::shared_ptr<ILuaTable> AsTable(const LuaAny& v) {
    auto t = LuaAnyTo<std::shared_ptr<ILuaTable>>(v);
    return t ? *t : nullptr;
}

const LuaAny kNil{};

// A table of named values built on the host side; the bridge copies it into a Lua table when it
// is stored.
class HostTable final : public ILuaTable {
public:
    explicit HostTable(std::vector<std::pair<std::string, LuaAny>> entries) : _entries(std::move(entries)) {}
    LuaAny GetAny(const LuaAny& key, LuaTypes* type) const override {
        auto* name = std::get_if<std::string>(&key);
        for (const auto& [k, v] : _entries)
            if (name && k == *name) {
                if (type) *type = TypeOf(v);
                return v;
            }
        if (type) *type = LuaTypes::Nil;
        return {};
    }
    void SetAny(const LuaAny& key, const LuaAny& value) override {
        auto* name = std::get_if<std::string>(&key);
        if (!name) throw std::invalid_argument("a host table has text keys only");
        for (auto& e : _entries)
            if (e.first == *name) {
                e.second = value;
                return;
            }
        _entries.emplace_back(*name, value);
    }
    void ForEachAny(const std::function<void(const LuaAny&, const LuaAny&)>& action) const override {
        auto copy = _entries;
        for (const auto& [k, v] : copy)
            if (!IsNil(v)) action(LuaAny(k), v);
    }
    void Dispose() override { _entries.clear(); }

private:
    std::vector<std::pair<std::string, LuaAny>> _entries;
};

LuaAny ColorTable(const LuaTargetColor& c) {
    return std::make_shared<HostTable>(std::vector<std::pair<std::string, LuaAny>>{
        {"r", double(c.r)}, {"g", double(c.g)}, {"b", double(c.b)}, {"a", double(c.a)}});
}
}  // namespace

// ---- configured values ----

LuaTargetValues LuaTarget::savedValues() const {
    LuaTargetValues out;
    size_t n = std::min(m_Ids.size(), m_Objects.size());
    for (size_t i = 0; i < n; ++i) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == m_Ids[i]; });
        if (it != out.end()) it->second = m_Objects[i];
        else out.emplace_back(m_Ids[i], m_Objects[i]);
    }
    return out;
}

void LuaTarget::SetSavedValues(const LuaTargetValues& values) {
    m_Ids.clear();
    m_Objects.clear();
    for (const auto& [id, data] : values) {
        m_Ids.push_back(id);
        m_Objects.push_back(data);
    }
}

LuaAny LuaTarget::ToLua(const LuaTargetValue& value) {
    return std::visit(
        [](const auto& v) -> LuaAny {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) return LuaAny{};
            else if constexpr (std::is_same_v<V, LuaTargetColor>) return ColorToLua ? ColorToLua(v) : ColorTable(v);
            else if constexpr (std::is_same_v<V, Engine::Ref<Engine::Object>>) return LuaAny(v);
            else return ToLuaAny(v);
        },
        value);
}

// ---- loading ----

std::shared_ptr<ILuaTable> LuaTarget::LoadLuaTarget(void*, const std::string& filename, bool, const LuaTargetValues& values,
                                                    Engine::GameObject& go) {
    try {
        ILuaManager* manager = RuntimeRef::LuaManager();
        if (!manager) throw std::runtime_error("RuntimeRef.LuaManager is not set");
        LuaValues results = manager->SimpleDoString(manager->LoadScript(filename, true), filename);
        if (results.empty()) throw std::runtime_error("lua file " + filename + " need return table type");
        std::shared_ptr<ILuaTable> table = AsTable(results.front());
        if (!table) throw std::runtime_error("lua file " + filename + " convert to table type failed");

        table->SetAny(std::string("gameObject"), Engine::Ref<Engine::Object>(&go));
        table->SetAny(std::string("transform"), Engine::Ref<Engine::Object>(&go.transform()));

        if (std::shared_ptr<ILuaTable> args = AsTable(table->GetAny(std::string(ArgsName)))) {
            for (const auto& [id, data] : values) {
                if (!data) continue;
                std::string key = !id.empty() && id.front() == '!' ? id.substr(1) : id;
                args->SetAny(key, ToLua(data->GetValue()));
            }
        }
        return table;
    } catch (const std::exception&) {
        Engine::Debug::LogError(go.Name() + " Exception occurs on : " + filename);
        throw;
    }
}

bool LuaTarget::LoadTable() {
    try {
        ILuaEnv* env = RuntimeRef::LuaEnv();
        if (!env) throw std::runtime_error("RuntimeRef.LuaEnv is not set");
        _table = LoadLuaTarget(env->LuaState(), luaFilename, false, savedValues(), gameObject());
        return true;
    } catch (const std::exception& e) {
        _table.reset();
        LogLoadError(e);
        return false;
    }
}

void LuaTarget::LoadLua() {
    if (!_table && !LoadTable()) return;
    try {
        BindFunctions();
    } catch (const std::exception& e) {
        ClearBound();
        LogLoadError(e);
    }
}

void LuaTarget::BindFunctions() {
    for (size_t i = 0; i < kBoundFields.size(); ++i) {
        auto fn = LuaAnyTo<std::shared_ptr<ILuaFunction>>(_table->GetAny(std::string(kBoundFields[i])));
        _bound[i] = fn ? *fn : nullptr;
    }
}

void LuaTarget::ClearBound() {
    for (auto& b : _bound) b.reset();
}

bool LuaTarget::IsBound(std::string_view field) const {
    for (size_t i = 0; i < kBoundFields.size(); ++i)
        if (kBoundFields[i] == field) return static_cast<bool>(_bound[i]);
    return false;
}

std::shared_ptr<ILuaTable> LuaTarget::Table() {
    if (!_table) LoadLua();
    return _table;
}

void LuaTarget::Reload() {
    if (!_table) return;
    _table->Dispose();
    _table.reset();
    LoadTable();
}

void LuaTarget::LoadController() {
    try {
        ILuaManager* manager = RuntimeRef::LuaManager();
        if (!manager) throw std::runtime_error("RuntimeRef.LuaManager is not set");
        LuaValues results =
            manager->SimpleDoString(std::string_view("return ViewMgr.GetController and ViewMgr.GetController() or nil"), "chunk");
        if (results.empty()) {
            Engine::Debug::Log("LoadControllder failed, not controller found");
            return;
        }
        std::shared_ptr<ILuaTable> controller = AsTable(results.front());
        if (!controller || !_table) return;
        _table->SetAny(std::string("controller"), controller);
        controller->SetAny(std::string("_luatable"), _table);
    } catch (const std::exception& e) {
        LogLoadError(e);
    }
}

// ---- calls into the table ----

std::optional<LuaValues> LuaTarget::CallLuaTargetMethod(const std::shared_ptr<ILuaTable>& tbl, std::string_view methodName,
                                                        const LuaValues& args) {
    if (!tbl) return std::nullopt;
    LuaTypes type = LuaTypes::None;
    LuaAny field = tbl->GetAny(std::string(methodName), &type);
    if (type != LuaTypes::Function) return std::nullopt;
    auto fn = LuaAnyTo<std::shared_ptr<ILuaFunction>>(field);
    if (!fn || !*fn) return std::nullopt;
    return (*fn)->Call(args);
}

std::optional<LuaValues> LuaTarget::InvokeLuaMethod(std::string_view methodName, const LuaValues& args) {
    if (!_table || _appQuitting) return std::nullopt;
    try {
        return CallLuaTargetMethod(_table, methodName, args);
    } catch (const std::exception& e) {
        Engine::Debug::LogError(e.what());
        return std::nullopt;
    }
}

std::optional<LuaValues> LuaTarget::InvokeLuaFunction(std::string_view methodName) {
    return InvokeLuaMethod(methodName, LuaValues{_table});
}

std::optional<LuaValues> LuaTarget::InvokeLuaFunction(std::string_view methodName, const std::string& args) {
    return InvokeLuaMethod(methodName, LuaValues{_table, args});
}

void LuaTarget::CallTableFunction(std::string_view name) {
    if (!_table || _appQuitting) return;
    CallLuaTargetMethod(_table, name, LuaValues{_table});
}

void LuaTarget::OnAnimationEvent(const std::string& funName) { CallTableFunction(funName); }
void LuaTarget::lua_call_fun(const std::string& funName) { CallTableFunction(funName); }
void LuaTarget::OnMouseDown() { CallTableFunction("OnMouseDown"); }

void LuaTarget::Run(Slot slot) {
    Callback action = _bound[slot];  // a copy: the call may clear the bound set
    if (!action || _appQuitting) return;
    action->Call(LuaValues{_table});
    afterRun(action);
}

void LuaTarget::RunWithParam(Slot slot, const LuaAny& param) {
    Callback action = _bound[slot];
    if (!action || _appQuitting || !HasState(stateAwake)) return;
    action->Call(LuaValues{_table, param});
}

void LuaTarget::afterRun(const Callback& action) {
    if (action == _bound[kAwake]) SetState(stateAwake, true);
    if (action == _bound[kStart]) SetState(stateStart, true);
    if (action == _bound[kEnable]) SetState(stateEnable, true);
}

void LuaTarget::SetState(int bit, bool on) {
    if (on) _state = static_cast<uint8_t>(_state | (1u << bit));
    else _state = static_cast<uint8_t>(_state & ~(1u << bit));
}

// ---- event flows ----

void LuaTarget::internalInit() {
    Run(kAwake);
    Run(kEnable);
    Run(kStart);
    SetState(stateAwake, true);
    SetState(stateStart, true);
    SetState(stateEnable, true);
}

Engine::Routine LuaTarget::InitAtEndOfFrame() {
    co_await Engine::EndOfFrame{};
    if (!HasState(stateAwake)) internalInit();
}

void LuaTarget::Awake() {
    LoadLua();
    Guarded([&] {
        if (UseNewEventFlow) {
            LoadController();
            SetState(stateAwake, true);
            SetState(stateStart, true);
            SetState(stateEnable, true);
            Run(kAwake);
        } else {
            CallTableFunction("AwakeCS");
            StartRoutine(InitAtEndOfFrame());
        }
    });
}

void LuaTarget::Start() {
    if (UseNewEventFlow) Run(kStart);
    else CallTableFunction("StartCS");
}

void LuaTarget::OnEnable() {
    Guarded([&] {
        if (UseNewEventFlow || HasState(stateAwake)) Run(kEnable);
    });
}

void LuaTarget::OnDisable() {
    Guarded([&] {
        if (!HasState(stateAwake)) internalInit();
        StopAllRoutines();
        Run(kDisable);
        SetState(stateEnable, false);
    });
}

void LuaTarget::Update() { Run(kUpdate); }

// ---- destruction ----

void LuaTarget::OnDestroy() {
    if (!_table) {
        ClearBound();
        return;
    }
    // A failing destroy function must not keep the table and its listeners alive.
    Guarded([&] { CallTableFunction("OnDestroy"); });
    ClearBound();
    Guarded([&] { ReleaseArgs(); });
    Guarded([&] {
        _table->SetAny(std::string("gameObject"), kNil);
        _table->SetAny(std::string("transform"), kNil);
    });
    _table->Dispose();
    _table.reset();
}

void LuaTarget::ReleaseArgs() {
    std::shared_ptr<ILuaTable> args = AsTable(_table->GetAny(std::string(ArgsName)));
    if (!args) return;
    std::vector<std::pair<LuaAny, LuaAny>> entries;
    args->ForEachAny([&](const LuaAny& k, const LuaAny& v) { entries.emplace_back(k, v); });
    for (const auto& [key, value] : entries) removeListeners(value, 0);
    for (const auto& [key, value] : entries) args->SetAny(key, kNil);
    args->Dispose();
}

void LuaTarget::removeListeners(const LuaAny& value, int depth) {
    if (auto* ref = std::get_if<Engine::Ref<Engine::Object>>(&value)) {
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
    std::vector<LuaAny> elements;
    list->ForEachAny([&](const LuaAny& k, const LuaAny& v) {
        if (auto* i = std::get_if<int64_t>(&k); i && *i >= 1) elements.push_back(v);
    });
    for (const auto& e : elements) removeListeners(e, depth + 1);
}

std::vector<LuaTarget::EventOwner>& LuaTarget::EventOwners() {
    static std::vector<EventOwner> owners;
    return owners;
}

// ---- authored fields ----

void LuaTarget::CopyAuthoredFields(const Engine::Component& source) {
    if (auto* other = dynamic_cast<const LuaTarget*>(&source)) {
        luaFilename = other->luaFilename;
        m_Ids = other->m_Ids;
        m_Objects = other->m_Objects;
    }
}

namespace {
bool ReadData(const Engine::JsonValue& v, std::optional<LuaTargetData>& out, std::string& error) {
    if (v.IsNull()) {
        out.reset();
        return true;
    }
    if (!v.IsObject()) {
        error = "a value must be an object or null";
        return false;
    }
    LuaTargetData data;
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
        std::string_view name(it->name.GetString(), it->name.GetStringLength());
        const auto& f = it->value;
        if (name == "dataType") {
            std::optional<LuaTargetDataType> type;
            if (f.IsString()) type = ParseLuaTargetDataType(std::string_view(f.GetString(), f.GetStringLength()));
            else if (f.IsInt() && f.GetInt() >= 0 && f.GetInt() <= static_cast<int>(LuaTargetDataType::Material))
                type = static_cast<LuaTargetDataType>(f.GetInt());
            if (!type) {
                error = "dataType must be one of Int, Object, Float, String, Bool, Color, Material (or 0 to 6)";
                return false;
            }
            data.dataType = *type;
        } else if (name == "stringValue") {
            if (!f.IsString()) {
                error = "stringValue must be a text";
                return false;
            }
            data.stringValue.assign(f.GetString(), f.GetStringLength());
        } else if (name != "objectValue") {
            error = "unknown value field '" + std::string(name) + "'";
            return false;
        }
    }
    if (auto it = v.FindMember("objectValue"); it != v.MemberEnd() && !it->value.IsNull()) {
        auto kind = data.dataType == LuaTargetDataType::Material ? Engine::AssetKind::Material : Engine::AssetKind::Any;
        auto found = Engine::ResolveAssetReference(it->value, kind);
        if (!found) {
            error = "objectValue: " + found.Error();
            return false;
        }
        data.objectValue = *found;
    }
    out = std::move(data);
    return true;
}

// All or nothing: a template with one bad field leaves the component unconfigured.
bool ReadLuaTarget(Engine::Component& c, const Engine::JsonValue& fields, std::string& error) {
    auto* target = dynamic_cast<LuaTarget*>(&c);
    if (!target) {
        error = "not a Kelo.LuaTarget component";
        return false;
    }
    if (!fields.IsObject()) return true;
    std::string filename = target->luaFilename;
    std::vector<std::string> ids = target->m_Ids;
    std::vector<std::optional<LuaTargetData>> objects = target->m_Objects;
    for (auto it = fields.MemberBegin(); it != fields.MemberEnd(); ++it) {
        std::string_view name(it->name.GetString(), it->name.GetStringLength());
        const auto& f = it->value;
        if (name == "luaFilename") {
            if (!f.IsString()) {
                error = "luaFilename must be a text";
                return false;
            }
            filename.assign(f.GetString(), f.GetStringLength());
        } else if (name == "m_Ids") {
            if (!f.IsArray()) {
                error = "m_Ids must be a list of texts";
                return false;
            }
            ids.clear();
            for (const auto& e : f.GetArray()) {
                if (!e.IsString()) {
                    error = "m_Ids must be a list of texts";
                    return false;
                }
                ids.emplace_back(e.GetString(), e.GetStringLength());
            }
        } else if (name == "m_Objects") {
            if (!f.IsArray()) {
                error = "m_Objects must be a list of values";
                return false;
            }
            objects.clear();
            for (const auto& e : f.GetArray()) {
                std::optional<LuaTargetData> data;
                if (!ReadData(e, data, error)) {
                    error = "m_Objects[" + std::to_string(objects.size()) + "]: " + error;
                    return false;
                }
                objects.push_back(std::move(data));
            }
        } else {
            error = "unknown field '" + std::string(name) + "'";
            return false;
        }
    }
    target->luaFilename = std::move(filename);
    target->m_Ids = std::move(ids);
    target->m_Objects = std::move(objects);
    return true;
}
}  // namespace

void LuaTarget::RegisterType() { Engine::ComponentRegistry::Register<LuaTarget>(std::string(kTypeName), ReadLuaTarget); }

}  // namespace Kelo
