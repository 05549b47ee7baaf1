// What closing a bundle keeps, and which loose assets UnloadUnusedAssets takes.
#include <gtest/gtest.h>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/Material.h"
#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture2D.h"
#include "tests/assets/BundleFixtures.h"

using namespace Engine;

namespace KeloTest {
namespace {

// The sprite and the material both name atlas.png, so loading either one brings the texture in as
// well. The asset counts in the tests below depend on this sharing.
Entries UiEntries() {
    return {
        {"assets/ui/atlas.png", MakePng(2, 2)},
        {"assets/ui/icon.sprite", R"({"texture": {"$asset": "assets/ui/atlas.png"}})"},
        {"assets/ui/fill.mat", R"({"shader": "UI/Fill", "textures": {"_MainTex": {"$asset": "assets/ui/atlas.png"}}})"},
        {"assets/ui/readme.txt", "hello"},
    };
}

TEST_F(BundleTest, UnloadTrueDestroysLoadedAssetsUnloadFalseKeepsThem) {
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "Unload(true)" : "Unload(false)");
        auto bundle = AssetBundle::LoadFromMemory(MakeZip(UiEntries()), "ui.pack");
        ASSERT_TRUE(bundle) << bundle.Error();
        auto text = (*bundle)->LoadAsset<TextAsset>("readme.txt");
        auto sprite = (*bundle)->LoadAsset<Sprite>("icon.sprite");
        ASSERT_TRUE(text && sprite);
        (*bundle)->Unload(destroy);
        // `bundle` is a load result wrapped around a reference. The result stays good after the
        // unload, so the check looks through it with `*bundle`; the same goes for `*text` and
        // `*sprite` below.
        EXPECT_FALSE(*bundle);
        EXPECT_EQ(bool(*text), !destroy);
        EXPECT_EQ(bool(*sprite), !destroy);
        if (!destroy) {
            EXPECT_EQ((*text)->Text(), "hello");
            EXPECT_EQ((*sprite)->Texture()->Width(), 2);
            EXPECT_EQ(Resources::LooseAssetCount(), 3u);  // text, sprite and the texture it pulled in
        } else {
            // The texture was never asked for by name, yet it must go too: a leftover dependency
            // would make this count 1.
            EXPECT_EQ(Resources::LooseAssetCount(), 0u);
        }
        // Reopening loads fresh objects.
        auto again = AssetBundle::LoadFromMemory(MakeZip(UiEntries()), "ui.pack");
        ASSERT_TRUE(again) << again.Error();
        auto reloaded = (*again)->LoadAsset<TextAsset>("readme.txt");
        ASSERT_TRUE(reloaded);
        // The old reference is still held here, so in the Unload(false) pass two live copies of
        // readme.txt exist side by side and must be different objects.
        EXPECT_FALSE(*reloaded == *text);
        (*again)->Unload(true);
        // The Unload(false) pass ends with three loose assets. Clearing them keeps them out of the
        // exact counts of whatever runs next.
        Resources::DestroyLooseAssets();
    }
}

TEST_F(BundleTest, UnloadUnusedAssetsTakesOnlyLooseAssetsNothingPoints) {
    auto bundle = AssetBundle::LoadFromMemory(MakeZip(UiEntries()), "ui.pack");
    ASSERT_TRUE(bundle);
    Ref<Sprite> sprite = *(*bundle)->LoadAsset<Sprite>("icon.sprite");
    Ref<Material> material = *(*bundle)->LoadAsset<Material>("fill.mat");
    Ref<Texture2D> texture = *(*bundle)->LoadAsset<Texture2D>("atlas.png");
    Ref<TextAsset> text = *(*bundle)->LoadAsset<TextAsset>("readme.txt");
    ASSERT_TRUE(sprite && texture && material && text);
    // A raw pointer holds no reference, so after the reset below the test itself no longer keeps
    // the text in use. It serves only for comparing addresses.
    const TextAsset* first = text.Get();

    // An open bundle owns its assets: none of them is unused, referenced or not.
    text.Reset();
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 0u);
    text = *(*bundle)->LoadAsset<TextAsset>("readme.txt");
    // The same address shows that the bundle handed back the object it had kept.
    EXPECT_EQ(text.Get(), first);

    (*bundle)->Unload(false);
    // Sprite, material, texture and text are now loose, but each is still held by a local
    // reference, so the next call takes none.
    ASSERT_EQ(Resources::LooseAssetCount(), 4u);
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 0u);

    text.Reset();
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1u);
    EXPECT_EQ(Resources::LooseAssetCount(), 3u);
    // the sprite and the material still use the texture
    texture.Reset();
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 0u);
    material.Reset();
    // Only the material goes, because the sprite still points to the texture. The calls take 1, 1
    // and finally 2, which accounts for all four.
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1u);
    ASSERT_TRUE(sprite->Texture());
    // the last user goes, and the texture with it, in the same call
    sprite.Reset();
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 2u);
    EXPECT_EQ(Resources::LooseAssetCount(), 0u);
}

TEST_F(BundleTest, UnloadAllWithoutDestroyingLeavesEveryLoadedAssetUsable) {
    std::vector<Ref<TextAsset>> texts;
    for (int i = 0; i < 3; ++i) {
        auto b = AssetBundle::LoadFromMemory(MakeZip({{"assets/t.txt", "text " + std::to_string(i)}}), "t" + std::to_string(i));
        ASSERT_TRUE(b) << b.Error();
        // `b` ends with each pass, so the test keeps only the asset references, not the bundle
        // handles.
        texts.push_back(*(*b)->LoadAsset<TextAsset>("t.txt"));
    }
    AssetBundle::UnloadAllAssetBundles(false);
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(texts[size_t(i)]);
        EXPECT_EQ(texts[size_t(i)]->Text(), "text " + std::to_string(i));
    }
    // This drops the only reference the test has to "text 2", so one asset is taken and two
    // remain.
    texts.pop_back();
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1u);
    EXPECT_EQ(Resources::LooseAssetCount(), 2u);
}

}  // namespace
}  // namespace KeloTest
