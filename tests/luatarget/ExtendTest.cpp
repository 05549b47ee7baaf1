// The number-based setters as scripts call them on scene objects and components, and
// Utilities.IsNull and NormalizeResPath.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <glm/gtc/quaternion.hpp>

#include "lua/ExtendComponent.h"
#include "lua/ExtendGameObject.h"
#include "lua/LuaTarget.h"
#include "lua/ScriptUtilities.h"
#include "resources/Utilities.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "tests/luatarget/TargetFixture.h"

namespace KeloTest {
namespace {

using Engine::GameObject;
using Engine::RectTransform;
using Engine::Vector2;
using Engine::Vector3;

// Runs script calls against real scene objects and then inspects the host objects for the result.
// A table of setter cases is expanded into Lua chunks, so each setter is called on the object and
// on its component, with plain numbers and with a vector table. The remaining tests cover the
// error for a missing RectTransform, reordering and reparenting, and the utility functions.
// Scripts find objects by name, so a test must not leave an older object of the same name in the
// scene.
void ExpectNear(const Vector3& got, const Vector3& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "component " << i;
}
void ExpectNear(const Vector2& got, const Vector2& want) {
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "component " << i;
}
// A quaternion and its negation describe the same rotation, so the absolute dot product is
// compared with 1 and not the components. The wanted value comes from glm's Euler constructor,
// which takes radians; a case turning about several axes, such as (10, 20, 30), therefore also
// fixes the order in which the axes are applied.
void ExpectSameRotation(const Engine::Quaternion& got, const Vector3& degrees) {
    Engine::Quaternion want(glm::radians(degrees));
    EXPECT_NEAR(std::abs(glm::dot(got, want)), 1.0f, 1e-5f);
}

// Both argument texts are Lua source pasted between the call's parentheses. They must describe the
// same value, because one check serves both forms.
struct SetterCase {
    const char* member;
    const char* numbers;  // the arguments of the number form
    const char* vector;   // the argument of the vector form
    std::function<void(GameObject& box)> check;
};

// A quiet target: its script loads, so components of the object can be reached from Lua.
void AddScripted(GameObject& go) {
    // The component is added while the object is inactive, so its script name is in place before
    // the object wakes and loads it. The earlier active state is restored afterwards, so an
    // inactive object stays inactive.
    bool active = go.activeSelf();
    go.SetActive(false);
    go.AddComponent<Kelo::LuaTarget>().luaFilename = "Recorder";
    go.SetActive(active);
}

// The cast is to a reference, so it throws std::bad_cast when the object has a plain transform;
// the box must have been given a RectTransform first.
RectTransform& Rect(GameObject& go) { return dynamic_cast<RectTransform&>(go.transform()); }

// The components within most rows differ, so swapped axes fail the check. A new row needs a check
// that holds for a box parented to the canvas, not for one at the scene root.
const SetterCase kSetters[] = {
    {"SetLocalPosition", "1, 2, 3", "{x = 1, y = 2, z = 3}",
     [](GameObject& b) { ExpectNear(b.transform().localPosition(), {1, 2, 3}); }},
    {"SetPosition", "11, 2, 3", "{x = 11, y = 2, z = 3}",
     [](GameObject& b) {  // the parent sits at (10, 0, 0)
         ExpectNear(b.transform().position(), {11, 2, 3});
         // World x 11 less the parent's 10 leaves local x 1. A setter that wrote the local
         // position by mistake would put the box at world x 21.
         ExpectNear(b.transform().localPosition(), {1, 2, 3});
     }},
    {"SetLocalScale", "2, 3, 4", "{x = 2, y = 3, z = 4}", [](GameObject& b) { ExpectNear(b.transform().localScale(), {2, 3, 4}); }},
    {"SetLocalEulerAngles", "0, 90, 0", "{x = 0, y = 90, z = 0}",
     [](GameObject& b) { ExpectSameRotation(b.transform().localRotation(), {0, 90, 0}); }},
    {"SetEulerAngles", "0, 0, 45", "{x = 0, y = 0, z = 45}",
     [](GameObject& b) { ExpectSameRotation(b.transform().rotation(), {0, 0, 45}); }},
    {"SetRotation", "10, 20, 30", "{x = 10, y = 20, z = 30}",
     [](GameObject& b) { ExpectSameRotation(b.transform().rotation(), {10, 20, 30}); }},
    {"SetLocalRotation", "30, 0, 0", "{x = 30, y = 0, z = 0}",
     [](GameObject& b) { ExpectSameRotation(b.transform().localRotation(), {30, 0, 0}); }},
    {"SetAnchoredPosition", "5, 6", "{x = 5, y = 6}", [](GameObject& b) { ExpectNear(Rect(b).anchoredPosition(), {5, 6}); }},
    {"SetAnchoredPosition3D", "5, 6, 7", "{x = 5, y = 6, z = 7}",
     [](GameObject& b) {
         // The three numbers end up in two places: x and y in the anchored position, z in the
         // local position.
         ExpectNear(Rect(b).anchoredPosition(), {5, 6});
         EXPECT_NEAR(b.transform().localPosition().z, 7, 1e-5f);
     }},
    {"SetSizeDelta", "30, 40", "{x = 30, y = 40}", [](GameObject& b) { ExpectNear(Rect(b).sizeDelta(), {30, 40}); }},
    {"SetAnchorMin", "0, 0.25", "{x = 0, y = 0.25}", [](GameObject& b) { ExpectNear(Rect(b).anchorMin(), {0, 0.25f}); }},
    {"SetAnchorMax", "1, 0.75", "{x = 1, y = 0.75}", [](GameObject& b) { ExpectNear(Rect(b).anchorMax(), {1, 0.75f}); }},
    {"SetPivot", "0, 1", "{x = 0, y = 1}", [](GameObject& b) { ExpectNear(Rect(b).pivot(), {0, 1}); }},
    {"SetOffsetMin", "-10, -20", "{x = -10, y = -20}", [](GameObject& b) { ExpectNear(Rect(b).offsetMin(), {-10, -20}); }},
    {"SetOffsetMax", "15, 25", "{x = 15, y = 25}", [](GameObject& b) { ExpectNear(Rect(b).offsetMax(), {15, 25}); }},
};

using Extensions = TargetTest;

TEST_F(Extensions, SettersWorkOnObjectsAndComponentsInBothForms) {
    auto& canvas = GameObject::Create("Canvas");
    // The parent is moved off the origin so that world and local positions differ; at the origin
    // SetPosition and SetLocalPosition could not be told apart.
    canvas.transform().SetLocalPosition({10, 0, 0});
    for (const auto& c : kSetters) {
        // These strings are the names of the local variables in the chunk below: the object
        // itself, or its LuaTarget component.
        for (const char* target : {"go", "c"}) {
            for (bool numbers : {true, false}) {
                SCOPED_TRACE(std::string(target) + ":" + c.member + "(" + (numbers ? c.numbers : c.vector) + ")");
                auto& box = GameObject::Create("Box", &canvas);
                box.AddComponent<RectTransform>();
                AddScripted(box);
                // For SetPivot this gives go:SetPivot(0, 1) in one pass and c:SetPivot({x = 0, y =
                // 1}) in another.
                std::string chunk = "local go = Engine.GameObject.Find('Box') local c = go:GetComponent('LuaTarget') " +
                                    std::string(target) + ":" + c.member + "(" + (numbers ? c.numbers : c.vector) + ")";
                // An empty text means the chunk ran without an error, so a setter missing from the
                // binding is reported here, before the check looks at the box.
                EXPECT_EQ(LuaFailure(chunk), "");
                c.check(box);
                // Removed at once, so that Find('Box') in the next pass cannot return this box
                // with its values already set.
                Engine::DestroyImmediate(&box);
            }
        }
    }
}

TEST_F(Extensions, LayoutSettersNeedARectTransform) {
    auto& plain = GameObject::Create("Plain");
    AddScripted(plain);
    for (const char* call : {"go:SetPivot(0, 0)", "c:SetSizeDelta({x = 1, y = 2})", "go:SetAnchoredPosition3D(1, 2, 3)"}) {
        SCOPED_TRACE(call);
        std::string error = LuaFailure("local go = Engine.GameObject.Find('Plain') local c = go:GetComponent('LuaTarget') " +
                                       std::string(call));
        // The message has to name the object as well as the missing component, since a script
        // author sees just this text.
        EXPECT_NE(error.find("has no RectTransform"), std::string::npos) << error;
        EXPECT_NE(error.find("'Plain'"), std::string::npos) << error;
    }
    // Called from C++ the same rule surfaces as an exception, where a script gets a Lua error.
    EXPECT_THROW(Kelo::ExtendGameObject::SetOffsetMax(plain, 1, 1), std::invalid_argument);
    // The failed SetAnchoredPosition3D(1, 2, 3) left z alone too: the call is refused before any
    // part of it is applied.
    ExpectNear(plain.transform().localPosition(), {0, 0, 0});
}

TEST_F(Extensions, HierarchyAndActivation) {
    auto& p = GameObject::Create("P");
    p.transform().SetLocalPosition({10, 0, 0});
    auto& q = GameObject::Create("Q");
    q.transform().SetLocalPosition({5, 5, 0});
    for (const char* n : {"A", "B", "C"}) AddScripted(GameObject::Create(n, &p));
    // The reference follows the object and not the index, so it still means A after the reordering
    // and reparenting below.
    GameObject& a = p.Child(0);
    a.transform().SetLocalPosition({1, 0, 0});

    EXPECT_EQ(Lua("local a = Engine.GameObject.Find('P/A') return a:GetSiblingIndex(), a:GetComponent('LuaTarget'):GetSiblingIndex()"),
              "0|0");
    // Moving A to index 2 shifts the others down: A, B, C becomes B, C, A.
    Lua("Engine.GameObject.Find('P/A'):SetSiblingIndex(2)");
    EXPECT_EQ(p.Child(2).Name(), "A");
    // B goes from index 0 to 1, giving C, B, A. The component forwards the call to its object.
    Lua("Engine.GameObject.Find('P/B'):GetComponent('LuaTarget'):SetSiblingIndex(1)");
    EXPECT_EQ(p.Child(1).Name(), "B");
    EXPECT_EQ(Lua("return Engine.GameObject.Find('P/B'):GetComponent('LuaTarget'):GetSiblingIndex()"), "1");

    // The parent is passed as a transform, and the child keeps its world position: (11, 0, 0) less
    // Q's (5, 5, 0) gives the local (6, -5, 0).
    Lua("Engine.GameObject.Find('P/A'):SetParent(Engine.GameObject.Find('Q').transform)");
    EXPECT_EQ(a.parent(), &q);
    ExpectNear(a.transform().position(), {11, 0, 0});
    ExpectNear(a.transform().localPosition(), {6, -5, 0});
    // Nil detaches the object to the root, again without moving it in the world.
    Lua("Engine.GameObject.Find('Q/A'):GetComponent('LuaTarget'):SetParent(nil)");
    EXPECT_EQ(a.parent(), nullptr);
    ExpectNear(a.transform().position(), {11, 0, 0});

    Lua("Engine.GameObject.Find('P/C'):GetComponent('LuaTarget'):SetActive(false)");
    // FindChild still finds the child after it was switched off.
    EXPECT_FALSE(p.FindChild("C")->activeSelf());
}

TEST_F(Extensions, ScratchVectorsHandOutCopies) {
    Vector3 first = Kelo::ExtendComponent::GetVector3(1, 2, 3);
    Vector3 second = Kelo::ExtendComponent::GetVector3(4, 5, 6);
    ExpectNear(first, {1, 2, 3});
    ExpectNear(second, {4, 5, 6});
    Vector2 v = Kelo::ExtendGameObject::GetVector2(7, 8);
    // The earlier result is held by value, so this later call with zeros leaves it at (7, 8).
    Kelo::ExtendGameObject::GetVector2(0, 0);
    ExpectNear(v, {7, 8});
}

TEST_F(Extensions, UtilitiesIsNullSeesDestroyedObjects) {
    GameObject::Create("Doomed");
    // Doomed is a Lua global so that the next chunk can test the very same handle after the object
    // is gone; a local would end with this chunk.
    EXPECT_EQ(Lua("Doomed = Engine.GameObject.Find('Doomed') "
                  "return Kelo.Utilities.IsNull(nil), Kelo.Utilities.IsNull(Doomed), Kelo.Utilities.IsNull(Doomed.transform)"),
              "true|false|false");
    Engine::DestroyImmediate(GameObject::Find("Doomed"));
    // The Lua variable still holds a value and is not nil. IsNull has to ask whether the host
    // object behind it is alive, which a plain comparison with nil in a script would not tell.
    EXPECT_EQ(Lua("return Kelo.Utilities.IsNull(Doomed)"), "true");
    EXPECT_TRUE(Kelo::ScriptUtilities::IsNull(nullptr));
}

TEST_F(Extensions, UtilitiesNormalizeResPathIsTheHostsOwn) {
    for (const char* path : {"UI/Main.png", "Assets/Game/UI/Main.png", "vesk/Font.ttf"}) {
        SCOPED_TRACE(path);
        // The expected text is what the host function answers, so this checks that both sides
        // agree and does not fix the path rules themselves.
        EXPECT_EQ(Lua(std::string("return Kelo.Utilities.NormalizeResPath('") + path + "')"),
                  Kelo::Utilities::NormalizeResPath(path));
    }
}

}  // namespace
}  // namespace KeloTest
