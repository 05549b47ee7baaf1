// Loading assets out of a bundle: the name lookup rule, every kind, the manifest, failures, and
// asynchronous loads.
#include <gtest/gtest.h>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/MainThreadQueue.h"
#include "tests/assets/BundleFixtures.h"

using namespace Engine;

namespace KeloTest {
namespace {

// EXPECT records a failed open without leaving the function, since the ASSERT macros need one that
// returns void; the caller then gets an empty Ref. The name passed here is the bundle's name in
// later error texts, so tests that compare whole messages depend on it.
Ref<AssetBundle> OpenOrFail(const Entries& entries, const std::string& name) {
    auto bundle = AssetBundle::LoadFromMemory(MakeZip(entries), name);
    EXPECT_TRUE(bundle) << bundle.Error();
    return bundle ? *bundle : Ref<AssetBundle>();
}

// Folds both outcomes into one string, so a comparison with the expected content also shows why a
// load failed. The angle brackets keep an error from passing for the text of an entry.
std::string TextOf(const Result<Ref<TextAsset>>& r) { return r ? std::string((*r)->Text()) : "<" + r.Error() + ">"; }

// ---- lookup ------------------------------------------------------------------------------

struct LookupCase {
    // Passed unchanged to both Contains and LoadAsset, and printed as the trace when a case fails.
    const char* query;
    const char* expected;  // content of the entry found, or null for "not found"
};
// Each row relies on the archive order built in the test below. The nested config.json is stored
// before the top-level one, so taking the first file name that fits would give "nested config";
// getting "top config" proves that full paths are tried first.
constexpr LookupCase kLookupCases[] = {
    {"assets/game/ui/main.bytes", "ui main"},
    {"Assets/Game/UI/Main.bytes", "ui main"},  // any case
    {"MAIN.BYTES", "ui main"},                 // file name, any case
    {"config.json", "top config"},             // a full path beats another entry's file name
    {"CONFIG.JSON", "top config"},
    {"item.txt", "first item"},                // same file name twice: first in archive order
    {"assets/game/b/item.txt", "second item"},
    {"main", nullptr},                         // no extension, no match
    {"ui/main.bytes", nullptr},                // a partial path is neither
    {"", nullptr},
};

// Runs each query through Contains and LoadAsset, which must agree on what is present. For a miss
// the error has to quote the query and the bundle, so the empty query gives "asset '' is not in
// bundle 'lookup_1.pack'".
TEST_F(BundleTest, LoadAssetMatchesFullPathThenFileNameIgnoringCase) {
    // Keep the order of these entries: the two config.json and the two item.txt rows of the table
    // lose their meaning if the pairs are swapped.
    auto bundle = OpenOrFail({{"assets/game/ui/main.bytes", "ui main"},
                              {"assets/game/a/config.json", "nested config"},
                              {"config.json", "top config"},
                              {"assets/game/a/item.txt", "first item"},
                              {"assets/game/b/item.txt", "second item"}},
                             "lookup_1.pack");
    ASSERT_TRUE(bundle);
    for (const auto& c : kLookupCases) {
        SCOPED_TRACE(c.query);
        auto found = bundle->LoadAsset<TextAsset>(c.query);
        EXPECT_EQ(bundle->Contains(c.query), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(TextOf(found), c.expected);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.Error(), "asset '" + std::string(c.query) + "' is not in bundle 'lookup_1.pack'");
        }
    }
}

// ---- kinds -------------------------------------------------------------------------------

const std::string kSpriteJson =
    R"({"texture": {"$asset": "Assets/Game/UI/Atlas.png"}, "rect": [1, 0, 2, 2], "pivot": [0, 1],
        "border": [1, 0, 0, 1], "pixelsPerUnit": 50})";
