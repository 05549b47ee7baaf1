/*
 * Turns JSON object trees into live objects in a fixed order: objects are created inactive with
 * their components, the active flags below the root are applied, deferred object references are
 * linked, and the root's own flag comes last. Field readers are handed no context for the
 * instantiation they serve, so they reach its resolver, reference list and current object through
 * globals set around the build. A faulty part of a document is logged or skipped and building goes
 * on with the rest.
 */
#include "platform/assets/TemplateInstantiator.h"

#include "platform/assets/AssetBundle.h"
#include "platform/assets/ContentLimits.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Transform.h"

namespace Engine {

namespace {

// The resolver of the instantiation in progress; nested instantiations restore the outer one.
const AssetResolver* g_current = nullptr;

// Stores only the resolver's address, so the resolver must outlive the scope.
class ResolverScope {
public:
    explicit ResolverScope(const AssetResolver& resolve) : _previous(g_current) { g_current = &resolve; }
    ~ResolverScope() { g_current = _previous; }
    ResolverScope(const ResolverScope&) = delete;
    ResolverScope& operator=(const ResolverScope&) = delete;

private:
    const AssetResolver* _previous;
};

struct PendingReference {
    std::string path;
    ObjectReferenceAssign assign;
    Ref<GameObject> holder;  // the object whose component asked, for the error line
};
// The references of the instantiation in progress; nested instantiations keep their own.
std::vector<PendingReference>* g_references = nullptr;

// The global points at this object's own list, so the scope must stay where it was constructed.
class ReferenceScope {
public:
    ReferenceScope() : _previous(g_references) { g_references = &_list; }
    ~ReferenceScope() { g_references = _previous; }
    ReferenceScope(const ReferenceScope&) = delete;
    ReferenceScope& operator=(const ReferenceScope&) = delete;
    std::vector<PendingReference>& list() { return _list; }

private:
    std::vector<PendingReference>* _previous;
    std::vector<PendingReference> _list;
};

GameObject* g_holder = nullptr;  // the object whose components are being read

struct Builder {
    const std::string& templatePath;
    int maxDepth = GetContentLimits().maxObjectDepth;  // objects below it are not built (and not recursed into)

    void Error(const GameObject& go, const std::string& what, std::string_view after = {}) const {
        Debug::LogError("[GameObjectTemplate] " + what + " in template '" + templatePath + "' (object '" + go.Name() +
                        "')" + std::string(after));
    }

    // Passing the length keeps text after an embedded zero character.
    static std::string TextOf(const JsonValue& v) { return std::string(v.GetString(), v.GetStringLength()); }

    // Answers null for a type the registry does not know; the caller logs it.
    Component* AddComponent(GameObject& go, const std::string& type) const {
        // Every object has its transform already; a UI transform replaces the plain one.
        if (type == "Engine.Transform") return &go.transform();
        if (type == "Engine.RectTransform") {
            if (!dynamic_cast<RectTransform*>(&go.transform())) go.AddComponent<RectTransform>();
            return &go.transform();
        }
        if (!ComponentRegistry::Has(type)) return nullptr;
        return ComponentRegistry::Create(type, go);
    }

    // A bad entry costs only itself: the loop logs it and moves on. A component whose fields could
    // not be read stays on the object, and missing or null fields are not an error.
    void Components(GameObject& go, const JsonValue& list) const {
        if (!list.IsArray()) {
            Error(go, "\"components\" is not a list");
            return;
        }
        for (const auto& entry : list.GetArray()) {
            if (!entry.IsObject() || !entry.HasMember("type") || !entry["type"].IsString()) {
                Error(go, "a component without a \"type\"");
                continue;
            }
            std::string typeName = TextOf(entry["type"]);
            Component* component = AddComponent(go, typeName);
            if (!component) {
                Error(go, "unknown component type '" + typeName + "'");
                continue;
            }
            auto fields = entry.FindMember("fields");
            if (fields == entry.MemberEnd() || fields->value.IsNull()) continue;
            if (!fields->value.IsObject()) {
                Error(go, "fields of '" + typeName + "' are not an object");
                continue;
            }
            // Transforms without a registered reader keep their defaults.
            if (!ComponentRegistry::Has(typeName)) continue;
            std::string error;
            // DeferObjectReference copies this into each queued reference, so an error found
            // later, while linking, can still name the object that asked.
            g_holder = &go;
            const bool read = ComponentRegistry::ReadFields(typeName, *component, fields->value, error);
            g_holder = nullptr;
            if (!read)
                Error(go, "fields of '" + typeName + "' not read (" + error + ")");
        }
    }

