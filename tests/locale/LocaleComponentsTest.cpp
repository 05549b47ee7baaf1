// The locale components on the canvas's labels and pictures, over packed content: creation,
// refresh after every language change, format arguments, picture and object swaps, and
// callbacks that destroy components while a language change runs.
#include <gtest/gtest.h>

#include "locale/LocaleComponents.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "root/App.h"
#include "tests/locale/LocaleTestSupport.h"

using namespace Kelo;
using Engine::GameObject;
using LocaleTest::LocaleContentTest;

namespace {
constexpr const char* kSprite = "Assets/Game/Res/UI/zh_CN/btn.sprite";
constexpr const char* kSpriteEn = "Assets/Game/Res/L10n/en/UI/btn.sprite";
constexpr const char* kPng = "Assets/Game/Res/UI/zh_CN/btn.png";
constexpr const char* kPngEn = "Assets/Game/Res/L10n/en/UI/btn.png";
constexpr const char* kBadge = "Assets/Game/Res/UI/Badge.prefab";
}  // namespace

class LocaleComponentsTest : public LocaleContentTest {
protected:
    template <class Label, class C>
    C& Labelled(const std::string& text) {
        auto& go = GameObject::Create("Label");
        go.AddComponent<Label>().SetText(text);
        return go.AddComponent<C>();
    }
};

TEST_F(LocaleComponentsTest, TextLabelsFollowTheLanguage) {
    L().SetLanguage(9);
    // an "@" text shows nothing until content is given
    auto& t = Labelled<Engine::Text, TextLocale>("@Title");
    ASSERT_TRUE(t.mText);
    EXPECT_EQ(t.mText->text(), "");
    EXPECT_EQ(t.mContent, "");
    t.SetText("Title");
    EXPECT_EQ(t.mText->text(), "Title (en)");
    t.SetText("");  // changes nothing
    EXPECT_EQ(t.mText->text(), "Title (en)");
    t.SetText("Title");

    // an authored text is translated at once
    auto& rich = Labelled<Engine::RichText, RichTextLocale>("Hello");
    EXPECT_EQ(rich.mText->text(), "Hello (en)");
    auto& mesh = Labelled<Engine::RichText, TextMeshLocale>("Item");
    EXPECT_EQ(mesh.mText->text(), "Item (en)");

    L().SetLanguage(1);
    EXPECT_EQ(t.mText->text(), "标题");
    EXPECT_EQ(rich.mText->text(), "你好");
    EXPECT_EQ(mesh.mText->text(), "物品");

    // _mText on a component without a label takes the object's label and refreshes from it
    auto& go = GameObject::Create("Late");
    auto& late = go.AddComponent<TextLocale>();
    EXPECT_FALSE(late.mText);
    go.AddComponent<Engine::Text>().SetText("Hello");
    ASSERT_NE(late._mText(), nullptr);
    EXPECT_EQ(late.mContent, "Hello");
    EXPECT_EQ(late.mText->text(), "你好");
}

TEST_F(LocaleComponentsTest, FormatArguments) {
    L().SetLanguage(9);
    auto& t = Labelled<Engine::Text, TextLocale>("");
    struct Case {
        std::vector<LocaleParamValue> args;
        std::string en;
        std::string zh;
    };
    const Case cases[] = {
        // typed: Alice untouched, Gold translated
        {{LocaleTextParam("Alice"), LocaleTextParam("Gold", true)}, "Alice won Gold (en) (en)", "Alice赢得金币"},
        // plain values: their texts, always translated
        {{int64_t(3), std::string("Gold")}, "3 won Gold (en) (en)", "3赢得金币"},
        {{2.5, true}, "2.5 won True (en)", "2.5赢得True"},
    };
    for (const Case& c : cases) {
        L().SetLanguage(9);
        t.SetText("{0} won {1}", c.args);
        EXPECT_EQ(t.mText->text(), c.en);
        L().SetLanguage(1);
        EXPECT_EQ(t.mText->text(), c.zh);
    }
    auto& mesh = Labelled<Engine::RichText, TextMeshLocale>("");
    mesh.SetText("{0} won {1}", {LocaleTextParam("Gold"), LocaleTextParam("Gold", true)});
    EXPECT_EQ(mesh.mText->text(), "Gold赢得金币");
}