// Covers the forms a property can take: a colour with four numbers and one with three, a texture
// given by reference and one given as null. The shader is a reference here; the plain string form
// is tested separately.
const std::string kMaterialJson =
    R"({"shader": {"$asset": "Assets/Game/Shaders/Fill.shader"}, "floats": {"_Cutoff": 0.25},
        "colors": {"_Color": [1, 0.5, 0, 1], "_Tint": [0, 0, 1]},
        "textures": {"_MainTex": {"$asset": "assets/game/ui/atlas.png"}, "_Mask": null}})";
// Names the same sprite twice in different letter case, once in the root and once in the child, so
// the list of references must fold case, drop the repeat and reach into children.
const std::string kTemplateJson =
    R"({"name": "Button", "components": [{"type": "Kelo.Img", "fields": {"sprite": {"$asset": "Assets/Game/UI/Icon.sprite"}}}],
        "children": [{"name": "Label", "components": [{"type": "Kelo.Img", "fields": {"sprite": {"$asset": "assets/game/ui/icon.sprite"},
        "mat": {"$asset": "Assets/Game/UI/Fill.mat"}}}]}]})";

// Entry names are lower case while the documents refer to them in mixed case, so following a
// reference also tests the case rule. The text entry begins with the three bytes of a UTF-8 byte
// order mark; the last hex escape ends at the "l" because that is not a hex digit.
Entries KindEntries() {
    return {
        {"assets/game/ui/atlas.png", MakePng(4, 3)},
        {"assets/game/ui/icon.sprite", kSpriteJson},
        {"assets/game/ui/fill.mat", kMaterialJson},
        {"assets/game/shaders/fill.shader", R"({"name": "UI/Fill"})"},
        {"assets/game/ui/button.prefab", kTemplateJson},
        {"assets/game/scenes/main.scene", R"({"name": "Main", "roots": [{"name": "A"}, {"name": "B"}]})"},
        {"assets/game/core/main.bytes", "\xEF\xBB\xBFlocal x = 1"},
    };
}

TEST_F(BundleTest, TextAssetKeepsBytesAndGivesTextWithoutByteOrderMark) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto text = bundle->LoadAsset<TextAsset>("main.bytes");
    ASSERT_TRUE(text) << text.Error();
    // Three bytes of byte order mark plus the 11 characters of "local x = 1" make 14. The raw
    // bytes keep the mark and the text drops it.
    EXPECT_EQ((*text)->Bytes().size(), 14u);
    EXPECT_EQ((*text)->Text(), "local x = 1");
    // A text has no name of its own inside, so it takes the file name without folder and
    // extension.
    EXPECT_EQ((*text)->Name(), "main");
}

// One PNG entry serves two kinds: asked for as a texture it gives the pixels, asked for as a
// sprite it gives a sprite over the whole picture.
TEST_F(BundleTest, PngDecodesToPixelsAndLoadsAsWholeSprite) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto texture = bundle->LoadAsset<Texture2D>("atlas.png");
    ASSERT_TRUE(texture) << texture.Error();
    EXPECT_EQ((*texture)->Width(), 4);
    EXPECT_EQ((*texture)->Height(), 3);
    auto expected = TestPixels(4, 3);
    // Giving both end iterators makes std::equal fail on a different length too, instead of
    // reading past the shorter range.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), (*texture)->Pixels().begin(), (*texture)->Pixels().end()));
    // Any kind gives the stored kind; loading again gives the same object.
    auto any = bundle->LoadAsset("assets/game/ui/atlas.png");
    ASSERT_TRUE(any);
    EXPECT_TRUE(*any == *texture);

    // No sprite document exists for this name, so the values are defaults derived from the
    // picture: a rectangle of the full 4x3 size, the pivot in the middle and texture coordinates
    // from 0 to 1.
    auto sprite = bundle->LoadAsset<Sprite>("atlas.png");
    ASSERT_TRUE(sprite) << sprite.Error();
    EXPECT_TRUE((*sprite)->Texture() == *texture);
    EXPECT_EQ((*sprite)->Rect(), glm::vec4(0, 0, 4, 3));
    EXPECT_EQ((*sprite)->Pivot(), glm::vec2(0.5f, 0.5f));
    EXPECT_EQ((*sprite)->TextureCoordinates(), glm::vec4(0, 0, 1, 1));
}

