// The "pb" module over descriptor sets compiled by protoc at build time; encodings are checked
// against protoc --encode of the same message in text format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

using namespace Engine::Lua;

namespace {

// Runs Lua snippets against the pb module and compares what they return with C++ values, protoc's
// own bytes or exact error texts. Fixture reads a build-time file as raw bytes and gives an empty
// string when the file can't be opened. PbTest gives each test its own interpreter with pb
// required, kelo_test.pb loaded and the sample player set as a global. Globals and options set by
// one snippet last for the rest of that test, so the order of snippets inside a test matters.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(KELO_PB_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The Lua form of proto/player.txtpb.
constexpr const char* kPlayer = R"(
    player = {
        name = "ana", level = 42, gold = 12345678901, uid = -1, delta = -7, ratio = 0.25, speed = 1.5,
        vip = true, avatar = "\1\2\255", color = "BLUE", scores = {1, 2, 300}, tags = {"a", "b"},
        items = {{name = "potion", count = 3, color = "RED"}, {name = "key"}},
        stats = {str = 9}, weapon = {name = "axe", count = 1}, email = "a@b.c", f32 = 7, sf64 = -9,
        maybe = 0, settings = {volume = 3, version = 1}, badges = {{title = "first"}},
        unknown_key = "ignored",
    })";

// The steps of SetUp depend on each other: require finds pb only once it is registered, and the
// snippets that follow use the global pb that this require sets.
struct PbTest : ::testing::Test {
    void SetUp() override {
        env.RegisterModule("pb", OpenPb);
        env.DoString("pb = require('pb')");
        env.Globals().Set("schema", Fixture("kelo_test.pb"));
        auto r = env.DoString("return pb.load(schema)");
        ASSERT_EQ(r[0], LuaValue(true));
        // The second result of a successful load is the number of schema bytes, here the whole
        // file; a failed load gives 0 there.
        ASSERT_EQ(r[1], LuaValue(static_cast<int64_t>(Fixture("kelo_test.pb").size())));
        // kPlayer assigns without "local", so player is still visible to the DoString calls of the
        // test body.
        env.DoString(kPlayer);
    }
    // Gives the message of the LuaException that the code raises. Code that raises nothing yields
    // "(no error)", so a missing error shows up as a readable mismatch instead of passing
    // unnoticed.
    std::string ErrorOf(std::string_view code) {
        try {
            // The chunk name starts with '@', which Lua reads as a file name. One-line snippets
            // therefore report their errors with the prefix "pb:1:".
            env.DoString(code, "@pb");
        } catch (const LuaException& e) {
            return e.Message();
        }
        return "(no error)";
    }
    LuaEnv env;
};

TEST_F(PbTest, EncodingMatchesProtocBytes) {
    std::string expected = Fixture("player.bin");
    // Fixture returns an empty string for an unreadable file, so this stops the test with the real
    // cause before any bytes are compared.
    ASSERT_FALSE(expected.empty());
    // A type name is accepted with or without its leading dot, and both spellings must give the
    // same bytes.
    auto r = env.DoString("return pb.encode('kelo.test.Player', player), pb.encode('.kelo.test.Player', player)");
    EXPECT_EQ(*r[0].ToString(), expected);
    EXPECT_EQ(*r[1].ToString(), expected);
}

TEST_F(PbTest, DecodesProtocBytes) {
    env.Globals().Set("bytes", Fixture("player.bin"));
    auto r = env.DoString(R"(
        local p = pb.decode('kelo.test.Player', bytes)
        return p.name, p.gold, math.type(p.gold), p.uid, p.delta, p.ratio, p.speed, p.vip, p.avatar, p.color,
               table.concat(p.scores, ','), p.items[1].color, p.items[2].count, p.items[2].color, p.stats.str,
               p.weapon.name, p.email, p.phone, p.maybe, p.settings.volume, p.settings.lang, p.badges[1].title,
               p.f32, p.sf64)");
    // nullptr stands for Lua nil. The second item was written without count and color, and these
    // read back as 0 and "COLOR_NONE". By contrast, phone (email's partner in the oneof) and
    // settings.lang stay nil. maybe was set to 0 explicitly and comes back as 0, not nil.
    const LuaValue expected[] = {"ana", 12345678901, "integer", -1, -7, 0.25, 1.5, true, "\x01\x02\xff", "BLUE",
                                 "1,2,300", "RED", 0, "COLOR_NONE", 9, "axe", "a@b.c", nullptr, 0, 3,
                                 nullptr, "first", 7, -9};
    // The loop below indexes expected by the size of r, so a differing count has to end the test
    // here.
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1 << ": " << r[i].Describe();
}

