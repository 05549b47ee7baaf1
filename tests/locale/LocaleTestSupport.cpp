/*
 * Builds small game packages in a temporary folder and starts the resource and Lua managers on
 * them, so that the locale tests read packed content. Test data goes from texts in memory to
 * source files, through the packer, into a package folder that becomes the streaming assets path.
 * SetUp resets process-wide state and loads the standard content; a test may call UseContent
 * again, which first takes down what the previous content started. Loading runs as coroutines
 * driven by Run, in the order manifest, packing rules, Lua. TearDown clears the shared state
 * again, so that one test does not see another's.
 */
#include "tests/locale/LocaleTestSupport.h"

#include <fstream>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/VeskConfig.h"
#include "net/HashKey.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/lua/LuaEnv.h"
#include "platform/render/RgbaImage.h"
#include "tools/pack/Pack.h"

namespace LocaleTest {

namespace {

// The parent folders are made first because ofstream does not create them; binary mode keeps PNG
// bytes and line ends as given.
void Write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Wraps a routine so that its end can be seen from outside: the flag is set only after the inner
// routine has finished. The routine is taken by value, so the coroutine frame keeps it alive while
// suspended.
Engine::Routine Track(Engine::Routine inner, bool* done) {
    co_await inner;
    *done = true;
}

// The files written under this folder end in .lua, while the service asks for the same paths
// ending in .bytes.
const std::string kL10n = "Assets/ToolGen/L10n/";

}  // namespace

// The level-two long bracket lets JSON hold "]]", as the deep language does, without ending the
// Lua string, and leaves backslash escapes for the JSON parser. The text itself must not contain
// "]==]".
std::string Chunk(const std::string& json) { return "return [==[" + json + "]==]\n"; }

// Entries keep the order given, which LoadDefineText's test relies on when it reads index 1. The
// writer escapes quotes and control characters such as \x18, and an empty list gives {"l":[]}.
std::string Texts(const std::vector<std::pair<std::string, std::string>>& items) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("l");
    w.StartArray();
    for (const auto& [k, v] : items) {
        w.StartObject();
        w.Key("k");
        w.String(k.c_str(), static_cast<rapidjson::SizeType>(k.size()));
        w.Key("v");
        w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// Each language in the list stands for one case of the tests. EN_us is listed but gets no files at
// all, so switching to 7 fails at its main table.
SourceFiles StandardContent() {
    using Kelo::HashKey;
    SourceFiles f;
    // Language list: "EN_us" comes before "en" so a search for "en" finds it first.
    f[kL10n + "common/LanguageConfig.lua"] = Chunk(
        R"({"l":[{"k":1,"v":"zh_CN"},{"k":7,"v":"EN_us"},{"k":9,"v":"en"},{"k":4,"v":"nocfg"},)"
        R"({"k":5,"v":"nodef"},{"k":6,"v":"empty"},{"k":8,"v":"badjson"},{"k":10,"v":"notext"},)"
        R"({"k":11,"v":"luaerr"},{"k":12,"v":"deep"}]})");
    // English: main texts by key ("qc[E[" is the key of "abc"), configuration and defined texts.
    f[kL10n + "en/Cfg/en.lua"] = Chunk(Texts({{HashKey::GetKey("Hello"), "Hello (en)"},
                                              {"qc[E[", "abc (en)"},
                                              {HashKey::GetKey("Title"), "Title (en)"},
                                              {HashKey::GetKey("{0} won {1}"), "{0} won {1} (en)"},
                                              {HashKey::GetKey("Gold"), "Gold (en)"},
                                              {HashKey::GetKey("Both"), "main-both"},
                                              {HashKey::GetKey("Few {0} {1}"), "Few {0} {1} {2}"},
                                              {HashKey::GetKey("\x18Raw"), "never"}}));
    // "Both" has a different value in each English table, so the text shown tells which table won.
    // The escape \x18 ends at R because R is no hex digit; a following a to f would be taken into
    // it.
    f[kL10n + "en/Cfg/cfg_en.lua"] = Chunk(Texts({{"Both", "cfg-both"}, {"\x18Raw", "never"}, {"Item", "Item (en)"}}));
    f[kL10n + "en/Cfg/DEFINE_TEXT_en.lua"] = Chunk(Texts({{"Both", "define-both"}, {"Defined", "Defined (en)"}}));
    // Simplified Chinese.
    f[kL10n + "zh_CN/Cfg/zh_CN.lua"] = Chunk(Texts({{HashKey::GetKey("Hello"), "你好"},
                                                    {HashKey::GetKey("Title"), "标题"},
                                                    {HashKey::GetKey("{0} won {1}"), "{0}赢得{1}"},
                                                    {HashKey::GetKey("Gold"), "金币"}}));
    // "Both" and "Few {0} {1}" are in no Chinese table; the tests expect them to come back
    // untranslated after a switch to 1.
    f[kL10n + "zh_CN/Cfg/cfg_zh_CN.lua"] = Chunk(Texts({{"Item", "物品"}}));
    f[kL10n + "zh_CN/Cfg/DEFINE_TEXT_zh_CN.lua"] = Chunk(Texts({{"Defined", "定义"}}));
    // Broken languages, one fault each.
    f[kL10n + "nocfg/Cfg/nocfg.lua"] = Chunk(Texts({{HashKey::GetKey("Hello"), "Hello (nocfg)"}}));
    f[kL10n + "nodef/Cfg/nodef.lua"] = Chunk(Texts({{HashKey::GetKey("Hello"), "Hello (nodef)"}}));
    f[kL10n + "nodef/Cfg/cfg_nodef.lua"] = Chunk(Texts({{"Item", "Item (nodef)"}}));
    f[kL10n + "empty/Cfg/empty.lua"] = Chunk(R"({"l":[]})");
    // The JSON breaks off after "v":, so parsing fails, whereas notext returns a number instead of
    // a string and luaerr raises while running.
    f[kL10n + "badjson/Cfg/badjson.lua"] = Chunk(R"({"l":[{"k":"Hello","v":)");
    f[kL10n + "notext/Cfg/notext.lua"] = "return 42\n";
    f[kL10n + "luaerr/Cfg/luaerr.lua"] = "error('locale file failed on purpose')\n";
    // The brackets balance, so depth is the fault here: 40 levels against the 8 named in the
    // expected message.
    f[kL10n + "deep/Cfg/deep.lua"] = Chunk(std::string(40, '[') + std::string(40, ']'));
    // Pictures: the Chinese original and the English version of one sprite and one texture.
    for (const std::string& folder : {std::string("Assets/Game/Res/UI/zh_CN/"), std::string("Assets/Game/Res/L10n/en/UI/")})
        f[folder + "btn.sprite"] = R"({"texture": {"$asset": ")" + folder + R"(btn.png"}})";
    // A template whose instances replace a child.
    f["Assets/Game/Res/UI/Badge.prefab"] = R"({"name": "Badge", "components": []})";
    return f;
}

// WritePng writes to a path, so the picture goes through a temporary file and is read back as
// bytes. Channels are scaled from 0..255 to 0..1, so 255 becomes 1.0.
std::string Png(uint8_t red, uint8_t green, uint8_t blue) {
    Engine::Render::RgbaImage image(2, 2);
    image.Fill({red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f});
    KeloTest::TempDir tmp;
    std::string error;
    const std::string path = (tmp / "p.png").string();
    EXPECT_TRUE(Engine::Render::WritePng(image, path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rules file is written before packing because the options point to it. A failed assertion
// here returns from this function only, not from its caller.
void BuildContent(const fs::path& source, const fs::path& out, const SourceFiles& files,
                  const std::map<std::string, std::array<uint8_t, 3>>& pngs) {
    for (const auto& [path, text] : files) Write(source / path, text);
    for (const auto& [path, c] : pngs) Write(source / path, Png(c[0], c[1], c[2]));
    Write(source / "rules.json", R"({"TargetName": "windows"})");
    KeloPack::PackOptions options;
    options.source = source;
    options.out = out;
    options.version = "1.0.0";
    options.rules = source / "rules.json";
    options.key = KELO_LOCALE_TEST_KEY;
    options.security = "game/secure";
    options.quiet = true;
    std::ostringstream progress;
    auto report = KeloPack::Pack(options, progress);
    ASSERT_TRUE(report.Ok()) << "kelo-pack on " << source << ": " << report.Error();
}

void LocaleContentTest::SetUp() {
    EngineTest::SetUp();
    Engine::Lua::LuaEnv::ResetShared();
    Kelo::RuntimeRef::ResetAll();
    // Cleared so that the null check in UseContent proves that the rules were loaded by this test.
    Kelo::ResourceManager::packingRules.reset();
    auto& config = Kelo::VeskConfig::Instance();
    config.Config.clear();
    config.Config.insert_or_assign("SecurityAssetBundles", Kelo::ConfigValue(Kelo::LuaValue(std::string("game/secure"))));
    config.Config.insert_or_assign("PreloadAssetBundles", Kelo::ConfigValue(Kelo::LuaValue(std::string())));
    config.IsSecurityModeABFile("");
    Kelo::VeskConfig::LuaManagerSingleton = [] { return static_cast<Kelo::ILuaManager*>(&Kelo::LuaManager::Instance()); };
    // Fixes the default language at 9 whatever the machine runs in.
    Engine::Application::SetSystemLanguage("English");
    UseContent(StandardContent(), {{"Assets/Game/Res/UI/zh_CN/btn.png", {255, 0, 0}},
                                   {"Assets/Game/Res/L10n/en/UI/btn.png", {0, 255, 0}}});
}

void LocaleContentTest::UseContent(const SourceFiles& files, const std::map<std::string, std::array<uint8_t, 3>>& pngs) {
    // rm is set once content is in use, so this branch runs only when a test replaces it; the
    // bundles are unloaded before their folder is replaced below.
    if (rm) {
        Kelo::LuaManager::Instance().Free();
        Kelo::RuntimeRef::ResetAll();
        Engine::DestroyImmediate(root);
        Engine::AssetBundle::UnloadAllAssetBundles(true);
        Kelo::ResourceManager::packingRules.reset();
        if (Kelo::Locale::HasInstance()) Kelo::Locale::Instance().Release();
    }
    dir = std::make_unique<KeloTest::TempDir>();
    BuildContent(*dir / "source", *dir / "package", files, pngs);
    Engine::Application::SetStreamingAssetsPath((*dir / "package").string());

    root = &Engine::GameObject::Create("AppRoot");
    Engine::DontDestroyOnLoad(*root);
    rm = &Kelo::ResourceManager::Instance();
    rm->Init(*root);
    Kelo::RuntimeRef::SetResourceManager(rm);
    ASSERT_TRUE(Run(*rm, rm->LoadManifest()));
    ASSERT_TRUE(Run(*rm, rm->LoadPackingRules()));
    // The routine can finish without having loaded any rules, so the result is checked as well.
    ASSERT_NE(Kelo::ResourceManager::packingRules, nullptr) << "the packing rules of " << dir->str() << " did not load";
    Kelo::LuaManager& lua = Kelo::LuaManager::Instance();
    Kelo::RuntimeRef::SetLuaManager(&lua);
    lua.Init(*root);
    // Drops the start-up lines, so tests that count or search log lines see only their own.
    log.Clear();
}

void LocaleContentTest::TearDown() {
    // HasInstance is asked first because Instance() would create a service just to release it.
    if (Kelo::Locale::HasInstance()) Kelo::Locale::Instance().Release();
    if (Kelo::LuaManager::HasInstance() && Kelo::LuaManager::Instance().Env()) Kelo::LuaManager::Instance().Free();
    // These hooks are static and one test sets them through App::RegisterBuiltInManagers, so they
    // would otherwise reach the next test.
    Kelo::ResourceManager::CurrentLanguage = nullptr;
    Kelo::ResourceManager::GetPrefabPath = nullptr;
    Kelo::VeskConfig::LuaManagerSingleton = nullptr;
    Kelo::RuntimeRef::ResetAll();
    EngineTest::TearDown();
    Engine::AssetBundle::UnloadAllAssetBundles(true);
    Engine::Resources::DestroyLooseAssets();
    Kelo::VeskConfig::Instance().Config.clear();
    Kelo::ResourceManager::packingRules.reset();
    Engine::Lua::LuaEnv::ResetShared();
    rm = nullptr;
    root = nullptr;
}

bool LocaleContentTest::Run(Engine::Behaviour& owner, Engine::Routine routine) {
    bool done = false;
    owner.StartRoutine(Track(std::move(routine), &done));
    return UntilReal([&] { return done; });
}

}  // namespace LocaleTest