// The sprite comes from a JSON document here, so its rectangle, pivot, border and scale must be
// the written ones and not the defaults of a whole-picture sprite.
TEST_F(BundleTest, SpriteDocumentNamesItsTexture) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto sprite = bundle->LoadAsset<Sprite>("icon.sprite");
    ASSERT_TRUE(sprite) << sprite.Error();
    auto texture = bundle->LoadAsset<Texture2D>("atlas.png");
    // Compares identity, not content: the reference must lead to the same texture object that a
    // direct load returns.
    EXPECT_TRUE((*sprite)->Texture() == *texture);
    EXPECT_EQ((*sprite)->Rect(), glm::vec4(1, 0, 2, 2));
    EXPECT_EQ((*sprite)->Pivot(), glm::vec2(0, 1));
    EXPECT_EQ((*sprite)->Border(), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ((*sprite)->PixelsPerUnit(), 50.0f);
    // The values are left, top or bottom edge, right and far edge as fractions of the 4x3 texture.
    // Rect [1, 0, 2, 2] gives 1/4, 0/3, (1+2)/4 and (0+2)/3; the last two are edges, not sizes.
    EXPECT_EQ((*sprite)->TextureCoordinates(), glm::vec4(0.25f, 0.0f, 0.75f, 2.0f / 3.0f));
}

// Reads one material with a referenced shader and one with a shader named by a plain string,
// because only the first form ties the material to a Shader object.
TEST_F(BundleTest, MaterialReadsShaderAndProperties) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto material = bundle->LoadAsset<Material>("fill.mat");
    ASSERT_TRUE(material) << material.Error();
    const Material& m = **material;
    // The name comes from inside the shader's own document, "UI/Fill", and not from its path
    // fill.shader.
    EXPECT_EQ(m.ShaderName(), "UI/Fill");
    ASSERT_TRUE(m.GetShader());
    EXPECT_TRUE(m.GetShader() == *bundle->LoadAsset<Shader>("fill.shader"));
    EXPECT_EQ(m.GetFloat("_Cutoff"), 0.25f);
    EXPECT_EQ(m.GetColor("_Color"), glm::vec4(1, 0.5f, 0, 1));
    EXPECT_EQ(m.GetColor("_Tint"), glm::vec4(0, 0, 1, 1));  // alpha defaults to opaque
    EXPECT_TRUE(m.GetTexture("_MainTex") == *bundle->LoadAsset<Texture2D>("atlas.png"));
    // A texture written as null still counts as a declared property. HasProperty therefore tells
    // it apart from a name the material does not mention, although GetTexture is empty for it.
    EXPECT_TRUE(m.HasProperty("_Mask"));
    EXPECT_FALSE(m.GetTexture("_Mask"));
    EXPECT_FALSE(m.HasProperty("_Other"));

    // With a string in place of a reference there is nothing to load: the material keeps the name
    // "UI/Default" and its shader stays empty, and the load still succeeds.
    auto named = AssetBundle::LoadFromMemory(MakeZip({{"plain.mat", R"({"shader": "UI/Default"})"}}), "plain.pack");
    auto plain = (*named)->LoadAsset<Material>("plain.mat");
    ASSERT_TRUE(plain) << plain.Error();
    EXPECT_EQ((*plain)->ShaderName(), "UI/Default");
    EXPECT_FALSE((*plain)->GetShader());
}