// A translation naming more arguments than given fails that label alone, with one line; the
// language change goes on to every other component.
TEST_F(LocaleComponentsTest, ATranslationWithTooManyPlaceholdersFailsOnlyItsLabel) {
    L().SetLanguage(1);
    auto& bad = Labelled<Engine::Text, TextLocale>("");
    bad.SetText("Few {0} {1}", {std::string("a"), std::string("b")});
    EXPECT_EQ(bad.mText->text(), "Few a b");  // untranslated format, two placeholders
    auto& good = Labelled<Engine::Text, TextLocale>("Hello");
    log.Clear();
    L().SetLanguage(9);
    EXPECT_EQ(good.mText->text(), "Hello (en)");
    EXPECT_EQ(bad.mText->text(), "Few a b");
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("[TextLocale] Format failed for \"Few {0} {1}\" with \"Few {0} {1} {2}\" and 2 arguments"),
              std::string::npos)
        << errors[0];
}

TEST_F(LocaleComponentsTest, ImagesSwapByLanguage) {
    L().SetLanguage(1);
    auto& go = GameObject::Create("Picture");
    go.AddComponent<Engine::Image>();
    go.AddComponent<Engine::RawImage>();
    auto& image = go.AddComponent<ImageLocale>();
    auto& raw = go.AddComponent<RawImageLocale>();
    image.SetSprite(kSprite);
    raw.SetTexture(kPng);
    auto zhSprite = rm->Load<Engine::Sprite>(kSprite);
    auto enSprite = rm->Load<Engine::Sprite>(kSpriteEn);
    auto zhTexture = rm->Load<Engine::Texture2D>(kPng);
    auto enTexture = rm->Load<Engine::Texture2D>(kPngEn);
    ASSERT_TRUE(zhSprite && enSprite && zhTexture && enTexture);
    ASSERT_NE(zhTexture.Get(), enTexture.Get());
    EXPECT_EQ(image.GetImage()->sprite(), zhSprite);
    EXPECT_EQ(raw.mRawImage->texture(), zhTexture);

    L().SetLanguage(9);  // the English pictures
    EXPECT_EQ(image.GetImage()->sprite(), enSprite);
    EXPECT_EQ(raw.mRawImage->texture(), enTexture);

    // a language without these pictures: the image keeps its sprite, the raw image shows none
    L().SetLanguage(5);
    EXPECT_EQ(image.GetImage()->sprite(), enSprite);
    EXPECT_EQ(raw.mRawImage->texture(), nullptr);

    // a picture given as a plain texture is shown whole
    L().SetLanguage(9);
    image.SetSprite(kPng);
    ASSERT_TRUE(image.GetImage()->sprite());
    EXPECT_EQ(image.GetImage()->sprite()->Texture(), enTexture);

    // destroyed: nothing shown and no longer a listener
    const size_t listeners = L().handlerList.size();
    Engine::DestroyImmediate(&raw);
    Engine::DestroyImmediate(&image);
    EXPECT_EQ(L().handlerList.size(), listeners - 2);
    EXPECT_FALSE(go.GetComponent<Engine::Image>()->sprite());
    EXPECT_FALSE(go.GetComponent<Engine::RawImage>()->texture());
}

TEST_F(LocaleComponentsTest, ObjectSwapReplacesTheChildInPlace) {
    L().SetLanguage(9);
    auto& holder = GameObject::Create("Holder");
    auto& old = GameObject::Create("Old", &holder);
    old.transform().SetLocalPosition({3, 4, 5});
    std::vector<std::string> calls;
    // created without a path: nothing happens
    auto& swap = holder.AddComponent<GameObjectLocale>();
    EXPECT_EQ(holder.transform().childCount(), 1u);
    swap.preAction = [&] { calls.push_back("pre"); };
    swap.afterAction = [&] { calls.push_back("after:" + holder.transform().GetChild(0).gameObject().Name()); };
    swap.mPath = kBadge;

    Engine::Ref<GameObject> previous(&old);
    for (int32_t language : {1, 9}) {
        calls.clear();
        L().SetLanguage(language);
        ASSERT_TRUE(UntilReal([&] { return !calls.empty() && calls.back().starts_with("after"); })) << language;
        EXPECT_EQ(calls, (std::vector<std::string>{"pre", "after:Badge"}));
        EXPECT_FALSE(previous) << "the old child is destroyed";
        ASSERT_EQ(holder.transform().childCount(), 1u);
        GameObject& now = holder.transform().GetChild(0).gameObject();
        EXPECT_EQ(now.Name(), "Badge");
        EXPECT_EQ(now.transform().localPosition(), Engine::Vector3(3, 4, 5));
        previous = &now;
    }
}

