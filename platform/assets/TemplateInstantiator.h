#pragma once
// Object templates and scenes into live scene objects. Each object of a document,
// {"name", "active", "layer", "tag", "components": [{"type", "fields"}], "children": [...]}, becomes
// a GameObject; each component is created by its registered type name and its fields are read by
// the registry's reader. What cannot be built is logged as an error naming the type and the
// template, and the object is built without it. Awake runs only after the whole tree and every
// field is in place. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/assets/AssetKind.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Result.h"
#include "platform/engine/Scene.h"

namespace Engine {

// Turns an asset path named by a document into a loaded asset (none when it cannot). The host's
// resource manager passes its own; an empty resolver looks in the open bundles.
using AssetResolver = std::function<Ref<Object>(const std::string& path, AssetKind kind)>;

// For field readers: the asset named by `value` ({"$asset": path}), through the resolver of the
// instantiation in progress (the open bundles outside one). Fails with a text that says which path.
Result<Ref<Object>> ResolveAssetReference(const JsonValue& value, AssetKind kind = AssetKind::Any);
template <class T>
Result<Ref<T>> ResolveAssetReference(const JsonValue& value) {
    auto found = ResolveAssetReference(value, T::Kind);
    if (!found) return Failure{found.Error()};
    Ref<T> typed = RefCast<T>(*found);
    if (!typed) return Fail("asset '" + AssetReferencePath(value).value_or("") + "' is not a " + std::string(KindName(T::Kind)));
    return typed;
}

// For field readers: `value` ({"$object": "Child/Grandchild"}; "" names the root) is an object of
// the template being instantiated, by its path of names below the template's root (in a scene,
// below the root object being built). `assign` gets that object once the whole tree is built,
// before any Awake, so a reference may name an object built after the one that holds it; it
// answers why it cannot use the object (empty: it did). Fails when `value` is no such reference
// or no instantiation is in progress; a path that names no object, and every answer of `assign`,
// is logged naming the template.
using ObjectReferenceAssign = std::function<std::string(GameObject&)>;
bool DeferObjectReference(const JsonValue& value, ObjectReferenceAssign assign, std::string& error);
bool IsObjectReference(const JsonValue& value);

// A new copy of the template under `parent` (a root of the active scene without one), named
// after the template with "(Clone)" appended.
GameObject& InstantiateTemplate(const GameObjectTemplate& source, const AssetResolver& resolve = {},
                                GameObject* parent = nullptr);
// The scene's root objects as roots of the active scene, under their own names.
std::vector<GameObject*> InstantiateSceneRoots(const SceneAsset& scene, const AssetResolver& resolve = {});
// For SceneManager::SetSceneSource: a scene named "Main" is the asset "main.scene" (any folder,
// any case) of an open bundle; none when no open bundle holds one.
std::function<SceneBuilder(std::string_view name)> SceneSourceFromOpenBundles(AssetResolver resolve = {});

}  // namespace Engine
