#pragma once
// Lua data as a tree for the debug panels: a JSON text turned into items, one per member, and a
// small stand-alone viewer component. The tree is data; DrawTree shows it through the debug GUI.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"

namespace Kelo {

struct TreeItem {
    std::string header;
    std::vector<TreeItem> children;
};

// A tree-view control's data: a header, the root's items, the current search and selection.
class TreeView {
public:
    std::string header;
    TreeItem root;
    std::string search;    // items whose header holds it, and their ancestors, are shown
    std::string selected;  // header of the selected item, empty when none

    size_t Count() const;  // items below the root
    // Sets the search; answers how many items match (every item for an empty search).
    size_t Search(std::string_view text);
    bool Shown(const TreeItem& item) const;
};

class Data2Tree final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.Data2Tree"; }
    static constexpr size_t kMaxDepth = 64;        // deeper members are shown as one "…" item
    static constexpr size_t kMaxItems = 50000;     // the rest of a larger document is left out
    static constexpr size_t kMaxTextBytes = size_t{16} << 20;

    static inline std::string Root_Name;

    // Fills `tree` from `json` (an object or an array) under `name`. A text that is neither
    // leaves the tree as it was and answers why; none on success.
    static std::optional<std::string> PopulateExampleData(TreeView& tree, std::string_view json, const std::string& name);
    // Draws the tree's items as nodes (inside a debug GUI window); a click selects and logs.
    static void DrawTree(TreeView& tree);

    // The viewer: `jsonOb` is set in the scene; Start fills the tree under Root_Name.
    std::string jsonOb;
    TreeView* tree = nullptr;
    void Start() override;
    void OnDestroy() override;

private:
    uint64_t _panel = 0;
};

}  // namespace Kelo
