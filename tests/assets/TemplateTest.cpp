// Object templates and scenes into live scene objects through the component registry.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/engine/WorkerPool.h"
#include "tests/assets/BundleFixtures.h"
#include "tests/support/LogCapture.h"

using namespace Engine;

namespace KeloTest {
namespace {

// Records what Awake saw, so the test knows fields were read before the object woke.
class TestImage final : public Behaviour {
public:
    // Matches the name given to Register and the "type" in the JSON below.
    std::string_view TypeName() const override { return "Test.Image"; }
    // Copies the sprite's name at this moment. Checking the sprite after the build would not show
    // whether it was set before or after waking.
    void Awake() override { spriteAtAwake = sprite ? sprite->Name() : "<none>"; ++awakes; }
    Ref<Sprite> sprite;
    std::string caption;
    std::string spriteAtAwake;
    int awakes = 0;
};

// Both fields are optional, and a missing one keeps its default. On a bad value it fills error and
// returns false, and the instantiator logs that text. The cast relies on this reader being
// registered for TestImage alone.
bool ReadImage(Component& c, const JsonValue& fields, std::string& error) {
    auto& image = static_cast<TestImage&>(c);
    if (auto it = fields.FindMember("caption"); it != fields.MemberEnd()) {
        if (!it->value.IsString()) {
            error = "caption is not a text";
            return false;
        }
        image.caption = it->value.GetString();
    }
    if (auto it = fields.FindMember("sprite"); it != fields.MemberEnd()) {
        // Whoever instantiates decides where the reference leads: to the given resolver or,
        // without one, to the open bundles.
        auto sprite = ResolveAssetReference<Sprite>(it->value);
        if (!sprite) {
            error = sprite.Error();
            return false;
        }
        image.sprite = *sprite;
    }
    return true;
}

// Holds the good and the bad side by side: a root with its own transform type, an inactive child
// with an unknown component and a caption of the wrong type, and a child whose sprite reference
// names a picture.
constexpr const char* kButton = R"({
  "name": "Button", "layer": 5, "tag": "Player",
  "components": [{"type": "Engine.RectTransform"},
                 {"type": "Test.Image", "fields": {"caption": "OK", "sprite": {"$asset": "Assets/UI/Icon.sprite"}}}],
  "children": [
    {"name": "Label", "active": false,
     "components": [{"type": "Test.Missing", "fields": {"x": 1}}, {"type": "Test.Image", "fields": {"caption": 7}}]},
    {"name": "Glow", "components": [{"type": "Test.Image", "fields": {"sprite": {"$asset": "assets/ui/atlas.png"}}}],
     "children": [{"name": "Spark"}]}
  ]})";

// Gives each test a freshly opened bundle and its loaded button template, on top of the engine
// state the base fixture sets up.
class Templates : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Registration comes after the base SetUp and before any template is built, because the
        // type name is looked up during the build.
        ComponentRegistry::Register<TestImage>("Test.Image", ReadImage);
        // The scene's list of roots contains a bare 3 on purpose, to show that one bad root does
        // not stop the others.
        auto b = AssetBundle::LoadFromMemory(MakeZip({{"assets/ui/button.prefab", kButton},
                                                      {"assets/ui/atlas.png", MakePng(2, 2)},
                                                      {"assets/ui/icon.sprite", R"({"texture": {"$asset": "assets/ui/atlas.png"}})"},
                                                      {"assets/scenes/main.scene",
                                                       R"({"name": "Main", "roots": [{"name": "Camera", "layer": 1}, 3, {"name": "Canvas"}]})"}}),
                                             "ui.pack");
        ASSERT_TRUE(b) << b.Error();
        bundle = *b;
        auto t = bundle->LoadAsset<GameObjectTemplate>("button.prefab");
        ASSERT_TRUE(t) << t.Error();
        button = *t;
    }
    void TearDown() override {
        // Workers stop before the bundles they may be reading are destroyed, and the base fixture
        // ends last, as it was set up first.
        WorkerPool::Shutdown();
        AssetBundle::UnloadAllAssetBundles(true);
        Resources::DestroyLooseAssets();
        EngineTest::TearDown();
    }

    Ref<AssetBundle> bundle;
    Ref<GameObjectTemplate> button;
};

