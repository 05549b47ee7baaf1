// The bundle cipher and enciphered bundles read from the package through a real file:/// request.
#include <cstring>

#include "lua/LuaManager.h"
#include "platform/assets/TextAsset.h"
#include "resources/Encryption.h"
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {
namespace {

using Engine::Ref;
using Engine::TextAsset;
using Kelo::Encryption;

// Exercises the bundle transform at three levels: raw byte arrays compared with an XOR computed in
// the test, Lua chunks passed through TransformMsgStr, and an enciphered bundle opened by the
// resource manager. The array tests establish that the work happens in place and that a second
// application restores the input, which the Lua test relies on to prepare its chunks. The bundle
// tests call Boot before loading, then compare the text obtained and the log lines, which show the
// address that was opened.
constexpr std::string_view kBuildKey = KELO_RM_BUNDLE_KEY;

// Multiplying by the odd number 7 gives distinct byte values over any 256 consecutive indexes, so
// a shifted or swapped byte shows up. The first values are 0xA5, 0xA2 and 0xAB.
std::vector<std::byte> Pattern(size_t n) {
    std::vector<std::byte> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::byte>(0xA5 ^ (i * 7));
    return bytes;
}

TEST(Encryption, KeyIsTheBuildSetting) {
    ASSERT_EQ(kBuildKey.size(), Encryption::kKeyLength);
    const auto& key = Encryption::SecretKey();
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), kBuildKey);
}

TEST(Encryption, DecryptTouchesOnlyTheFirst32BytesInPlace) {
    // The lengths lie on both sides of the 32-byte boundary: with 31 every byte of the data
    // changes, with 33 the last one, at index 32, must stay plain.
    for (size_t length : {0u, 1u, 5u, 31u, 32u, 33u, 200u}) {
        SCOPED_TRACE(length);
        // the data is a prefix of a larger buffer: nothing past its end may change
        std::vector<std::byte> buffer = Pattern(length + 16);
        const std::vector<std::byte> original = buffer;
        std::span<std::byte> data(buffer.data(), length);
        std::span<std::byte> out = Encryption::Decrypt(data);
        EXPECT_EQ(out.data(), data.data());
        for (size_t i = 0; i < buffer.size(); ++i) {
            // The key is indexed just for positions that pass both bounds, so the 200-byte case
            // never reads it past index 31.
            const bool ciphered = i < length && i < 32;
            const auto expected = ciphered ? original[i] ^ static_cast<std::byte>(kBuildKey[i]) : original[i];
            EXPECT_EQ(buffer[i], expected) << "byte " << i;
            // XOR with zero would leave a byte as it was, so this also demands that none of the
            // first 32 key bytes is zero.
            if (ciphered) {
                EXPECT_NE(buffer[i], original[i]) << "a short array changes in every byte";
            }
        }
        Encryption::Encrypt(data);
        EXPECT_EQ(buffer, original) << "the transform is its own inverse";
    }
    // The vector overload hands back a reference to its argument, hence the comparison of
    // addresses rather than contents.
    std::vector<uint8_t> lua{1, 2, 3};
    EXPECT_EQ(&Encryption::Decrypt(lua), &lua);
    EXPECT_EQ(lua[0], static_cast<uint8_t>(1 ^ kBuildKey[0]));
}

// Returns the bytes by value, so a caller holds its own vector that TransformMsgStr can decipher
// in place.
std::vector<uint8_t> Enciphered(std::string_view chunk) {
    std::vector<uint8_t> bytes(chunk.begin(), chunk.end());
    return Encryption::Encrypt(bytes);
}

TEST_F(ContentTest, TransformMsgStrRunsTheDecipheredChunk) {
    auto& root = Engine::GameObject::Create("AppRoot");
    auto& lua = Kelo::LuaManager::Instance();
    lua.Init(root);
    Kelo::RuntimeRef::SetLuaManager(&lua);

    auto data = Enciphered("return { answer = 42, name = 'kelo' }");
    auto table = Encryption::TransformMsgStr(data);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Get<int64_t>("answer"), 42);
    EXPECT_EQ(data[0], uint8_t('r')) << "deciphered in place";

    // A chunk that yields a number, one that yields nothing and one that does not compile all give
    // null: a table is the one result accepted here.
    for (std::string_view chunk : {"return 42", "return", "this is not lua"}) {
        SCOPED_TRACE(chunk);
        auto other = Enciphered(chunk);
        EXPECT_EQ(Encryption::TransformMsgStr(other), nullptr);
    }
    lua.Free();
}