// Loading keeps the parsed document for later building and creates no scene objects in this test;
// it checks the data a caller needs before that step.
TEST_F(BundleTest, TemplatesAndScenesKeepTheirDocumentAndReferences) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto prefab = bundle->LoadAsset<GameObjectTemplate>("Button.prefab");
    ASSERT_TRUE(prefab) << prefab.Error();
    // The name is taken from the document's "name" with its capital letter; the file is called
    // button.prefab.
    EXPECT_EQ((*prefab)->Name(), "Button");
    EXPECT_EQ((*prefab)->AssetPath(), "assets/game/ui/button.prefab");
    // Paths come back in lower case, in the order of first mention and without repeats: three
    // references in the document give two entries.
    EXPECT_EQ((*prefab)->ReferencedAssets(), (std::vector<std::string>{"assets/game/ui/icon.sprite", "assets/game/ui/fill.mat"}));
    EXPECT_STREQ((*prefab)->Document()["children"][0]["name"].GetString(), "Label");

    auto scene = bundle->LoadAsset<SceneAsset>("main.scene");
    ASSERT_TRUE(scene) << scene.Error();
    EXPECT_EQ((*scene)->Name(), "Main");
    EXPECT_EQ((*scene)->Roots().Size(), 2u);
}

// Lists follow the order written in the JSON, both for the bundles and for the dependencies of one
// bundle.
TEST_F(BundleTest, ManifestListsBundlesAndFullDependencies) {
    auto bundle = OpenOrFail(
        {{"assetbundlemanifest",
          R"({"bundles": {"game/ui_9f.pack": ["game/base_01.pack", "game/core_3f.pack"], "game/core_3f.pack": ["game/base_01.pack"],
              "game/base_01.pack": []}})"}},
        "android_ab12.pack");
    // The query differs from the entry name only in letter case, so the normal lookup rule finds
    // the manifest too.
    auto manifest = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest) << manifest.Error();
    EXPECT_EQ((*manifest)->GetAllAssetBundles(),
              (std::vector<std::string>{"game/ui_9f.pack", "game/core_3f.pack", "game/base_01.pack"}));
    EXPECT_EQ((*manifest)->GetAllDependencies("game/ui_9f.pack"),
              (std::vector<std::string>{"game/base_01.pack", "game/core_3f.pack"}));
    EXPECT_TRUE((*manifest)->GetAllDependencies("game/base_01.pack").empty());
    // An unknown bundle gives the same empty list as one without dependencies, so a caller cannot
    // tell the two apart from this result.
    EXPECT_TRUE((*manifest)->GetAllDependencies("game/unknown.pack").empty());
    // the manifest record outlives its bundle when the bundle closes without destroying it
    bundle->Unload(false);
    ASSERT_TRUE(*manifest);
    EXPECT_EQ((*manifest)->GetAllAssetBundles().size(), 3u);
}

// ---- failures ----------------------------------------------------------------------------

struct FailureCase {
    // Serves both as the name stored in the archive and as the query, so each case finds its entry
    // by full path.
    const char* entry;
    // A std::string because some cases are built at run time, such as 100000 opening brackets.
    std::string content;
    // Any loads the entry as whatever kind it is stored as; a definite kind is given only where
    // the mismatch itself is the failure.
    AssetKind kind;
    const char* error;  // the whole text
};

