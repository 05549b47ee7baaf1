/*
 * Turns JSON text into a tree of headers and draws that tree in the debug GUI. PopulateExampleData
 * checks the size, parses, converts into a local root, then moves it into the TreeView, so a
 * failed load changes nothing. DrawTree walks the stored items each time it is called, filtering
 * them by the view's search text and writing clicks back to its selection. As a component,
 * Data2Tree loads its text once in Start, and registers a drawing panel if the GUI is open.
 * Root_Name is static, so the last successful load sets it for all viewers.
 */
#include "lua/Data2Tree.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>

#include "platform/debuggui/DebugGui.h"
#include "platform/engine/Debug.h"

namespace Kelo {

namespace Gui = Engine::DebugGui;

namespace {

// Serializes compactly, so strings keep their quotes and escapes. The length comes from the
// buffer, not from a terminator.
std::string JsonText(const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A plain value as the tree shows an array element: strings without quotes, null empty.
std::string PlainText(const rapidjson::Value& v) {
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    if (v.IsNull()) return {};
    return JsonText(v);
}

// State of one conversion. The item budget is shared by all levels of the recursion, so it bounds
// the whole tree and not one container.
struct Converter {
    size_t items = 0;
    bool truncated = false;

    // Must be called before adding an item, since it also books the slot. With a limit of 50000,
    // the 50000th item passes and the next call sets truncated; a document of exactly 50000 items
    // is not reported as cut.
    bool Room() {
        if (items >= Data2Tree::kMaxItems) {
            truncated = true;
            return false;
        }
        ++items;
        return true;
    }

    // Appends the contents of token below item; the caller has already made the item for the
    // container itself. {"a":1,"b":[2,null]} gives a leaf "a": 1 with its quotes, then a node b
    // without quotes holding 2 and an empty header. Recursion is bounded by the depth limit,
    // whatever nesting the parser accepted.
    void Convert(const rapidjson::Value& token, TreeItem& item, size_t depth) {
        if (depth >= Data2Tree::kMaxDepth) {
            // The root is depth 0, so a container reached at depth 64 gets this one placeholder
            // instead of its contents. The placeholder uses up budget too.
            if (Room()) item.children.push_back(TreeItem{"…", {}});
            return;
        }
        if (token.IsObject()) {
            for (auto it = token.MemberBegin(); it != token.MemberEnd(); ++it) {
                // Once the budget is spent, the enclosing loops fail here on their next member as
                // well, so the whole recursion unwinds and keeps what was added so far.
                if (!Room()) return;
                const std::string name(it->name.GetString(), it->name.GetStringLength());
                const auto& value = it->value;
                if (value.IsObject() || value.IsArray()) {
                    item.children.push_back(TreeItem{name, {}});
                    // The reference to back() stays valid because the recursive call grows the
                    // child's vector, not the one that holds the child.
                    Convert(value, item.children.back(), depth + 1);
                } else {
                    item.children.push_back(TreeItem{JsonText(it->name) + ": " + JsonText(value), {}});
                }
            }
        } else if (token.IsArray()) {
            for (const auto& element : token.GetArray()) {
                if (!Room()) return;
                if (element.IsObject() || element.IsArray()) {
                    // Array elements have no name; the empty header is drawn as "[ ]".
                    item.children.push_back(TreeItem{"", {}});
                    Convert(element, item.children.back(), depth + 1);
                } else {
                    item.children.push_back(TreeItem{PlainText(element), {}});
                }
            }
        }
    }
};

// The item passed in is not counted, just what lies below it.
size_t CountItems(const TreeItem& item) {
    size_t n = item.children.size();
    for (const auto& c : item.children) n += CountItems(c);
    return n;
}

// Case-sensitive match on bytes. An empty text is found in any header, which is why an empty
// search counts all items.
bool Holds(const std::string& header, const std::string& text) { return header.find(text) != std::string::npos; }

}  // namespace

size_t TreeView::Count() const { return CountItems(root); }

size_t TreeView::Search(std::string_view text) {
    search = std::string(text);
    // Counts matching headers, not the ancestors shown along with them: for a node "ab" with a
    // child "b", searching "b" gives 2 and searching "a" gives 1.
    std::function<size_t(const TreeItem&)> matches = [&](const TreeItem& item) {
        size_t n = 0;
        for (const auto& c : item.children) n += (Holds(c.header, search) ? 1 : 0) + matches(c);
        return n;
    };
    return matches(root);
}

// A match below keeps its ancestors visible, but a matching node does not bring in children that
// fail to match.
bool TreeView::Shown(const TreeItem& item) const {
    if (search.empty() || Holds(item.header, search)) return true;
    for (const auto& c : item.children)
        if (Shown(c)) return true;
    return false;
}

std::optional<std::string> Data2Tree::PopulateExampleData(TreeView& tree, std::string_view json, const std::string& name) {
    // Checked before parsing, so an oversized text costs no parse. Exactly 16777216 bytes still
    // passes.
    if (json.size() > kMaxTextBytes) return "the data text is " + std::to_string(json.size()) + " bytes, over the limit";
    rapidjson::Document doc;
    // iterative: a deeply nested text cannot exhaust the stack
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError())
        return std::string("the data is not JSON (") + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
               std::to_string(doc.GetErrorOffset()) + ")";
    if (!doc.IsObject() && !doc.IsArray()) return "the data is JSON but neither an object nor an array";
    TreeItem root;
    Converter converter;
    converter.Convert(doc, root, 0);
    // Replaces the old items only now, so a refused text leaves the tree as it was.
    tree.root = std::move(root);
    tree.header = name;
    std::function<void(const TreeItem&)> glyphs = [&](const TreeItem& item) {
        Gui::Gui::RequireGlyphs(item.header);
        for (const auto& c : item.children) glyphs(c);
    };
    glyphs(tree.root);
    Gui::Gui::RequireGlyphs(name);
    // The selection named an item of the old tree. The search text is kept and filters the new
    // items.
    tree.selected.clear();
    Root_Name = name;
    if (converter.truncated)
        Engine::Debug::LogWarning("[Data2Tree] Only the first " + std::to_string(kMaxItems) + " items of " + name + " are shown");
    return std::nullopt;
}

namespace {
// The id counter is passed by reference through the recursion, so no two rows of one drawing push
// the same number, even when their headers are equal.
void DrawItems(TreeView& tree, const TreeItem& item, int& id) {
    for (const auto& child : item.children) {
        if (!tree.Shown(child)) continue;
        Gui::PushId(id++);
        const std::string label = child.header.empty() ? std::string("[ ]") : child.header;
        // ItemClicked takes no item, so this has to run right after the row is submitted and
        // before any children are drawn. Rows with an empty header cannot be selected, because an
        // empty selection means none.
        const auto select = [&] {
            if (!Gui::ItemClicked() || child.header.empty()) return;
            tree.selected = child.header;
            Engine::Debug::Log("Select detected: " + child.header);
        };
        if (child.children.empty()) {
            Gui::TreeLeaf("##leaf", label);
            select();
        } else {
            const bool open = Gui::TreeNode("##node", label, !tree.search.empty());
            select();
            if (open) {
                DrawItems(tree, child, id);
                // TreePop pairs with a TreeNode that answered open; a closed node must not pop.
                Gui::TreePop();
            }
        }
        Gui::PopId();
    }
}
}  // namespace

void Data2Tree::DrawTree(TreeView& tree) {
    int id = 0;
    if (Gui::TreeNode("##root", tree.header.empty() ? std::string("(empty)") : tree.header, true)) {
        DrawItems(tree, tree.root, id);
        Gui::TreePop();
    }
}

// Without a tree there is nothing to fill and no panel is added. A refused text is merely logged,
// and the panel still opens on the tree as it stands.
void Data2Tree::Start() {
    if (!tree) {
        Engine::Debug::LogError("Use the tree view menu to add the control");
        return;
    }
    if (auto error = PopulateExampleData(*tree, jsonOb, Root_Name)) Engine::Debug::LogWarning("[Data2Tree] " + *error);
    if (!Gui::Gui::IsOpen()) return;
    // The callback holds a Ref and tests it before use, as the component may be gone when the
    // panel is drawn.
    _panel = Gui::Gui::AddPanel([ref = Engine::Ref<Data2Tree>(this)] {
        if (!ref || !ref->tree) return;
        if (Gui::Begin("Data2Tree", {20, 20}, {400, 500})) {
            DrawTree(*ref->tree);
            if (!ref->tree->selected.empty()) Gui::Text("Example selected: " + ref->tree->selected);
        }
        // End is called whatever Begin answered, as Dear ImGui windows require.
        Gui::End();
    });
}

void Data2Tree::OnDestroy() {
    // Zero means Start added no panel.
    if (_panel) Gui::Gui::RemovePanel(_panel);
}

}  // namespace Kelo
