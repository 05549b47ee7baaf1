// The engine kinds scripts use, under the namespace "Engine": objects, scene objects, components,
// transforms, time, application facts, scenes, preferences, random numbers and the log.
#include "lua/bindings/LuaMath.h"

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "lua/bindings/ComponentLookup.h"
#include "lua/bindings/HostBindings.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/assets/TextAsset.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/binding/LuaClass.h"

namespace Kelo::detail {

using namespace Engine;
using Engine::Lua::LuaClass;
using Engine::Lua::LuaEnum;
using Engine::Lua::LuaTable;

namespace {

// A scene as scripts see it: a snapshot of its name and build index that finds the live scene
// again when asked for its objects, so a script never holds a scene that was unloaded.
struct SceneInfo {
    // Name and build index together identify the scene, and Live compares both. No pointer is
    // kept, so a snapshot may outlive the scene it describes.
    std::string name;
    int buildIndex = -1;

    // Searches the loaded scenes on each call. The result is null once the scene is unloaded, and
    // a scene loaded later with the same name and index is found again.
    Scene* Live() const {
        for (Scene* s : SceneManager::LoadedScenes())
            if (s && s->name() == name && s->buildIndex() == buildIndex) return s;
        return nullptr;
    }
};

SceneInfo InfoOf(const Scene& s) { return SceneInfo{s.name(), s.buildIndex()}; }

// Scripts' random numbers; InitState makes a sequence repeatable.
struct RandomNumbers {};
// One generator serves all the random functions, so each draw moves the shared sequence on. It
// starts from a random seed at first use; InitState replaces that seed.
std::mt19937_64& Generator() {
    static std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

// Scripts name a parent by its transform, while the Instantiate functions take an object. No
// transform means no parent.
GameObject* ParentObject(Transform* parent) { return parent ? &parent->gameObject() : nullptr; }

// An entry of Types is a list whose first element, at Lua index 1, is the name:
// {"Engine.Transform"} gives "Engine.Transform". A table without a text there throws.
std::string TypeNameOf(const LuaTable& type) {
    std::string name;
    if (!type.TryGet<std::string>(1, name))
        throw std::invalid_argument("a type is a name or an entry of Types ({\"Engine.Transform\"})");
    return name;
}

// Adds the same component searches to GameObject and to Component, so a script can ask either one.
// A component passes the question on to the object it sits on.
template <class Owner>
void BindComponentQueries(LuaClass<Owner>& cls) {
    // The bound functions below capture this helper by value because they are called long after
    // this function has returned.
    auto go = [](const Owner& o) -> const GameObject& {
        if constexpr (std::is_same_v<Owner, GameObject>) return o;
        else return o.gameObject();
    };
    // The type may be a text or an entry of Types; both overloads end in the same search by name.
    // When nothing matches, FindComponent returns null, so a script must expect an empty result.
    cls.Method("GetComponent", [go](const Owner& o, std::string type) { return FindComponent(go(o), type); })
        .Method("GetComponent", [go](const Owner& o, LuaTable type) { return FindComponent(go(o), TypeNameOf(type)); })
        .Method("GetComponents", [go](const Owner& o, std::string type) { return FindComponents(go(o), type); })
        .Method("GetComponentInChildren",
                [go](const Owner& o, std::string type, std::optional<bool> includeInactive) {
                    // Inactive objects are left out unless the script asks for them. With false,
                    // an inactive starting object gives no result at all, even if it carries the
                    // component itself.
                    return FindComponentInChildren(go(o), type, includeInactive.value_or(false));
                });
}

// Binds the object kinds with each base ahead of the classes that name it: Object, then GameObject
// and Component, then Behaviour. Transform follows in BindTransforms and builds on Component.
void BindObjects(lua_State* L) {
    LuaClass<Object>(L, "Engine.Object")
        .Property("name", [](const Object& o) { return o.Name(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
        .Method("GetInstanceID", [](const Object& o) { return static_cast<int64_t>(o.GetInstanceID()); })
        .Static("IsNull", [](Object* o) { return o == nullptr; })
        .Static("Destroy", [](Object* o) {
            // Destroying nothing is allowed and has no effect, so a script need not test the
            // object first.
            if (o) Engine::Destroy(o);
        })
        .Static("DestroyImmediate", [](Object* o) {
            if (o) Engine::DestroyImmediate(o);
        })
        .Static("Instantiate",
                [](const GameObject& original, Transform* parent, std::optional<bool> worldPositionStays) {
                    // Copying a live object passes false for worldPositionStays when the argument
                    // is left out, whereas SetParent below passes true. A script that needs one
                    // behaviour in both places has to give the value itself.
                    return Ref<GameObject>(
                        &Engine::Instantiate(original, ParentObject(parent), worldPositionStays.value_or(false)));
                })
        .Static("Instantiate",
                [](const GameObjectTemplate& source, Transform* parent) {
                    // The second overload takes a loaded template instead of a live object. It has
                    // no worldPositionStays argument.
                    return Ref<GameObject>(&InstantiateTemplate(source, {}, ParentObject(parent)));
                })
        .Static("DontDestroyOnLoad", [](GameObject& go) { Engine::DontDestroyOnLoad(go); });

    // The class gets a variable of its own because BindComponentQueries adds further methods to it
    // after this chain.
    LuaClass<GameObject> go(L, "Engine.GameObject");
    go.Base<Object>()
        .Constructor([](std::optional<std::string> name) {
            return Ref<GameObject>(&GameObject::Create(name.value_or("New Game Object")));
        })
        .Static("Find", [](std::string nameOrPath) { return GameObject::Find(nameOrPath); })
        .Property("gameObject", [](GameObject& g) { return &g; })
        .Property("transform", [](const GameObject& g) { return &g.transform(); })
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Method("SetActive", &GameObject::SetActive)
        .Property("layer", &GameObject::layer, &GameObject::SetLayer)
        .Field("tag", &GameObject::tag)
        .Method("AddComponent", [](GameObject& g, std::string type) {
            Component* c = g.AddComponentByName(type);
            // A null result becomes an error that names the type, so a misspelt name shows up at
            // the call and not later as an empty component.
            if (!c) throw std::invalid_argument("no component type is registered as '" + type + "'");
            return c;
        });
    BindComponentQueries(go);

    LuaClass<Component> component(L, "Engine.Component");
    // A component has no name of its own for scripts: reading or setting name goes to its game
    // object, so renaming through one component is seen by all the components of that object.
    component.Base<Object>()
        .Property("gameObject", [](const Component& c) { return &c.gameObject(); })
        .Property("transform", [](const Component& c) { return &c.transform(); })
        .Property("name", [](const Component& c) { return c.gameObject().Name(); },
                  [](Component& c, std::string n) { c.gameObject().SetName(std::move(n)); });
    BindComponentQueries(component);

    LuaClass<Behaviour>(L, "Engine.Behaviour")
        .Base<Component>()
        .Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);

    // Both text and bytes hand out copies of the asset's content, so a read costs time and memory
    // in proportion to its size. A script that needs the content repeatedly should keep the
    // result.
    LuaClass<TextAsset>(L, "Engine.TextAsset")
        .Base<Object>()
        .Property("text", [](const TextAsset& t) { return std::string(t.Text()); })
        .Property("bytes", [](const TextAsset& t) { return std::vector<std::byte>(t.Bytes().begin(), t.Bytes().end()); });
    // No members are added here; the class lets scripts hold a template and pass it to
    // Instantiate.
    LuaClass<GameObjectTemplate>(L, "Engine.GameObjectTemplate").Base<Object>();
}

void BindTransforms(lua_State* L) {
    // Properties given one function can only be read, such as lossyScale; those with two can also
    // be set. Assigning parent does the same as SetParent without its last argument, since both
    // pass true.
    LuaClass<Transform>(L, "Engine.Transform")
        .Base<Component>()
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("parent", [](const Transform& t) { return t.parent(); },
                  [](Transform& t, Transform* parent) { t.SetParent(parent, true); })
        .Method("SetParent", [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
            t.SetParent(parent, worldPositionStays.value_or(true));
        })
        .Property("childCount", [](const Transform& t) { return static_cast<int64_t>(t.childCount()); })
        .Method("GetChild", [](const Transform& t, int64_t index) {
            // Indexes start at 0, so with childCount 3 the valid ones are 0 to 2. The negative
            // test must come before the cast, which would turn -1 into a huge unsigned number.
            if (index < 0 || static_cast<size_t>(index) >= t.childCount())
                throw std::out_of_range("child index " + std::to_string(index) + " is out of range (childCount " +
                                        std::to_string(t.childCount()) + ")");
            return &t.GetChild(static_cast<size_t>(index));
        })
        .Method("Find", [](const Transform& t, std::string path) { return t.Find(path); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("GetSiblingIndex", [](const Transform& t) { return t.gameObject().SiblingIndex(); })
        .Method("SetSiblingIndex", [](Transform& t, int index) { t.gameObject().SetSiblingIndex(index); })
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling);

    // The constructor takes x, y, width and height in that order. Those four can be written, while
    // min, max, size and center are read only.
    LuaClass<Rect>(L, "Engine.Rect")
        .Constructor([](float x, float y, float width, float height) { return std::make_shared<Rect>(Rect{x, y, width, height}); })
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Property("min", &Rect::min)
        .Property("max", &Rect::max)
        .Property("size", &Rect::size)
        .Property("center", &Rect::center);

    // Adds the layout properties to what Transform already offers. All of them can be set except
    // rect.
    LuaClass<RectTransform>(L, "Engine.RectTransform")
        .Base<Transform>()
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
        .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax)
        .Property("rect", &RectTransform::rect);
}

void BindServices(lua_State* L) {
    // Everything here belongs to the class and not to an object. timeScale is the only value a
    // script can change.
    LuaClass<Time>(L, "Engine.Time")
        .StaticProperty("time", &Time::time)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime)
        .StaticProperty("realtimeSinceStartup", &Time::RealtimeSinceStartup)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("timeScale", &Time::timeScale, [](double scale) {
            // Zero is accepted; a negative scale is refused before it reaches the engine, and the
            // old scale stays in force.
            if (scale < 0) throw std::invalid_argument("timeScale must not be negative");
            Time::SetTimeScale(scale);
        });

    LuaEnum<RuntimePlatform>(L, "Engine.RuntimePlatform")
        .Value("LinuxPlayer", RuntimePlatform::LinuxPlayer)
        .Value("WindowsPlayer", RuntimePlatform::WindowsPlayer)
        .Value("OSXEditor", RuntimePlatform::OSXEditor)
        .Value("OSXPlayer", RuntimePlatform::OSXPlayer)
        .Value("IPhonePlayer", RuntimePlatform::IPhonePlayer)
        .Value("Android", RuntimePlatform::Android);

    // platform and platformName describe the same value, once as the engine's constant and once as
    // text. Quit without an argument uses exit code 0.
    LuaClass<Application>(L, "Engine.Application")
        .StaticProperty("platform", &Application::platform)
        .StaticProperty("platformName", [] { return Application::PlatformName(Application::platform()); })
        .StaticProperty("isMobilePlatform", &Application::isMobilePlatform)
        .StaticProperty("isFocused", &Application::isFocused)
        .StaticProperty("version", &Application::version)
        .StaticProperty("dataPath", &Application::dataPath)
        .StaticProperty("persistentDataPath", &Application::persistentDataPath)
        .StaticProperty("streamingAssetsPath", &Application::streamingAssetsPath)
        .StaticProperty("systemLanguage", &Application::systemLanguage)
        .Static("OpenURL", [](std::string url) { Application::OpenURL(url); })
        .Static("Quit", [](std::optional<int> exitCode) { Application::Quit(exitCode.value_or(0)); });

    // Scripts get the snapshot SceneInfo under the name Scene. name and buildIndex are still
    // readable after unloading, while isLoaded searches the loaded scenes anew at each read.
    LuaClass<SceneInfo>(L, "Engine.Scene")
        .Property("name", [](const SceneInfo& s) { return s.name; })
        .Property("buildIndex", [](const SceneInfo& s) { return s.buildIndex; })
        .Property("isLoaded", [](const SceneInfo& s) { return s.Live() != nullptr; })
        .Method("GetRootGameObjects", [](const SceneInfo& s) {
            // The scene is looked up at the time of the call, and an unloaded one gives an empty
            // list instead of an error.
            Scene* live = s.Live();
            return live ? live->GetRootGameObjects() : std::vector<GameObject*>{};
        });
    // LoadScene takes a build index or a name. GetActiveScene returns a snapshot, which goes on
    // describing the scene that was active at the call even after another has taken over.
    LuaClass<SceneManager>(L, "Engine.SceneManager")
        .Static("LoadScene", [](int buildIndex) { return SceneManager::LoadScene(buildIndex); })
        .Static("LoadScene", [](std::string name) { return SceneManager::LoadScene(name); })
        .Static("GetActiveScene", [] { return InfoOf(SceneManager::GetActiveScene()); })
        .StaticProperty("sceneCountInBuildSettings", &SceneManager::sceneCountInBuildSettings);

    // When a script leaves out the default, the getters pass on an empty text, 0 or 0.0.
    LuaClass<Preferences>(L, "Engine.Preferences")
        .Static("GetString",
                [](std::string key, std::optional<std::string> def) { return Preferences::GetString(key, def.value_or("")); })
        .Static("SetString", [](std::string key, std::string value) { Preferences::SetString(key, value); })
        .Static("GetInt", [](std::string key, std::optional<int> def) { return Preferences::GetInt(key, def.value_or(0)); })
        .Static("SetInt", [](std::string key, int value) { Preferences::SetInt(key, value); })
        .Static("GetFloat",
                [](std::string key, std::optional<double> def) { return Preferences::GetFloat(key, def.value_or(0.0)); })
        .Static("SetFloat", [](std::string key, double value) { Preferences::SetFloat(key, value); })
        .Static("HasKey", [](std::string key) { return Preferences::HasKey(key); })
        .Static("DeleteKey", [](std::string key) { Preferences::DeleteKey(key); })
        .Static("DeleteAll", [] { Preferences::DeleteAll(); })
        .Static("Save", [] { return Preferences::Save(); });

    LuaClass<RandomNumbers>(L, "Engine.Random")
        // Integers: min inclusive, max exclusive (min when the range is empty).
        .Static("Range", [](int64_t min, int64_t max) {
            // An empty or reversed range returns min, so Range(5, 5) is 5. The test also protects
            // the next line: the distribution includes both of its ends and needs min <= max - 1.
            // Range(1, 4) therefore draws from 1 to 3.
            if (max <= min) return min;
            return std::uniform_int_distribution<int64_t>(min, max - 1)(Generator());
        })
        // Numbers: both ends inclusive.
        .Static("Range", [](double min, double max) {
            // Reversed ends are swapped here, unlike in the integer overload. Range(2, -1) becomes
            // -1 to 2, and a draw of 0.5 gives -1 + 3 * 0.5 = 0.5.
            if (max < min) std::swap(min, max);
            return min + (max - min) * std::uniform_real_distribution<double>(0.0, 1.0)(Generator());
        })
        .StaticProperty("value", [] { return std::uniform_real_distribution<double>(0.0, 1.0)(Generator()); })
        .Static("InitState", [](int64_t seed) { Generator().seed(static_cast<uint64_t>(seed)); });

    LuaClass<Debug>(L, "Engine.Debug")
        .Static("Log", [](std::string message) { Debug::Log(message); })
        .Static("LogWarning", [](std::string message) { Debug::LogWarning(message); })
        // A script's error line carries the script's traceback, as a raised error does: an error
        // report without the place it came from is of little use.
        .Static("LogError", [L](std::string message) {
            // Pushes the traceback as a text onto the Lua stack. Level 1 leaves out level 0, the
            // function running at the moment.
            luaL_traceback(L, L, nullptr, 1);
            size_t n = 0;
            const char* trace = lua_tolstring(L, -1, &n);
            // The text is copied before the pop, because Lua may free the string once it has left
            // the stack. The pop restores the stack to its earlier height.
            std::string text = trace ? std::string(trace, n) : std::string();
            lua_pop(L, 1);
            Debug::Write(LogType::Error, message, text);
        });
}

}  // namespace

void BindEngine(lua_State* L) {
    // The kinds come first so that a script's search for "Transform" also finds a RectTransform.
    // Binding a further Lua state repeats this call without effect, since the registration runs
    // once per process.
    RegisterComponentKinds();
    // Objects go before transforms because Engine.Transform names Component as its base, and
    // Component is bound in BindObjects.
    BindObjects(L);
    BindTransforms(L);
    BindServices(L);
}

}  // namespace Kelo::detail