TEST_F(BundleTest, BrokenAssetsFailWithWhatAndWhere) {
    // The offsets follow from the input. The cut material has 11 bytes, so parsing stops at 11.
    // With bare brackets, level 1041 opens at offset 1040. In the scene the brackets start at
    // offset 10 as level 2, which puts level 1041 at 1049; in the nested manifest they start at 23
    // as level 3, giving 1061. The material of braces fails earlier, at offset 1, where a member
    // name must stand.
    const FailureCase cases[] = {
        {"assets/bad.png", "not a png", AssetKind::Any,
         "Texture2D 'assets/bad.png' in bundle 'bad.pack': cannot decode picture: not a PNG (content pictures are PNG)"},
        {"assets/bad.mat", "{\"shader\": ", AssetKind::Any,
         "Material 'assets/bad.mat' in bundle 'bad.pack': invalid JSON at offset 11: Invalid value."},
        {"assets/list.prefab", "[1, 2]", AssetKind::Any,
         "GameObjectTemplate 'assets/list.prefab' in bundle 'bad.pack': the document is not a JSON object"},
        {"assets/lost.sprite", R"({"texture": {"$asset": "Assets/None.png"}})", AssetKind::Any,
         "Sprite 'assets/lost.sprite' in bundle 'bad.pack': \"texture\" names 'assets/none.png': asset "
         "'assets/none.png' is in no open bundle"},
        {"assets/wide.sprite", R"({"texture": {"$asset": "assets/ok.png"}, "rect": [0, 0, 3, 1]})", AssetKind::Any,
         "Sprite 'assets/wide.sprite' in bundle 'bad.pack': \"rect\" lies outside its texture (2x2)"},
        {"assets/ok.png", "", AssetKind::Material, "asset 'assets/ok.png' in bundle 'bad.pack' is a Texture2D, not a Material"},
        {"assets/manifest/assetbundlemanifest", R"({"bundles": {"a.pack": "b.pack"}})", AssetKind::Any,
         "manifest 'assets/manifest/assetbundlemanifest' in bundle 'bad.pack': dependencies of 'a.pack' are not a list"},
        // nesting no C stack could recurse through: refused at the depth limit, never parsed recursively
        {"assets/deep.prefab", std::string(100000, '['), AssetKind::Any,
         "GameObjectTemplate 'assets/deep.prefab' in bundle 'bad.pack': JSON nested deeper than 1040 levels at offset 1040"},
        {"assets/deep.scene", "{\"roots\": " + std::string(100000, '['), AssetKind::Any,
         "SceneAsset 'assets/deep.scene' in bundle 'bad.pack': JSON nested deeper than 1040 levels at offset 1049"},
        {"assets/deep.mat", std::string(100000, '{'), AssetKind::Any,
         "Material 'assets/deep.mat' in bundle 'bad.pack': invalid JSON at offset 1: Missing a name for object member."},
        {"assets/deeper/assetbundlemanifest", "{\"bundles\": {\"a.pack\": " + std::string(100000, '['), AssetKind::Any,
         "AssetBundleManifest 'assets/deeper/assetbundlemanifest' in bundle 'bad.pack': JSON nested deeper than 1040 levels at offset 1061"},
    };
    // The one good entry. The wide sprite needs its 2x2 size to exceed, as a rectangle 3 wide
    // does, and the wrong-kind case needs a real texture to ask for.
    Entries entries = {{"assets/ok.png", MakePng(2, 2)}};
    // The case for ok.png has no content of its own and is left out here, since its picture is
    // already in the list. Wrapping the literal in std::string compares text instead of pointers.
    for (const auto& c : cases)
        if (c.entry != std::string("assets/ok.png")) entries.emplace_back(c.entry, c.content);
    auto bundle = OpenOrFail(entries, "bad.pack");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto loaded = bundle->LoadAsset(c.entry, c.kind);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.Error(), c.error);
        // asynchronously the same text arrives, on a later drain
        auto request = bundle->LoadAssetAsync(c.entry, c.kind);
        // The synchronous load has just failed with this very error, yet the request must not be
        // done on return, so that callers can rely on one order of events.
        EXPECT_FALSE(request->IsDone());
        ASSERT_TRUE(DrainUntil([&] { return request->IsDone(); }));
        EXPECT_EQ(request->Error(), c.error);
        EXPECT_FALSE(request->Asset());
    }
}

// The sprite is in one bundle and its texture in another; the reference holds only a path, which
// is looked up among the open bundles.
TEST_F(BundleTest, ReferencesResolveAcrossOpenBundles) {
    auto base = OpenOrFail({{"assets/shared/atlas.png", MakePng(2, 2)}}, "base.pack");
    auto ui = OpenOrFail({{"assets/ui/icon.sprite", R"({"texture": {"$asset": "Assets/Shared/Atlas.png"}})"}}, "ui.pack");
    auto sprite = ui->LoadAsset<Sprite>("icon.sprite");
    ASSERT_TRUE(sprite) << sprite.Error();
    EXPECT_TRUE((*sprite)->Texture() == *base->LoadAsset<Texture2D>("atlas.png"));
    // the texture belongs to the bundle that holds it
    base->Unload(true);
    // Closing the base bundle with true destroys the texture but not the sprite, which belongs to
    // the other bundle. The sprite then reports no texture and all-zero coordinates, so users of a
    // sprite must expect both.
    EXPECT_TRUE(*sprite);
    EXPECT_FALSE((*sprite)->Texture());
    EXPECT_EQ((*sprite)->TextureCoordinates(), glm::vec4(0));
}