TEST_F(ResourceManagerTest, EncipheredPackageBundleIsReadThroughAFileRequestSynchronously) {
    Boot();
    const std::string secure = Stored("game/secure.pack");
    std::string stored = ReadText(ContentFolder() / secure);
    // A file shorter than four bytes would differ from the signature below for the wrong reason.
    ASSERT_GE(stored.size(), 4u);
    // "PK\3\4" opens an ordinary ZIP file. Its four bytes fall within the transformed first 32, so
    // an enciphered bundle cannot begin with them unless the key left them unchanged.
    ASSERT_NE(stored.substr(0, 4), std::string("PK\3\4", 4)) << "the fixture bundle is stored enciphered";

    auto secret = rm->Load<TextAsset>("Assets/Game/Secure/secret.txt");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->Text(), "the vault opens at dawn");
    EXPECT_EQ(After("[ResourceManager] DoLoadAssetBundleSyn : "), std::vector<std::string>{PackageUrl("game/secure.pack")});
    EXPECT_TRUE(PackageUrl("game/secure.pack").starts_with("file:///"));
    EXPECT_TRUE(log.Errors().empty());

    // the configuration's own bundle is enciphered by its name alone
    auto config = rm->Load<TextAsset>("Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.bytes");
    ASSERT_TRUE(config);
    EXPECT_NE(config->Text().find("SecurityAssetBundles"), std::string_view::npos);
    // The log still holds the line for secure.pack from the first load, so the last entry is the
    // one to compare.
    EXPECT_EQ(After("[ResourceManager] DoLoadAssetBundleSyn : ").back(), PackageUrl("game/config.pack"));
}

TEST_F(ResourceManagerTest, EncipheredPackageBundleIsReadThroughAFileRequestAsynchronously) {
    Boot();
    Ref<Engine::Object> got;
    bool called = false;
    rm->LoadAsync("Assets/Game/Secure/secret.txt", Kelo::AssetCallback([&](Ref<Engine::Object> a) {
                      got = a;
                      called = true;
                  }),
                  false);
    ASSERT_TRUE(UntilReal([&] { return called; }));
    auto text = Engine::RefCast<TextAsset>(got);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), "the vault opens at dawn");
    EXPECT_EQ(After("[ResourceManager] LoadAssetBundle : "), std::vector<std::string>{PackageUrl("game/secure.pack")});
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ResourceManagerTest, FailedEncipheredPackageReadIsReported) {
    fs::path content = CopyPackage();
    Boot();
    const std::string secure = Stored("game/secure.pack");
    // The file disappears after Boot has finished, so the failure comes from reading the bundle
    // and not from starting up.
    fs::remove(content / secure);

    EXPECT_FALSE(rm->LoadObject("Assets/Game/Secure/secret.txt"));
    auto failed = log.WithPrefix("[ResourceManager] DoLoadAssetBundleSyn failed:");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_GT(failed[0].size(), std::string("[ResourceManager] DoLoadAssetBundleSyn failed:").size()) << "with the request's error";
    // Looking the same text up among the Log entries pins its level: the synchronous path reports
    // the request's error as information, while the asynchronous path below logs its counterpart
    // as an error.
    auto infos = log.Texts(Engine::LogType::Log);
    EXPECT_NE(std::find(infos.begin(), infos.end(), failed[0]), infos.end()) << "an information line";
    EXPECT_TRUE(log.Contains("[ResourceManager] DoLoadAssetBundleSyn Fail: " + secure));
    EXPECT_EQ(log.Count("[RetryableRequest] request url error : " + PackageUrl("game/secure.pack")), 1u)
        << "three attempts, one report";

    log.Clear();
    bool called = false;
    rm->LoadAsync("Assets/Game/Secure/secret.txt", Kelo::AssetCallback([&](Ref<Engine::Object>) { called = true; }), false);
    // The wait is for the last line of the failure, so the errors counted next are complete.
    ASSERT_TRUE(UntilReal([&] { return log.Contains("[ResourceManager] DoLoadAssetBundle Fail: " + secure); }));
    auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 4u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(errors[2].starts_with("[ResourceManager] DoLoadAssetBundle failed:")) << errors[2];
    EXPECT_EQ(errors[3], "[ResourceManager] DoLoadAssetBundle Fail: " + secure);
    // Three more frames give a late callback the chance to run before its absence is checked.
    Frames(3);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace RmTest