    // Builds the object inactive; Activate sets the authored flags once the whole tree exists.
    static std::string NameOf(const JsonValue& node) {
        auto it = node.FindMember("name");
        return it != node.MemberEnd() && it->value.IsString() ? TextOf(it->value) : std::string();
    }

    GameObject& Node(const JsonValue& node, GameObject* parent, std::string name, int depth = 1) const {
        GameObject& go = GameObject::Create(std::move(name), parent);
        // Comes before any component is added, so none can wake before its fields are read.
        go.SetActive(false);
        if (auto it = node.FindMember("layer"); it != node.MemberEnd()) {
            if (it->value.IsInt()) go.SetLayer(it->value.GetInt());
            else Error(go, "\"layer\" is not an integer");
        }
        if (auto it = node.FindMember("tag"); it != node.MemberEnd() && it->value.IsString()) go.tag = TextOf(it->value);
        if (auto it = node.FindMember("components"); it != node.MemberEnd()) Components(go, it->value);
        if (auto it = node.FindMember("children"); it != node.MemberEnd()) {
            if (!it->value.IsArray()) {
                Error(go, "\"children\" is not a list");
            } else if (depth >= maxDepth && !it->value.Empty()) {
                // The root has depth 1, so a limit of 3 builds the root, its children and its
                // grandchildren. Children listed on a grandchild are logged once for that object
                // and dropped.
                Error(go, "objects nested deeper than " + std::to_string(maxDepth), ": the deeper part is not built");
            } else {
                for (const auto& child : it->value.GetArray()) {
                    if (child.IsObject()) Node(child, &go, NameOf(child), depth + 1);
                    else Error(go, "a child that is not an object");
                }
            }
        }
        return go;
    }

    // Active unless the document says false: a missing flag or one that is not a boolean counts as
    // true.
    static bool ActiveFlag(const JsonValue& node) {
        auto it = node.FindMember("active");
        return it == node.MemberEnd() || !it->value.IsBool() || it->value.GetBool();
    }

    // Children first while the root is still inactive, so the root's activation wakes the whole
    // tree at once.
    static void Activate(GameObject& go, const JsonValue& node) {
        ActivateChildren(go, node);
        go.SetActive(ActiveFlag(node));
    }
    // Walks the document and the built objects side by side, so it must skip the same entries as
    // Node. For children [A, 5, B], A pairs with child 0, the number is passed over without
    // advancing the index, and B pairs with child 1.
    static void ActivateChildren(GameObject& go, const JsonValue& node) {
        if (auto it = node.FindMember("children"); it != node.MemberEnd() && it->value.IsArray()) {
            size_t built = 0;
            for (const auto& child : it->value.GetArray()) {
                if (!child.IsObject()) continue;
                // The bound matters where Node stopped at the depth limit: the document lists
                // children there, but none were built.
                if (built < go.ChildCount()) Activate(go.Child(built), child);
                ++built;
            }
        }
    }