TEST_F(PbTest, RoundTripsMapsNestedAndRepeatedFields) {
    // The maps are compared through their keys, since pairs gives no fixed order: three stats go
    // in and three must be counted on the way out. slots[1] sets no count, so it decodes as 0.
    auto r = env.DoString(R"(
        local src = { slots = { [1] = {name = "sword"}, [7] = {name = "shield", count = 2} },
                      stats = { str = 1, dex = 2, int = 3 }, phone = 5551234, tags = {} }
        local t = pb.decode('kelo.test.Player', pb.encode('kelo.test.Player', src))
        local keys = 0
        for _ in pairs(t.stats) do keys = keys + 1 end
        return t.slots[7].name, t.slots[7].count, t.slots[1].count, keys, t.stats.dex, t.phone, t.email, t.tags)");
    EXPECT_EQ(r[0], LuaValue("shield"));
    EXPECT_EQ(r[1], LuaValue(2));
    EXPECT_EQ(r[2], LuaValue(0));
    EXPECT_EQ(r[3], LuaValue(3));
    EXPECT_EQ(r[4], LuaValue(2));
    EXPECT_EQ(r[5], LuaValue(5551234));
    EXPECT_TRUE(r[6].IsNil());  // the other member of the oneof
    EXPECT_TRUE(r[7].IsNil());  // empty repeated fields are absent unless asked for
    // The option applies to decodes made after it and stays on in this interpreter, so this check
    // has to come after the one that expects nil for tags.
    EXPECT_EQ(env.DoString("pb.option('decode_default_array') return #pb.decode('kelo.test.Player', '').tags")[0], LuaValue(0));
}

TEST_F(PbTest, DefaultValuesFollowTheOptions) {
    // With no option set, plain proto3 scalars come back as zero values. The message field weapon,
    // the optional maybe, the oneof member email and the proto2 field volume stay nil.
    auto r = env.DoString(R"(
        local p = pb.decode('kelo.test.Player', '')
        local s = pb.decode('kelo.legacy.Settings', '')
        return p.level, p.name, p.color, p.vip, p.weapon, p.maybe, p.email, s.volume)");
    const LuaValue proto3[] = {0, "", "COLOR_NONE", false, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(r.size(), std::size(proto3));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], proto3[i]) << "result " << i + 1;

    // Each decode runs under the option set just before it, so these lines can't be reordered.
    // Under use_default_values s holds real fields, under no_default_values even p.level is nil.
    // Under use_default_metatable m.volume gives 7 through the metatable while rawget finds
    // nothing in the table itself.
    r = env.DoString(R"(
        pb.option('use_default_values')
        local s = pb.decode('kelo.legacy.Settings', '')
        pb.option('no_default_values')
        local p = pb.decode('kelo.test.Player', '')
        pb.option('use_default_metatable')
        local m = pb.decode('kelo.legacy.Settings', '')
        local d = pb.defaults('kelo.legacy.Settings')
        return s.volume, s.lang, s.mode, s.plain, p.level, m.volume, rawget(m, 'volume'), d.lang)");
    const LuaValue opts[] = {7, "en", "FAST", nullptr, nullptr, 7, nullptr, "en"};
    ASSERT_EQ(r.size(), std::size(opts));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], opts[i]) << "result " << i + 1;
}

TEST_F(PbTest, EnumAndInt64Forms) {
    // Integers can be given as '#' strings, in decimal or hex, with the sign ahead of the 0x:
    // '#0xff' is 255 and '#-0x10' is -16. The same bytes are then decoded three times under
    // changing options. In hex, 12345678901 is 0x2dfdc1c35. pb.enum works both ways, GREEN to 2
    // and 3 to BLUE, and gives nil for an unknown name.
    auto r = env.DoString(R"(
        local bytes = pb.encode('kelo.test.Player', {color = 2, gold = '#12345678901', uid = '#0xff', sf64 = '#-0x10'})
        pb.option('enum_as_value')
        pb.option('int64_as_string')
        local a = pb.decode('kelo.test.Player', bytes)
        pb.option('int64_as_hexstring')
        local b = pb.decode('kelo.test.Player', bytes)
        pb.option('enum_as_name')
        pb.option('int64_as_number')
        local c = pb.decode('kelo.test.Player', bytes)
        return a.color, a.gold, a.uid, b.uid, b.gold, a.sf64, c.color, c.gold, pb.enum('kelo.test.Color', 'GREEN'),
               pb.enum('.kelo.test.Color', 3), pb.enum('kelo.test.Color', 'PINK'))");
    // Strings only for values outside the 32-bit range; the rest stay integers.
    const LuaValue expected[] = {2,       "#12345678901", 255, 255, "#0x2dfdc1c35", -16, "GREEN", 12345678901, 2,
                                 "BLUE", nullptr};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
}

