/*
 * Checks how game objects, components and scenes relate: lookup by path, parenting, cloning, weak
 * refs, rect layout, scene switches and reading fields from JSON. Objects are built directly
 * through GameObject::Create, and most results are visible at once. Scene loads are the exception,
 * since they take effect in the Step that follows the request. Where a request is refused,
 * LogCapture counts the errors and the test also confirms that the old state is still in place.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "tests/engine/Recorder.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

class ObjectModel : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Recorder::Log().clear();
        ComponentRegistry::Register<Recorder>("Test.Recorder");
    }
};

TEST_F(ObjectModel, FindsByNamePathAndKind) {
    auto& ui = GameObject::Create("UI");
    auto& canvas = GameObject::Create("Canvas", &ui);
    auto& button = GameObject::Create("Button", &canvas);
    button.AddComponent<Recorder>().id = "btn";
    // A path without a leading slash may match below the root, as the plain "Button" does two
    // levels down. A leading slash ties the first name to a root object.
    EXPECT_EQ(GameObject::Find("UI/Canvas"), &canvas);
    EXPECT_EQ(GameObject::Find("/UI/Canvas/Button"), &button);
    EXPECT_EQ(GameObject::Find("Button"), &button);
    EXPECT_EQ(GameObject::Find("/Canvas"), nullptr);  // not a root
    EXPECT_EQ(ui.transform().Find("Canvas/Button"), &button.transform());
    EXPECT_EQ(GameObject::FindObjectOfType<Recorder>()->id, "btn");
    EXPECT_EQ(button.Path(), "UI/Canvas/Button");
    // Button's own flag is still true; it drops out of the searches because an ancestor is
    // inactive.
    canvas.SetActive(false);
    EXPECT_EQ(GameObject::Find("Button"), nullptr);  // finders see active objects only
    EXPECT_EQ(GameObject::FindObjectOfType<Recorder>(), nullptr);
    EXPECT_NE(GameObject::FindObjectOfType<Recorder>(true), nullptr);
}

TEST_F(ObjectModel, ReparentingKeepsWorldOrLocalValues) {
    auto& a = GameObject::Create("A");
    a.transform().SetLocalPosition({10, 0, 0});
    a.transform().SetLocalScale({2, 2, 2});
    auto& b = GameObject::Create("B");
    b.transform().SetLocalPosition({14, 2, 0});
    b.SetParent(&a, true);
    // Keeping the world pose means undoing the parent's offset and scale: x is (14 - 10) / 2 = 2,
    // y is 2 / 2 = 1, and scale 1 becomes 1 / 2 = 0.5.
    EXPECT_NEAR(b.transform().localPosition().x, 2.0f, 1e-5);
    EXPECT_NEAR(b.transform().localPosition().y, 1.0f, 1e-5);
    EXPECT_NEAR(b.transform().position().x, 14.0f, 1e-4);
    EXPECT_NEAR(b.transform().localScale().x, 0.5f, 1e-5);
    auto& c = GameObject::Create("C");
    c.transform().SetLocalPosition({1, 1, 0});
    c.SetParent(&a, false);
    EXPECT_EQ(c.transform().localPosition(), Vector3(1, 1, 0));
    // With false the local values stay and the world pose moves instead: 10 + 1 * 2 = 12.
    EXPECT_NEAR(c.transform().position().x, 12.0f, 1e-4);
    EXPECT_EQ(a.ChildCount(), 2u);
    b.transform().SetAsLastSibling();
    EXPECT_EQ(b.SiblingIndex(), 1);
    b.transform().SetAsFirstSibling();
    EXPECT_EQ(&a.Child(0), &b);
    c.SetParent(nullptr, false);
    EXPECT_EQ(a.ChildCount(), 1u);
    // a cycle is refused
    KeloTest::LogCapture capture;
    // b is a child of a at this point, so this call would make a its own ancestor. It must leave a
    // as a root and log one error.
    a.SetParent(&b);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(capture.Errors().size(), 1u);
}

TEST_F(ObjectModel, InstantiateCopiesAuthoredFieldsBeforeAwake) {
    auto& tpl = GameObject::Create("Tpl");
    tpl.SetActive(false);
    tpl.AddComponent<Recorder>().id = "tpl";
    auto& kid = GameObject::Create("Kid", &tpl);
    kid.AddComponent<Recorder>().id = "kid";
    kid.SetLayer(5);
    tpl.transform().SetLocalPosition({3, 4, 5});
    auto& parent = GameObject::Create("Parent");
    // The template is switched on before cloning, so the copy is active and wakes inside
    // Instantiate. The template's own wake-up calls are cleared from the log first.
    tpl.SetActive(true);
    Recorder::Log().clear();
    auto& copy = Instantiate(tpl, &parent);
    EXPECT_EQ(copy.Name(), "Tpl(Clone)");
    EXPECT_EQ(copy.Child(0).Name(), "Kid");
    EXPECT_EQ(copy.Child(0).layer(), 5);
    EXPECT_EQ(copy.transform().localPosition(), Vector3(3, 4, 5));
    EXPECT_EQ(copy.parent(), &parent);
    // Recorder adds an apostrophe to the id when its fields are copied. Seeing it in the Awake
    // entries proves the copy came first; otherwise they would start with the default "r". Each
    // object finishes Awake and OnEnable before its child begins.
    EXPECT_EQ(Recorder::Log(), (Strings{"tpl':Awake", "tpl':OnEnable", "kid':Awake", "kid':OnEnable"}));
}

TEST_F(ObjectModel, RefsReadNullAfterDestructionAndCompareByObject) {
    auto& go = GameObject::Create("A");
    auto& r = go.AddComponent<Recorder>();
    Ref<GameObject> a = &go, b = &go;
    Ref<Recorder> rr = &r;
    // A ref to the base type still compares equal to the ref it came from, since both lead to the
    // same object.
    Ref<Component> asComponent = rr;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(asComponent == rr);
    EXPECT_EQ(RefCast<Recorder>(asComponent).Get(), &r);
    // Destroying one component empties the refs to it, whatever their type, but leaves its game
    // object alive.
    DestroyImmediate(&r);
    EXPECT_FALSE(rr);
    EXPECT_FALSE(asComponent);
    EXPECT_TRUE(a);
    EXPECT_EQ(go.GetComponent<Recorder>(), nullptr);
    // Destroying through a also empties b, which was made separately from the same object.
    DestroyImmediate(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(b == nullptr);
}

TEST_F(ObjectModel, RectTransformReplacesTransformAndFollowsAnchors) {
    auto& canvas = GameObject::Create("Canvas");
    canvas.transform().SetLocalPosition({7, 0, 0});
    auto& crt = canvas.AddComponent<RectTransform>();
    // The object now has a different transform instance that took over the old position, so fetch
    // transform() again after adding a RectTransform.
    EXPECT_EQ(&canvas.transform(), &crt);
    EXPECT_EQ(crt.localPosition(), Vector3(7, 0, 0));
    crt.SetSizeDelta({800, 600});
    auto& panel = GameObject::Create("Panel", &canvas);
    auto& prt = panel.AddComponent<RectTransform>();
    prt.SetAnchorMin({0, 0});
    prt.SetAnchorMax({1, 1});
    prt.SetSizeDelta({-20, -20});  // stretched with a 10-pixel margin
    // Full stretch makes the size the parent's plus sizeDelta: 800 - 20 = 780 and 600 - 20 = 580.
    // The rect is measured from the pivot in the middle, so it starts at -780 / 2 = -390 and -580
    // / 2 = -290.
    EXPECT_EQ(prt.rect(), (Rect{-390, -290, 780, 580}));
    prt.SetOffsetMin({10, 20});
    EXPECT_EQ(prt.offsetMin(), Vector2(10, 20));
    // The bottom margin is now 20 and the top one still 10, so the height is 600 - 30 = 570.
    EXPECT_EQ(prt.rect().height, 570);
    prt.SetOffsetMax({-10, -10});
    EXPECT_EQ(prt.offsetMax(), Vector2(-10, -10));
    Transform& asTransform = prt;
    asTransform.SetLocalPosition({5, 6, 0});  // through the plain transform, anchors follow
    EXPECT_EQ(prt.localPosition(), Vector3(5, 6, 0));
    // Sync must not move the panel back, which it would if the anchored values had kept the
    // position from before the plain transform call.
    prt.Sync();
    EXPECT_EQ(prt.localPosition(), Vector3(5, 6, 0));
}

TEST_F(ObjectModel, SceneLoadsReplaceObjectsButKeepSurvivors) {
    int built = 0;
    // The builder holds a reference to the local counter, so this scene must not be loaded once
    // the test body has ended.
    SceneManager::RegisterScene(0, "Launcher", [&](Scene&) { ++built; GameObject::Create("LauncherRoot"); });
    SceneManager::RegisterScene(1, "Main", [](Scene&) { GameObject::Create("MainRoot"); });
    auto& keep = GameObject::Create("Keep");
    auto& keepChild = GameObject::Create("KeepChild", &keep);
    DontDestroyOnLoad(keepChild);  // marks the root
    auto& gone = GameObject::Create("Gone");
    gone.AddComponent<Recorder>().id = "gone";
    Ref<GameObject> goneRef = &gone;
    ASSERT_TRUE(SceneManager::LoadScene(0));
    EXPECT_TRUE(goneRef);  // the switch happens at the end of the frame
    Step();
    EXPECT_FALSE(goneRef);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Launcher");
    // Both names are still found because the mark was set on the root, which carries its whole
    // subtree over.
    EXPECT_NE(GameObject::Find("Keep/KeepChild"), nullptr);
    EXPECT_NE(GameObject::Find("LauncherRoot"), nullptr);
    auto op = SceneManager::LoadSceneAsync("Main");
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->IsDone());
    Step();
    EXPECT_TRUE(op->IsDone());
    EXPECT_TRUE(op->succeeded);
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_EQ(GameObject::Find("LauncherRoot"), nullptr);
    // Loading Main did not run the Launcher builder a second time.
    EXPECT_EQ(built, 1);

    KeloTest::LogCapture capture;
    // An unknown name still yields an operation. It finishes in the next frame with succeeded
    // false, so callers must check that flag and not just IsDone.
    auto missing = SceneManager::LoadSceneAsync("Nowhere");
    EXPECT_FALSE(missing->IsDone());
    Step();
    EXPECT_TRUE(missing->IsDone());
    EXPECT_FALSE(missing->succeeded);
    EXPECT_EQ(capture.Errors().size(), 1u);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Main");
}

TEST_F(ObjectModel, TransformFieldsReadFromTemplateJson) {
    auto& go = GameObject::Create("Panel");
    rapidjson::Document doc;
    doc.Parse(R"({"localPosition": [1, 2, 3], "sizeDelta": [300, 40], "pivot": [0, 1]})");
    Component* rt = ComponentRegistry::Create("Engine.RectTransform", go);
    ASSERT_NE(rt, nullptr);
    std::string error;
    ASSERT_TRUE(ComponentRegistry::ReadFields("Engine.RectTransform", *rt, doc, error)) << error;
    // The reference cast throws if the component created by name did not become the object's
    // transform.
    auto& r = dynamic_cast<RectTransform&>(go.transform());
    EXPECT_EQ(r.sizeDelta(), Vector2(300, 40));
    EXPECT_EQ(r.pivot(), Vector2(0, 1));
    doc.Parse(R"({"localScale": [1, "x", 1]})");
    // The object really holds a RectTransform, read here under the base type's name. One wrong
    // element makes the whole read fail, and the message names the field.
    EXPECT_FALSE(ComponentRegistry::ReadFields("Engine.Transform", go.transform(), doc, error));
    EXPECT_EQ(error, "field 'localScale' must hold numbers only");
}