// Every component hears a change; a callback that destroys its own or another component while
// the change runs leaves the rest refreshed and nothing called on a destroyed component.
TEST_F(LocaleComponentsTest, EveryComponentIsToldAndMayDestroyOthersOnTheWay) {
    L().SetLanguage(9);
    auto& first = Labelled<Engine::Text, TextLocale>("Hello");
    auto& victim = Labelled<Engine::Text, TextLocale>("Hello");
    auto& rich = Labelled<Engine::RichText, RichTextLocale>("Hello");
    auto& mesh = Labelled<Engine::RichText, TextMeshLocale>("Hello");
    auto& suicide = Labelled<Engine::Text, TextLocale>("Hello");
    auto& last = Labelled<Engine::Text, TextLocale>("Hello");
    auto& pic = GameObject::Create("Pic");
    pic.AddComponent<Engine::RawImage>();
    auto& raw = pic.AddComponent<RawImageLocale>();
    raw.SetTexture(kPng);

    Engine::Ref<TextLocale> victimRef(&victim), suicideRef(&suicide);
    Engine::Ref<GameObject> victimObject(&victim.gameObject());
    std::vector<std::string> told;
    first.manualAction = [&] {
        told.push_back("first");
        Engine::DestroyImmediate(victimObject.Get());
    };
    victim.manualAction = [&] { told.push_back("victim"); };
    rich.manualAction = [&] { told.push_back("rich"); };
    mesh.manualAction = [&] { told.push_back("mesh"); };
    suicide.manualAction = [&] {
        told.push_back("suicide");
        Engine::DestroyImmediate(suicideRef.Get());
    };
    last.manualAction = [&] { told.push_back("last"); };

    L().SetLanguage(1);
    EXPECT_EQ(told, (std::vector<std::string>{"first", "rich", "mesh", "suicide", "last"}));
    EXPECT_FALSE(victimRef);
    EXPECT_FALSE(suicideRef);
    EXPECT_EQ(first.mText->text(), "你好");
    EXPECT_EQ(rich.mText->text(), "你好");
    EXPECT_EQ(mesh.mText->text(), "你好");
    EXPECT_EQ(last.mText->text(), "你好");
    EXPECT_EQ(raw.mRawImage->texture(), rm->Load<Engine::Texture2D>(kPng));
    // the suicide's label was not written after it died; the others stay registered
    told.clear();
    L().SetLanguage(9);
    EXPECT_EQ(told, (std::vector<std::string>{"first", "rich", "mesh", "last"}));
    EXPECT_EQ(raw.mRawImage->texture(), rm->Load<Engine::Texture2D>(kPngEn));
}

TEST_F(LocaleComponentsTest, ResourceManagerAsksTheLocaleForItsLanguage) {
    App::RegisterBuiltInManagers();
    ASSERT_TRUE(ResourceManager::CurrentLanguage);
    ASSERT_TRUE(ResourceManager::GetPrefabPath);
    L().SetLanguage(1);
    EXPECT_EQ(ResourceManager::CurrentLanguage(), 1);
    L().SetLanguage(9);
    EXPECT_EQ(ResourceManager::CurrentLanguage(), 9);
    EXPECT_EQ(ResourceManager::GetPrefabPath("Assets/Game/UI/zh_CN/A.prefab"), "Assets/Game/UI/zh_CN/A.prefab");
    // a localised template load goes through the hook and still finds the template
    Engine::Ref<Engine::Object> loaded;
    bool done = false;
    rm->LoadAsync(kBadge, AssetCallback([&](Engine::Ref<Engine::Object> o) { loaded = o; done = true; }), false);
    ASSERT_TRUE(UntilReal([&] { return done; }));
    EXPECT_TRUE(Engine::RefCast<Engine::GameObjectTemplate>(loaded));
}