// ---- asynchronous loads ------------------------------------------------------------------

TEST_F(BundleTest, AsyncLoadDecodesOffTheMainThreadAndCompletesOnDrain) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto texture = bundle->LoadAssetAsync<Texture2D>("atlas.png");
    auto sprite = bundle->LoadAssetAsync<Sprite>("assets/game/ui/icon.sprite");
    auto whole = bundle->LoadAssetAsync<Sprite>("ATLAS.PNG");
    std::vector<std::string> order;
    // Adding handlers after the request was made loses no event, because completion waits for a
    // drain and this thread has not drained yet.
    texture->Completed.Add([&](AsyncOperation&) { order.push_back("texture"); });
    sprite->Completed.Add([&](AsyncOperation&) { order.push_back("sprite"); });
    whole->Completed.Add([&](AsyncOperation&) { order.push_back("whole"); });
    // Waiting without draining proves the split: a worker has posted something, yet no handler has
    // run and the request is not done.
    ASSERT_TRUE(WaitForPosted());
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(texture->IsDone());
    // Only the number of completions is checked. Their order depends on the workers and is not
    // promised.
    ASSERT_TRUE(DrainUntil([&] { return order.size() == 3; }));
    ASSERT_TRUE(texture->Asset()) << texture->Error();
    ASSERT_TRUE(sprite->Asset()) << sprite->Error();
    ASSERT_TRUE(whole->Asset()) << whole->Error();
    // one object per asset whichever way, and in any order, it was asked for
    EXPECT_TRUE(texture->Asset() == *bundle->LoadAsset<Texture2D>("atlas.png"));
    EXPECT_TRUE(sprite->AssetAs<Sprite>()->Texture() == texture->Asset());
    EXPECT_TRUE(whole->AssetAs<Sprite>()->Texture() == texture->Asset());
    // The sprite made from a bare picture is kept as well, so a later synchronous load returns the
    // same object and not a second sprite over the same texture.
    EXPECT_TRUE(whole->Asset() == *bundle->LoadAsset<Sprite>("atlas.png"));
}

// A caller may attach its handler after the call returns, so even an asset that is already loaded
// must not complete inside LoadAssetAsync.
TEST_F(BundleTest, AsyncLoadOfLoadedAssetStillCompletesLater) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto sync = bundle->LoadAsset<TextAsset>("main.bytes");
    ASSERT_TRUE(sync);
    auto request = bundle->LoadAssetAsync<TextAsset>("main.bytes");
    EXPECT_FALSE(request->IsDone());
    // A single drain with no waiting runs exactly one callback, so the completion must already be
    // queued when the request returns.
    EXPECT_EQ(MainThreadQueue::Drain(), 1u);
    ASSERT_TRUE(request->IsDone());
    EXPECT_TRUE(request->Asset() == *sync);
}

// Closing comes before the first drain, so the request fails whether or not a worker has finished
// decoding by then. The error gives the stored path although the query was just the file name.
TEST_F(BundleTest, AsyncLoadFromBundleClosedMeanwhileFails) {
    auto bundle = OpenOrFail(KindEntries(), "kinds.pack");
    auto request = bundle->LoadAssetAsync<Texture2D>("atlas.png");
    bundle->Unload(true);
    ASSERT_TRUE(DrainUntil([&] { return request->IsDone(); }));
    EXPECT_EQ(request->Error(), "bundle 'kinds.pack' was closed before 'assets/game/ui/atlas.png' loaded");
    EXPECT_FALSE(request->Asset());
}

}  // namespace
}  // namespace KeloTest