    GameObject& Build(const JsonValue& node, GameObject* parent, std::string name) const {
        // Opened before Node runs, because the field readers called from there queue their
        // references in this list.
        ReferenceScope references;
        GameObject& go = Node(node, parent, std::move(name));
        ActivateChildren(go, node);
        // Resolved with the authored flags in place but the root still inactive: no Awake has seen
        // a half-linked object, and what an assignment switches (a toggle's check mark) stays so.
        for (auto& r : references.list()) {
            // Paths start at the root of this build, not at the object holding the reference.
            GameObject* target = r.path.empty() ? &go : go.FindChild(r.path);
            // The holder may be gone by now; errors then name the root instead.
            GameObject* holder = r.holder.Get();
            if (!target) {
                Error(holder ? *holder : go, "object reference '" + r.path + "' names no object below '" + go.Name() + "'");
                continue;
            }
            if (std::string why = r.assign(*target); !why.empty())
                Error(holder ? *holder : go, "object reference '" + r.path + "' not used (" + why + ")");
        }
        go.SetActive(ActiveFlag(node));
        return go;
    }
};

// A static, because ResolverScope keeps its address. The bundle's own failure text is dropped
// here: a failed load becomes an empty Ref, which ResolveAssetReference reports in its own words.
const AssetResolver& OpenBundles() {
    static const AssetResolver resolve = [](const std::string& path, AssetKind kind) -> Ref<Object> {
        auto found = AssetBundle::LoadFromOpenBundles(path, kind);
        return found ? *found : Ref<Object>();
    };
    return resolve;
}

}  // namespace

// Exactly one member is required, so an object with "$object" beside other keys is not taken for a
// reference.
bool IsObjectReference(const JsonValue& value) {
    if (!value.IsObject() || value.MemberCount() != 1) return false;
    auto it = value.FindMember("$object");
    return it != value.MemberEnd() && it->value.IsString();
}

// Only queues the reference; success here does not mean the path exists. Build looks it up once
// the tree is complete and logs what fails then.
bool DeferObjectReference(const JsonValue& value, ObjectReferenceAssign assign, std::string& error) {
    if (!IsObjectReference(value)) {
        error = "not an object reference {\"$object\": path}";
        return false;
    }
    if (!g_references) {
        error = "an object reference is read only while a template is instantiated";
        return false;
    }
    const auto& path = value["$object"];
    std::string text(path.GetString(), path.GetStringLength());
    // "." is another spelling of the root, stored as the empty path that Build checks for.
    if (text == ".") text.clear();
    g_references->push_back(PendingReference{std::move(text), std::move(assign), Ref<GameObject>(g_holder)});
    return true;
}

Result<Ref<Object>> ResolveAssetReference(const JsonValue& value, AssetKind kind) {
    auto path = AssetReferencePath(value);
    if (!path) return Fail("not an asset reference {\"$asset\": path}");
    // Outside an instantiation the bundles are asked directly, which passes their error text on. A
    // resolver can only answer an empty Ref, so the message is made below.
    if (!g_current || !*g_current) return AssetBundle::LoadFromOpenBundles(*path, kind);
    Ref<Object> found = (*g_current)(*path, kind);
    if (!found) return Fail("asset '" + *path + "' could not be loaded");
    return found;
}

GameObject& InstantiateTemplate(const GameObjectTemplate& source, const AssetResolver& resolve, GameObject* parent) {
    // Both choices are existing objects, so the scope points at the caller's resolver or the
    // static one, never at a temporary copy.
    ResolverScope scope(resolve ? resolve : OpenBundles());
    Builder builder{source.AssetPath()};
    // The template's name is its root object's name, or its file name when the document has none.
    return builder.Build(source.Document(), parent, source.Name() + "(Clone)");
}

// Each root is built, linked and activated before the next one is created, so object references
// cannot reach from one root into another. Entries that are not objects are logged and leave no
// gap in the result.
std::vector<GameObject*> InstantiateSceneRoots(const SceneAsset& scene, const AssetResolver& resolve) {
    ResolverScope scope(resolve ? resolve : OpenBundles());
    Builder builder{scene.AssetPath()};
    std::vector<GameObject*> roots;
    for (const auto& node : scene.Roots().GetArray()) {
        if (!node.IsObject()) {
            Debug::LogError("[GameObjectTemplate] a root that is not an object in scene '" + scene.AssetPath() + "'");
            continue;
        }
        roots.push_back(&builder.Build(node, nullptr, Builder::NameOf(node)));
    }
    return roots;
}

// The first open bundle containing the file decides: if loading from it fails, the error is logged
// and later bundles are not tried. Bundles are searched when a scene is asked for, not when this
// function is called.
std::function<SceneBuilder(std::string_view name)> SceneSourceFromOpenBundles(AssetResolver resolve) {
    return [resolve = std::move(resolve)](std::string_view name) -> SceneBuilder {
        std::string file = std::string(name) + ".scene";
        for (auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
            if (!bundle || !bundle->Contains(file)) continue;
            auto scene = bundle->LoadAsset<SceneAsset>(file);
            if (!scene) {
                Debug::LogError("[GameObjectTemplate] scene '" + std::string(name) + "' not loaded: " + scene.Error());
                return {};
            }
            // The resolver is copied into the builder, so it may run after this source is gone.
            // The scene Ref is tested again because its asset may have been destroyed in the
            // meantime.
            return [scene = *scene, resolve](Scene&) {
                if (scene) InstantiateSceneRoots(*scene, resolve);
            };
        }
        return {};
    };
}

}  // namespace Engine
