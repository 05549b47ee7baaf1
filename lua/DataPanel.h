#pragma once
// The debug panel that browses the scripts' data as a tree: the data cache
// (DataCache._cache_obj) or the global Store, copied by Lua into plain tables (functions shown as
// "is function", cycles and depth bounded), encoded as JSON and parsed into the tree.
#include <optional>
#include <string>

#include "lua/Data2Tree.h"
#include "platform/engine/Component.h"

namespace Kelo {

enum class datatype { DataCache = 0, Store = 1 };

class DataPanel final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.DataPanel"; }
    static constexpr int kMaxCopyDepth = 32;
    static constexpr int kMaxCopyItems = 20000;

    // The snippet's first value as text; none (and a line) when it fails or returns nothing.
    static std::optional<std::string> SafeRunLua(const std::string& luaStr);
    // The scripts have a data cache holding at least one route.
    static bool HasDataCache();
    void DataHandler();
    void StoreHandler();
    void Refresh();
    void Change();
    size_t Search();

    datatype type = datatype::DataCache;
    std::string text;            // the search field
    std::string changeLabel = "查看Store 数据";
    TreeView tree;
    std::string lastError;       // why the last data was refused, empty when it was shown

    void Start() override;
    // Until the data cache first shows, looks each frame whether the scripts have made one yet
    // (the console opens before the game has booted); a Refresh or Change ends the wait too.
    void Update() override;
    void OnDestroy() override;
    void Draw();
    bool WaitingForData() const { return _waiting; }

private:
    bool _waiting = false;
    void Show(const std::string& json, datatype shown, const std::string& header);
    uint64_t _panel = 0;
};

}  // namespace Kelo