TEST_F(Templates, BuildsTheTreeWithFieldsReadBeforeAwake) {
    LogCapture log;
    std::vector<std::string> asked;
    // Passes each request on to the bundle and notes the path and kind, so the test can check what
    // was asked and in which order.
    AssetResolver resolve = [&](const std::string& path, AssetKind kind) -> Ref<Object> {
        asked.push_back(path + " as " + std::string(KindName(kind)));
        auto found = bundle->LoadAsset(path, kind);
        return found ? *found : Ref<Object>();
    };
    GameObject& root = InstantiateTemplate(*button, resolve);

    // An instantiated template gets "(Clone)" added to its root's name; the children keep theirs.
    EXPECT_EQ(root.Name(), "Button(Clone)");
    EXPECT_EQ(root.layer(), 5);
    EXPECT_EQ(root.tag, "Player");
    EXPECT_TRUE(root.activeInHierarchy());
    // The RectTransform listed among the components takes the place of the object's transform.
    EXPECT_NE(dynamic_cast<RectTransform*>(&root.transform()), nullptr);
    EXPECT_EQ(root.parent(), nullptr);
    auto roots = SceneManager::GetActiveScene().GetRootGameObjects();
    EXPECT_NE(std::find(roots.begin(), roots.end(), &root), roots.end());

    auto* image = root.GetComponent<TestImage>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->caption, "OK");
    ASSERT_TRUE(image->sprite);
    EXPECT_TRUE(image->sprite == *bundle->LoadAsset<Sprite>("icon.sprite"));
    // The sprite document has no name, so the sprite is called after its file, icon.sprite. Seeing
    // it here proves the fields were read before Awake.
    EXPECT_EQ(image->spriteAtAwake, "icon");
    EXPECT_EQ(image->awakes, 1);

    ASSERT_EQ(root.ChildCount(), 2u);
    GameObject& label = root.Child(0);
    EXPECT_EQ(label.Name(), "Label");
    EXPECT_FALSE(label.activeSelf());
    ASSERT_NE(label.GetComponent<TestImage>(), nullptr);  // the component stays; only its fields failed
    EXPECT_EQ(label.GetComponent<TestImage>()->awakes, 0);  // inactive: not woken
    GameObject& glow = root.Child(1);
    EXPECT_EQ(glow.Name(), "Glow");
    EXPECT_TRUE(glow.activeInHierarchy());
    ASSERT_EQ(glow.ChildCount(), 1u);
    EXPECT_EQ(glow.Child(0).Name(), "Spark");
    // a texture path asked for as a sprite gives the whole-texture sprite
    ASSERT_TRUE(glow.GetComponent<TestImage>()->sprite);
    EXPECT_EQ(glow.GetComponent<TestImage>()->sprite->Rect(), glm::vec4(0, 0, 2, 2));

    // Paths arrive in lower case, parent before child. The Label's image adds no request, because
    // its reader stops at the bad caption.
    EXPECT_EQ(asked, (std::vector<std::string>{"assets/ui/icon.sprite as Sprite", "assets/ui/atlas.png as Sprite"}));
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{
                                "[GameObjectTemplate] unknown component type 'Test.Missing' in template "
                                "'assets/ui/button.prefab' (object 'Label')",
                                "[GameObjectTemplate] fields of 'Test.Image' not read (caption is not a text) in template "
                                "'assets/ui/button.prefab' (object 'Label')",
                            }));
}

TEST_F(Templates, WithoutResolverReferencesComeFromOpenBundles) {
    LogCapture log;
    GameObject& parent = GameObject::Create("Holder");
    // An empty resolver selects the open bundles, and passing a parent attaches the copy to it.
    GameObject& copy = InstantiateTemplate(*button, {}, &parent);
    EXPECT_EQ(copy.parent(), &parent);
    ASSERT_NE(copy.GetComponent<TestImage>(), nullptr);
    EXPECT_TRUE(copy.GetComponent<TestImage>()->sprite == *bundle->LoadAsset<Sprite>("icon.sprite"));
}

TEST_F(Templates, UnresolvedReferenceIsLoggedAndTheObjectStillBuilt) {
    LogCapture log;
    AssetResolver nothing = [](const std::string&, AssetKind) { return Ref<Object>(); };
    GameObject& root = InstantiateTemplate(*button, nothing);
    EXPECT_EQ(root.ChildCount(), 2u);
    ASSERT_NE(root.GetComponent<TestImage>(), nullptr);
    EXPECT_FALSE(root.GetComponent<TestImage>()->sprite);
    auto errors = log.Errors();
    // Four in tree order: the root's sprite, the unknown type and the bad caption on Label, and
    // the sprite on Glow. The root's error comes first and already uses the "(Clone)" name.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0],
              "[GameObjectTemplate] fields of 'Test.Image' not read (asset 'assets/ui/icon.sprite' could not be loaded) in "
              "template 'assets/ui/button.prefab' (object 'Button(Clone)')");
}

TEST_F(Templates, SceneRootsKeepTheirNames) {
    LogCapture log;
    auto scene = bundle->LoadAsset<SceneAsset>("main.scene");
    ASSERT_TRUE(scene) << scene.Error();
    // Of the three listed roots the number 3 is logged and skipped, which leaves two. Unlike
    // template copies, scene roots get no "(Clone)".
    auto roots = InstantiateSceneRoots(**scene);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->Name(), "Camera");
    EXPECT_EQ(roots[0]->layer(), 1);
    EXPECT_EQ(roots[1]->Name(), "Canvas");
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{"[GameObjectTemplate] a root that is not an object in scene 'assets/scenes/main.scene'"}));
}

TEST_F(Templates, SceneSourceBuildsScenesOfOpenBundlesByName) {
    LogCapture log;
    SceneManager::SetSceneSource(SceneSourceFromOpenBundles());
    // A name found in no open bundle makes LoadScene return false.
    EXPECT_FALSE(SceneManager::LoadScene("Missing"));
    ASSERT_TRUE(SceneManager::LoadScene("Main"));
    // The active scene is read only after a step of the engine has followed the accepted request.
    Step();
    Scene& active = SceneManager::GetActiveScene();
    EXPECT_EQ(active.name(), "Main");
    std::vector<std::string> names;
    for (auto* root : active.GetRootGameObjects()) names.push_back(root->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Camera", "Canvas"}));
}

}  // namespace
}  // namespace KeloTest