TEST_F(PbTest, TypeInformation) {
    // pb.type('nope') stands in the middle of the return list, where Lua adjusts a call to exactly
    // one value. It therefore fills r[5] with nil even though the call itself returns nothing. The
    // type names are sorted so that the check doesn't depend on the order in which pb.types visits
    // them.
    auto r = env.DoString(R"(
        local n, b, k = pb.type('kelo.test.Player')
        local _, _, entry = pb.type('.kelo.test.Player.StatsEntry')
        local _, _, enum = pb.type('kelo.test.Color')
        local fields = 0
        for name, number in pb.fields('kelo.test.Player') do fields = fields + 1 end
        local types = {}
        for name, base, kind in pb.types() do types[#types + 1] = name .. ':' .. kind end
        table.sort(types)
        return n, b, k, entry, enum, pb.type('nope'), fields, table.concat(types, ' '))");
    EXPECT_EQ(r[0], LuaValue(".kelo.test.Player"));
    EXPECT_EQ(r[1], LuaValue("Player"));
    EXPECT_EQ(r[2], LuaValue("message"));
    EXPECT_EQ(r[3], LuaValue("map"));
    EXPECT_EQ(r[4], LuaValue("enum"));
    EXPECT_TRUE(r[5].IsNil());
    EXPECT_EQ(r[6], LuaValue(23));
    EXPECT_EQ(r[7], LuaValue(".kelo.legacy.Settings.Mode:enum .kelo.legacy.Settings:message .kelo.test.Color:enum "
                             ".kelo.test.Item:message .kelo.test.Node:message .kelo.test.Player.Badge:message "
                             ".kelo.test.Player.SlotsEntry:map .kelo.test.Player.StatsEntry:map .kelo.test.Player:message"));

    // field is Lua source, the two arguments of pb.field, pasted into the call below.
    struct Case { const char* field; const char* expected; };
    const Case cases[] = {
        {"'kelo.test.Player', 'scores'", "scores 11 int32 nil packed"},
        {"'kelo.test.Player', 'tags'", "tags 12 string nil repeated"},
        {"'kelo.test.Player', 'weapon'", "weapon 16 .kelo.test.Item nil optional"},
        {"'kelo.test.Player', 'phone'", "phone 18 int64 nil optional contact 0"},
        {"'kelo.legacy.Settings', 'volume'", "volume 1 int32 7 optional"},
        {"'kelo.legacy.Settings', 'version'", "version 5 int32 nil required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // table.pack records the count in t.n, so nil results in the middle are kept, and tostring
        // makes them fit for table.concat, which rejects nil. For scores, the nil default turns
        // into the word in "scores 11 int32 nil packed". A oneof member such as phone returns two
        // values more.
        std::string code = std::string("local t = table.pack(pb.field(") + c.field +
                           ")) for i = 1, t.n do t[i] = tostring(t[i]) end return table.concat(t, ' ')";
        EXPECT_EQ(env.DoString(code)[0], LuaValue(c.expected));
    }
    // An unknown field gives no results at all, not a nil.
    EXPECT_TRUE(env.DoString("return pb.field('kelo.test.Player', 'nothing')").empty());
}

TEST_F(PbTest, MismatchesAndMalformedInputRaiseClearErrors) {
    struct Case { const char* code; const char* message; };
    // The doubled backslashes leave the escapes to Lua, where they are decimal. '\10\50abc' is tag
    // 10 (field 1, length-delimited) and a length of 50 with only 3 bytes behind it, hence
    // "truncated value". In '\255\255\255' each byte announces another, so the tag never ends. The
    // node that contains itself is stopped by the nesting limit.
    const Case cases[] = {
        {"pb.encode('nope.Type', {})", "pb:1: pb.encode: type 'nope.Type' does not exist"},
        {"pb.encode('kelo.test.Player', {level = 'high'})", "pb:1: pb.encode: kelo.test.Player.level: integer expected, got string 'high'"},
        {"pb.encode('kelo.test.Player', {level = 1.5})", "pb:1: pb.encode: kelo.test.Player.level: number has no integer representation"},
        {"pb.encode('kelo.test.Player', {vip = 1})", "pb:1: pb.encode: kelo.test.Player.vip: boolean expected, got number"},
        {"pb.encode('kelo.test.Player', {color = 'PURPLE'})", "pb:1: pb.encode: kelo.test.Player.color: unknown enum value 'PURPLE' of kelo.test.Color"},
        {"pb.encode('kelo.test.Player', {items = 5})", "pb:1: pb.encode: kelo.test.Player.items: table expected, got number"},
        {"pb.encode('kelo.test.Player', {items = {'x'}})", "pb:1: pb.encode: kelo.test.Player.items: table expected, got string"},
        {"pb.encode('kelo.test.Player', {ratio = 'x'})", "pb:1: pb.encode: kelo.test.Player.ratio: number expected, got string"},
        {"local n = {} n.next = n pb.encode('kelo.test.Node', n)", "pb:1: pb.encode: kelo.test.Node: messages nested too deep (a cycle?)"},
        {"pb.decode('kelo.test.Player', '\\255\\255\\255')", "pb:1: pb.decode: malformed bytes for type 'kelo.test.Player' (3 bytes): kelo.test.Player: bad tag"},
        {"pb.decode('kelo.test.Player', '\\10\\50abc')", "pb:1: pb.decode: malformed bytes for type 'kelo.test.Player' (5 bytes): kelo.test.Player.name: truncated value"},
        {"pb.option('enable_everything')", "pb:1: pb.option: unsupported option 'enable_everything'"},
        {"pb.encode('kelo.test.Player')", "pb:1: bad argument #2 to 'encode' (table expected, got no value)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
    // The errors raised above must leave nothing behind on the Lua stack.
    EXPECT_EQ(lua_gettop(env.State()), 0);
    // Bad schemas are reported by pb.load's results.
    auto r = env.DoString("return pb.load('\\10\\200')");
    EXPECT_EQ(r[0], LuaValue(false));
    EXPECT_EQ(r[1], LuaValue(0));
    r = env.DoString("return pb.load('garbage')");
    EXPECT_EQ(r[0], LuaValue(false));
}

TEST_F(PbTest, SchemasLoadedInAnyOrderAndAgain) {
    // Drops the types loaded by SetUp, so that the two files below start from an empty schema.
    env.DoString("pb.clear()");
    EXPECT_TRUE(env.DoString("return pb.type('kelo.test.Player')").empty());
    env.Globals().Set("common", Fixture("common.pb"));
    env.Globals().Set("game", Fixture("game.pb"));
    // game.proto imports common.proto: loaded first, Wallet loads and encodes at once; the field of
    // the type not loaded yet carries an empty message until its file arrives.
    EXPECT_EQ(env.DoString("return pb.load(game)")[0], LuaValue(true));
    EXPECT_EQ(env.DoString("return pb.type('kelo.game.Wallet')")[0], LuaValue(".kelo.game.Wallet"));
    EXPECT_TRUE(env.DoString("return pb.type('kelo.common.Money')").empty());
    // 0A is field 1, length-delimited, and 00 its length: the amount is left out while the type of
    // gold is unknown.
    EXPECT_EQ(env.DoString("return pb.tohex(pb.encode('kelo.game.Wallet', {gold = {amount = 5}}))")[0], LuaValue("0A 00"));
    EXPECT_EQ(env.DoString("return pb.load(common)")[0], LuaValue(true));
    // The same call now writes a length of 2, then 08 (field 1, varint) and the amount 05. Wallet
    // picks up the new type without being loaded again.
    EXPECT_EQ(env.DoString("return pb.tohex(pb.encode('kelo.game.Wallet', {gold = {amount = 5}}))")[0], LuaValue("0A 02 08 05"));
    EXPECT_EQ(env.DoString("return pb.load(common)")[0], LuaValue(true));  // a known file is replaced
    // An amount of 1 << 40 doesn't fit in 32 bits, so it also shows that the full integer survives
    // after the reload.
    auto r = env.DoString(R"(
        local w = pb.decode('kelo.game.Wallet', pb.encode('kelo.game.Wallet', {gold = {amount = 1 << 40}}))
        return w.gold.amount, pb.type('kelo.common.Money'))");
    EXPECT_EQ(r[0], LuaValue(int64_t{1} << 40));
    EXPECT_EQ(r[1], LuaValue(".kelo.common.Money"));
}

}  // namespace
