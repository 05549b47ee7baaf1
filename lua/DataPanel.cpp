#include "lua/DataPanel.h"

#include "core/RuntimeRef.h"
#include "platform/debuggui/DebugGui.h"
#include "platform/engine/Debug.h"
#include "platform/ui/Screen.h"

namespace Kelo {

namespace Gui = Engine::DebugGui;
using Engine::Debug;

namespace {
// Copies a table into plain tables rapidjson encodes: functions become "is function", other
// kinds it cannot encode their text, a table met again on its own path "is cycle", and the copy
// stops at a depth and an item count. A table that is not a sequence gets text keys, so mixed
// keys encode as an object.
constexpr const char* kCopy = R"(
local maxDepth, maxItems = ...
local items = 0
local function copy(t, onPath, depth)
  if onPath[t] then return "is cycle" end
  if depth > maxDepth then return "is too deep" end
  onPath[t] = true
  local n, count = #t, 0
  for _ in pairs(t) do count = count + 1 end
  local sequence = count == n
  local out = {}
  for k, v in pairs(t) do
    items = items + 1
    if items > maxItems then break end
    local key = sequence and k or tostring(k)
    local kind = type(v)
    if kind == "function" then out[key] = "is function"
    elseif kind == "table" then out[key] = copy(v, onPath, depth + 1)
    elseif kind == "userdata" or kind == "thread" then out[key] = tostring(v)
    else out[key] = v end
  end
  onPath[t] = nil
  return out
end
return function(source)
  if type(source) ~= "table" then return nil end
  return require("rapidjson").encode(copy(source, {}, 1), {sort_keys = true})
end
)";

std::string Snippet(const char* source) {
    return std::string("local copy = (function(...) ") + kCopy + " end)(" + std::to_string(DataPanel::kMaxCopyDepth) +
           ", " + std::to_string(DataPanel::kMaxCopyItems) + ")\n" + source;
}
}  // namespace

// Quietly: asked each frame while waiting, so a missing cache is no line.
bool DataPanel::HasDataCache() {
    ILuaManager* lua = RuntimeRef::LuaManager();
    // Without an interpreter or a global DataCache table this answers false and writes nothing.
    std::shared_ptr<ILuaFunction> get;
    if (!lua || !lua->GetFunction("DataCache", "Get", get)) return false;
    if (get) get->Dispose();
    try {
        LuaValues results = lua->SimpleDoString(
            "return type(DataCache) == 'table' and type(DataCache._cache_obj) == 'table' and next(DataCache._cache_obj) ~= nil",
            "chunk");
        return !results.empty() && results[0].ToBool().value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> DataPanel::SafeRunLua(const std::string& luaStr) {
    ILuaManager* lua = RuntimeRef::LuaManager();
    try {
        LuaValues results = lua ? lua->SimpleDoString(luaStr, "chunk") : LuaValues{};
        if (results.empty() || results[0].IsNil()) {
            Debug::Log("[DataPanel]: Get Data failed");
            return std::nullopt;
        }
        if (auto* s = results[0].ToString()) return *s;
        Debug::Log("[DataPanel]: Get Data failed");
    } catch (const std::exception& e) {
        Debug::Log(std::string("[DataPanel error]:") + e.what());
    }
    return std::nullopt;
}

void DataPanel::Show(const std::string& json, datatype shown, const std::string& header) {
    if (auto error = Data2Tree::PopulateExampleData(tree, json, header)) {
        lastError = *error;
        Debug::LogWarning("[DataPanel] " + header + ": " + *error);
        return;
    }
    lastError.clear();
    type = shown;
}

void DataPanel::DataHandler() {
    auto json = SafeRunLua(Snippet("if DataCache then return copy(DataCache._cache_obj) end"));
    if (json) Show(*json, datatype::DataCache, "DataCache Tree");
}

void DataPanel::StoreHandler() {
    auto json = SafeRunLua(Snippet("return copy(Store)"));
    if (!json || json->empty() || *json == "[]") return;
    Show(*json, datatype::Store, "Store Tree");
}

void DataPanel::Refresh() {
    _waiting = false;
    if (type == datatype::Store) StoreHandler();
    else DataHandler();
}

void DataPanel::Change() {
    _waiting = false;
    if (type == datatype::Store) {
        changeLabel = "查看Store 数据";
        DataHandler();
    } else {
        changeLabel = "查看DataCache数据";
        StoreHandler();
    }
}

size_t DataPanel::Search() { return tree.Search(text); }

void DataPanel::Start() {
    Gui::Gui::RequireGlyphs("DataCache 数据查看Store 数据查看DataCache数据");
    if (Gui::Gui::IsOpen())
        _panel = Gui::Gui::AddPanel([ref = Engine::Ref<DataPanel>(this)] {
            if (ref) ref->Draw();
        });
    _waiting = !HasDataCache();
    if (!_waiting) DataHandler();
}

void DataPanel::Update() {
    if (!_waiting || type != datatype::DataCache) return;
    Engine::Ref<DataPanel> self(this);
    const bool ready = HasDataCache();
    if (!self || !ready) return;  // the check ran Lua, which may have destroyed the panel
    _waiting = false;
    DataHandler();
}

void DataPanel::OnDestroy() {
    if (_panel) Gui::Gui::RemovePanel(_panel);
}

void DataPanel::Draw() {
    Engine::Ref<DataPanel> self(this);
    const float w = float(Engine::Screen::width()), h = float(Engine::Screen::height());
    if (Gui::Begin("DataCache 数据", {w * 0.5f, 0}, {w * 0.5f, h})) {
        if (Gui::Button("Refresh")) Refresh();
        Gui::SameLine();
        if (Gui::Button(changeLabel + "##change")) Change();
        if (!self) {  // a snippet destroyed the panel: its memory lasts the frame, its data is not used
            Gui::End();
            return;
        }
        Gui::InputText("##search", text);
        Gui::SameLine();
        if (Gui::Button("Search")) Search();
        if (!lastError.empty()) Gui::TextColored(1, 0.4f, 0.4f, lastError);
        Gui::BeginChild("tree", 0);
        Data2Tree::DrawTree(tree);
        Gui::EndChild();
    }
    Gui::End();
}

}  // namespace Kelo
