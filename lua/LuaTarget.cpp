// The Lua-bound component: its configured values, loading its table, the calls into the table,
// and the release at destruction. The event flows are in LuaTargetFlows.cpp, the authored-field
// reader in LuaTargetFields.cpp.
#include "lua/LuaTarget.h"

#include <algorithm>
#include <stdexcept>

#include "core/RuntimeRef.h"
#include "lua/LuaTargetHostTable.h"
#include "lua/LuaTargetInternal.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Kelo {

using detail::AsTable;
using detail::Guarded;
using detail::LogLoadError;

namespace {
// Host arrays reach Lua as sequences; nesting beyond this is data, not a list of objects.
constexpr int kMaxListDepth = 4;

const LuaAny kNil{};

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

}  // namespace Kelo
