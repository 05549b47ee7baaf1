// The documented functions and options of the "pb" module beyond plain encode/decode: clearing
// types and fields, buffers and target tables, defaults, hooks, pack/unpack, hex, states, loads
// that fail, and argument errors.
#include <gtest/gtest.h>

#include "tests/luabridge/PbFixture.h"

using namespace Engine::Lua;
using Engine::Lua::test::PbFixture;

namespace {

// Drives the pb module from Lua and checks the values it returns, the exact wire bytes it writes
// and the wording of its errors. Set-up loads the kelo_test.pb schema and puts an encoded player
// message in the global playerBytes, which many chunks decode. Types, options, hooks and default
// tables outlast the chunk that sets them, so the order of steps inside a test matters, and
// options are switched off again where later chunks depend on that. The test of default options
// builds a new environment for each case instead.
struct PbApiTest : test::PbEnvTest {
    void SetUp() override {
        PbEnvTest::SetUp();
        Load({"kelo_test.pb"});
        env.Globals().Set("playerBytes", PbFixture("player.bin"));
    }
    LuaValue Eval(const std::string& expr) { return env.DoString("return " + expr)[0]; }
};

TEST_F(PbApiTest, ClearRemovesOneTypeOrOneField) {
    env.DoString("pb.clear('kelo.test.Player', 'gold')");
    // An unknown name makes pb.field and pb.type return no value at all, not a nil, so the result
    // list is checked for being empty; Eval would read a first element that is not there.
    EXPECT_TRUE(env.DoString("return pb.field('kelo.test.Player', 'gold')").empty());
    EXPECT_EQ(Eval("pb.field('kelo.test.Player', 'level')"), LuaValue("level"));
    // The removed field is skipped in protoc's bytes and ignored when encoding.
    auto r = env.DoString(R"(
        local p = pb.decode('kelo.test.Player', playerBytes)
        return p.gold, p.name, p.uid, pb.tohex(pb.encode('kelo.test.Player', {gold = 5, level = 1})))");
    EXPECT_TRUE(r[0].IsNil());
    EXPECT_EQ(r[1], LuaValue("ana"));
    EXPECT_EQ(r[2], LuaValue(-1));
    // Only level is left: tag 0x10 is field 2 as a varint, followed by the value 1. The gold in
    // the table adds no bytes and raises no error.
    EXPECT_EQ(r[3], LuaValue("10 01"));

    env.DoString("pb.clear('.kelo.test.Item')");
    EXPECT_TRUE(env.DoString("return pb.type('kelo.test.Item')").empty());
    // Messages naming the removed type still encode and decode; its fields are gone with it.
    r = env.DoString(R"(
        local bytes = pb.encode('kelo.test.Player', {level = 2, weapon = {name = 'axe'}})
        local p = pb.decode('kelo.test.Player', playerBytes)
        return pb.tohex(bytes), p.weapon ~= nil, p.weapon and p.weapon.name, p.name, pb.type('kelo.test.Player'))");
    // level 2 gives 10 02. The tag 82 01 is the varint 130 = 16 * 8 + 2, field 16 with a length,
    // and 00 is an empty body: weapon is still written, but its name has no field to go to.
    EXPECT_EQ(r[0], LuaValue("10 02 82 01 00"));
    EXPECT_EQ(r[1], LuaValue(true));
    EXPECT_TRUE(r[2].IsNil());
    EXPECT_EQ(r[3], LuaValue("ana"));
    EXPECT_EQ(r[4], LuaValue(".kelo.test.Player"));
    env.DoString("pb.clear('kelo.test.Player.Badge') pb.clear('kelo.legacy.Settings.Mode') pb.clear('no.such.Type')");
    EXPECT_TRUE(env.DoString("return pb.type('kelo.test.Player.Badge')").empty());
    EXPECT_TRUE(env.DoString("return pb.type('kelo.legacy.Settings.Mode')").empty());
    // Loading the set again brings back what was removed.
    Load({"kelo_test.pb"});
    r = env.DoString("local p = pb.decode('kelo.test.Player', playerBytes) return p.weapon.name, p.gold, p.badges[1].title");
    EXPECT_EQ(r[0], LuaValue("axe"));
    EXPECT_EQ(r[1], LuaValue(12345678901));
    EXPECT_EQ(r[2], LuaValue("first"));
    env.DoString("pb.clear()");
    EXPECT_TRUE(env.DoString("return pb.type('kelo.test.Player')").empty());
}

TEST_F(PbApiTest, EncodeIntoABufferAndDecodeIntoATable) {
    // Encoding into a buffer appends and returns that same buffer, so it holds 01, then 0A 01 61
    // 10 02, then 10 03. The slice takes bytes 2 to 6, inclusive and counted from 1, which is
    // exactly the first message. Decoding into target keeps the key the type does not know, but
    // resets count from 9 to 0 because the bytes do not carry it.
    auto r = env.DoString(R"(
        local b = pb.buffer.new('\1')
        local same = pb.encode('kelo.test.Item', {name = 'a', count = 2}, b)
        pb.encode('kelo.test.Item', {count = 3}, b)
        local target = {keep = true, count = 9}
        local out = pb.decode('kelo.test.Item', pb.encode('kelo.test.Item', {name = 'z'}), target)
        local fromSlice = pb.decode('kelo.test.Item', pb.slice.new(b:result(), 2, 6))
        local fromBuffer = pb.decode('kelo.test.Item', pb.buffer.new('\10\1q'))
        return same == b, b:tohex(), out == target, target.keep, target.name, target.count, fromSlice.name,
               fromSlice.count, fromBuffer.name)");
    const LuaValue expected[] = {true, "01 0A 01 61 10 02 10 03", true, true, "z", 0, "a", 2, "q"};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    EXPECT_EQ(ErrorOf("pb.encode('kelo.test.Item', {}, {})"), "pb:1: bad argument #3 to 'encode' (pb.Buffer expected, got table)");
    EXPECT_EQ(ErrorOf("pb.decode('kelo.test.Item', '', 5)"), "pb:1: bad argument #3 to 'decode' (table expected, got number)");
}

TEST_F(PbApiTest, DefaultsTableCanBeReplacedAndDropped) {
    // Giving pb.defaults a table replaces the whole set and returns the previous one, so volume is
    // 99 while lang is nil. An explicit nil drops the replacement and brings back the schema's 7
    // and en; leaving the argument out only reads. The empty string is a valid message with no
    // field set, so the reads fall back to the defaults.
    auto r = env.DoString(R"(
        pb.option('use_default_metatable')
        local before = pb.defaults('kelo.legacy.Settings')
        local old = pb.defaults('kelo.legacy.Settings', {volume = 99})
        local a = pb.decode('kelo.legacy.Settings', '')
        pb.defaults('kelo.legacy.Settings', nil)
        local b = pb.decode('kelo.legacy.Settings', '')
        return old == before, a.volume, a.lang, b.volume, b.lang, pb.defaults('kelo.legacy.Settings').volume)");
    const LuaValue expected[] = {true, 99, nullptr, 7, "en", 7};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
}

TEST_F(PbApiTest, ListAndMapMetatablesApplyToEveryDecodedOne) {
    // Each table is its own __index, so kind is found through the metatable. p is read after both
    // settings were dropped and still answers, so a table keeps the metatable it was decoded with;
    // q, decoded later, has none. weapon is a message, neither list nor map, and gets no kind.
    auto r = env.DoString(R"(
        local list, map = {kind = 'list'}, {kind = 'map'}
        list.__index, map.__index = list, map
        local none = pb.defaults('*array', list)
        pb.defaults('*map', map)
        local p = pb.decode('kelo.test.Player', playerBytes)
        local got = pb.defaults('*array')
        pb.defaults('*array', nil)
        pb.defaults('*map', nil)
        local q = pb.decode('kelo.test.Player', playerBytes)
        return none, got == list, p.scores.kind, p.items.kind, p.tags.kind, p.stats.kind, q.scores.kind, p.weapon.kind)");
    const LuaValue expected[] = {nullptr, true, "list", "list", "list", "map", nullptr, nullptr};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    EXPECT_EQ(ErrorOf("pb.defaults('*set', {})"), "pb:1: bad argument #1 to 'defaults' ('*map' or '*array' expected)");
}

TEST_F(PbApiTest, DecodeAndEncodeHooksRunOnlyWhenEnabled) {
    // pb.hook returns the hook it replaces, nil at first, and with one argument only reads. A hook
    // that returns nothing keeps the decoded table with any changes made to it, while a returned
    // table takes its place, as wrapped shows. Nested messages run their hooks too, in decoding
    // order: potion, key, axe.
    auto r = env.DoString(R"(
        local seen = {}
        local none = pb.hook('kelo.test.Item', function(t) seen[#seen + 1] = t.name t.tagged = true end)
        local off = pb.decode('kelo.test.Player', playerBytes)
        pb.option('enable_hooks')
        local on = pb.decode('kelo.test.Player', playerBytes)
        local current = pb.hook('kelo.test.Item')
        pb.hook('kelo.test.Player', function(t) return {wrapped = t.name} end)
        local replaced = pb.decode('kelo.test.Player', playerBytes)
        local previous = pb.hook('kelo.test.Item', nil)
        pb.option('disable_hooks')
        local offAgain = pb.decode('kelo.test.Player', playerBytes)
        return none, #seen, table.concat(seen, ','), off.items[1].tagged, on.items[1].tagged, on.weapon.tagged,
               current == previous, replaced.wrapped, offAgain.name)");
    // Items are seen twice: in `on` and in `replaced`, never while hooks are off.
    const LuaValue expected[] = {nullptr, 6, "potion,key,axe,potion,key,axe", nullptr, true, true, true, "ana", "ana"};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;

    // The value an encode hook returns is written in place of the original, so ROUGE goes out as
    // RED and the item names in upper case. off is encoded before the option is set and keeps its
    // small a.
    r = env.DoString(R"(
        pb.encode_hook('kelo.test.Item', function(t) return {name = t.name:upper(), count = t.count} end)
        pb.encode_hook('kelo.test.Color', function(v) if v == 'ROUGE' then return 'RED' end end)
        local off = pb.encode('kelo.test.Item', {name = 'a'})
        pb.option('enable_enchooks')
        local bytes = pb.encode('kelo.test.Player', {items = {{name = 'a', count = 1}}, color = 'ROUGE', weapon = {name = 'b'}})
        local on = pb.decode('kelo.test.Player', bytes)
        pb.option('disable_enchooks')
        return pb.tohex(off), on.items[1].name, on.weapon.name, on.color)");
    EXPECT_EQ(r[0], LuaValue("0A 01 61"));
    EXPECT_EQ(r[1], LuaValue("A"));
    EXPECT_EQ(r[2], LuaValue("B"));
    EXPECT_EQ(r[3], LuaValue("RED"));

    struct Case { const char* code; const char* message; };
    // error with level 0 adds no position, so boom stands bare behind the module's prefix. A hook
    // stays registered after its case until another call replaces it.
    const Case cases[] = {
        {"pb.option('enable_hooks') pb.hook('kelo.test.Item', function() error('boom', 0) end) pb.decode('kelo.test.Player', playerBytes)",
         "pb:1: pb.decode: hook of 'kelo.test.Item' failed: boom"},
        {"pb.option('enable_hooks') pb.hook('kelo.test.Item', function() pb.load(schema) end) pb.decode('kelo.test.Player', playerBytes)",
         "pb:1: pb.decode: hook of 'kelo.test.Item' failed: [string \"...\"]:1: pb.load: types cannot change while an encode or decode hook runs"},
        {"pb.option('enable_enchooks') pb.encode_hook('kelo.test.Item', function() return 5 end) pb.encode('kelo.test.Item', {})",
         "pb:1: pb.encode: kelo.test.Item: encode hook gave number, table expected"},
        {"pb.hook('nope.Type', print)", "pb:1: pb.hook: type 'nope.Type' does not exist"},
        {"pb.hook('kelo.test.Item', 5)", "pb:1: bad argument #2 to 'hook' (function expected, got number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string err = ErrorOf(c.code);
        // The chunk name of the hook's own error differs by how the code was loaded: compare the rest.
        if (std::string_view(c.message).find("[string") != std::string_view::npos) {
            EXPECT_NE(err.find("pb.load: types cannot change while an encode or decode hook runs"), std::string::npos) << err;
            EXPECT_EQ(err.rfind("pb:1: pb.decode: hook of 'kelo.test.Item' failed: ", 0), 0u) << err;
        } else {
            EXPECT_EQ(err, c.message);
        }
        // A failing case stops at its error and cannot switch the options off itself; left on,
        // they would let its hook run in later chunks.
        env.DoString("pb.option('disable_hooks') pb.option('disable_enchooks')");
    }
    // A hook that adds entries to the map being encoded: the entries there when it started are written.
    r = env.DoString(R"(
        local slots = {[1] = {name = 'a'}, [2] = {name = 'b'}}
        pb.option('enable_enchooks')
        pb.encode_hook('kelo.test.Item', function(t) for k = 10, 200 do slots[k] = {name = 'late'} end end)
        local p = pb.decode('kelo.test.Player', pb.encode('kelo.test.Player', {slots = slots}))
        pb.option('disable_enchooks')
        local n = 0
        for k in pairs(p.slots) do n = n + 1 end
        return n, p.slots[1].name, p.slots[2].name)");
    // The hook adds 191 keys while the map is being encoded, and Lua does not allow new keys
    // during a traversal with next. None of them reaches the output. The names stay a and b since
    // the hook returns nothing.
    EXPECT_EQ(r[0], LuaValue(2));
    EXPECT_EQ(r[1], LuaValue("a"));
    EXPECT_EQ(r[2], LuaValue("b"));
    // A hook that swaps the state away does not pull the types from under the running decode.
    r = env.DoString(R"(
        pb.option('enable_hooks')
        pb.hook('kelo.test.Player', nil)
        pb.hook('kelo.test.Item', function(t) pb.state(nil) end)
        local p = pb.decode('kelo.test.Player', playerBytes)
        return p.items[2].name, pb.type('kelo.test.Player') == nil)");
    // The Player hook had to be removed first, or p would be its wrapped table. The type lookup
    // after the decode finds nothing, so the swap did take effect, yet the second item was still
    // decoded in full.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], LuaValue("key"));
    EXPECT_EQ(r[1], LuaValue(true));
}

TEST_F(PbApiTest, EncodeAndDecodeDefaultOptions) {
    struct Case { const char* setup; const char* expr; LuaValue expected; };
    // An empty string, a zero and the enum's zero name are normally left out; with
    // encode_default_values each becomes a tag and a zero byte: 0A 00, 10 00, 18 00. maybe = 0 is
    // written regardless, its tag A8 01 being the varint 168 = 21 * 8, field 21. The filled-in
    // settings show volume 7 only with use_default_values on as well.
    const Case cases[] = {
        {"", "pb.tohex(pb.encode('kelo.test.Item', {name = '', count = 0, color = 'COLOR_NONE'}))", ""},
        {"pb.option('encode_default_values')", "pb.tohex(pb.encode('kelo.test.Item', {name = '', count = 0, color = 'COLOR_NONE'}))",
         "0A 00 10 00 18 00"},
        {"pb.option('encode_default_values') pb.option('no_encode_default_values')", "pb.tohex(pb.encode('kelo.test.Item', {count = 0}))", ""},
        // Fields with presence of their own are written whatever their value.
        {"", "pb.tohex(pb.encode('kelo.test.Player', {maybe = 0}))", "A8 01 00"},
        {"", "pb.decode('kelo.test.Player', '').weapon", nullptr},
        {"pb.option('decode_default_message')", "pb.decode('kelo.test.Player', '').weapon.count", 0},
        {"pb.option('decode_default_message')", "pb.decode('kelo.test.Player', '').settings.volume", nullptr},
        {"pb.option('decode_default_message') pb.option('use_default_values')", "pb.decode('kelo.test.Player', '').settings.volume", 7},
        {"pb.option('decode_default_message')", "pb.decode('kelo.test.Player', '').email", nullptr},  // a oneof member
        {"pb.option('decode_default_message')", "pb.decode('kelo.test.Node', '').next.next", nullptr},  // one level only
        {"pb.option('decode_default_message') pb.option('no_decode_default_message')", "pb.decode('kelo.test.Player', '').weapon", nullptr},
        {"pb.option('encode_order')", "pb.tohex(pb.encode('kelo.test.Item', {color = 'RED', name = 'n', count = 1}))", "0A 01 6E 10 01 18 01"},
        {"pb.option('no_encode_order')", "pb.tohex(pb.encode('kelo.test.Item', {count = 1}))", "10 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " | " + c.expr);
        // Options persist in their environment, so each case gets its own; otherwise
        // encode_default_values from one row would change the bytes of the next.
        LuaEnv fresh;
        fresh.RegisterModule("pb", OpenPb);
        fresh.Globals().Set("schema", PbFixture("kelo_test.pb"));
        fresh.DoString(std::string("pb = require('pb') assert(pb.load(schema)) ") + c.setup);
        EXPECT_EQ(fresh.DoString(std::string("return ") + c.expr)[0], c.expected);
    }
}

TEST_F(PbApiTest, PackAndUnpackFlattenFieldsInNumberOrder) {
    // pack takes values by ascending field number: name 1, count 2, color 3. Unpacking a message
    // that holds only a name still gives three results, so an absent field keeps its place in the
    // list. fromhex accepts lower-case digits and blanks between bytes.
    auto r = env.DoString(R"(
        local packed = pb.pack('kelo.test.Item', 'potion', 3, 'RED')
        local same = pb.encode('kelo.test.Item', {name = 'potion', count = 3, color = 'RED'})
        local name, count, color = pb.unpack(packed, 'kelo.test.Item')
        local n = select('#', pb.unpack(pb.pack('kelo.test.Item', 'x'), 'kelo.test.Item'))
        return packed == same, name, count, color, n, pb.fromhex(pb.tohex(packed)) == packed, pb.fromhex('0a 01 61'),
               pb.typefmt('sint64'), pb.typefmt('.kelo.test.Color'), pb.typefmt('.kelo.test.Item'))");
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and a is one.
    const LuaValue expected[] = {true, "potion", 3, "RED", 3, true, "\n\x01" "a", "J", "v", "s"};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    EXPECT_EQ(ErrorOf("pb.fromhex('0g')"), "pb:1: bad argument #1 to 'fromhex' (invalid hex digit at 2)");
    EXPECT_EQ(ErrorOf("pb.fromhex('abc')"), "pb:1: bad argument #1 to 'fromhex' (odd number of hex digits)");
}

TEST_F(PbApiTest, StatesSwapWhole) {
    env.Globals().Set("common", PbFixture("common.pb"));
    // pb.state() returns the current state, pb.state(nil) installs an empty one and pb.state(s)
    // installs s; the last two return the state they replace. Options and hooks travel with the
    // types: after the switch back, \24\1 (0x18, field 3 as a varint, then 1) decodes with color
    // as the number 1 and with hooked set. Money stays in the fresh state and is unknown in old.
    auto r = env.DoString(R"(
        pb.option('enum_as_value')
        pb.option('enable_hooks')
        pb.hook('kelo.test.Item', function(t) t.hooked = true end)
        local first = pb.state()
        local old = pb.state(nil)
        local emptyType = pb.type('kelo.test.Player')
        assert(pb.load(common))
        local fresh = pb.state()
        local freshItem = pb.decode('kelo.common.Money', '\8\5').amount
        pb.state(old)
        local back = pb.decode('kelo.test.Item', '\24\1')
        local replaced = pb.state(fresh)
        local moneyInFresh = pb.type('kelo.common.Money')
        pb.state(old)
        return first == old, emptyType, freshItem, back.color, back.hooked, replaced == old, moneyInFresh,
               pb.type('kelo.common.Money'), tostring(old):sub(1, 9))");
    const LuaValue expected[] = {true, nullptr, 5, 1, true, true, ".kelo.common.Money", nullptr, "pb.State:"};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    EXPECT_EQ(ErrorOf("pb.state(5)"), "pb:1: bad argument #1 to 'state' (pb.State expected, got number)");
}

TEST_F(PbApiTest, AFailedLoadLeavesTheStateAsItWas) {
    env.Globals().Set("clash", PbFixture("clash.pb"));
    // Failure is returned as false, a position and a message, not raised. The type names are
    // joined into one string before and after, so an added, lost or reordered type would show. The
    // decode and encode that follow check that the old types still work.
    auto r = env.DoString(R"(
        local before = {}
        for name in pb.types() do before[#before + 1] = name end
        local ok, pos, err = pb.load(clash)
        local after = {}
        for name in pb.types() do after[#after + 1] = name end
        local p = pb.decode('kelo.test.Player', playerBytes)
        return ok, pos > 0, err, table.concat(before, ' ') == table.concat(after, ' '), pb.type('kelo.fine.Ok'), p.name,
               pb.tohex(pb.encode('kelo.test.Item', {count = 1})))");
    EXPECT_EQ(r[0], LuaValue(false));
    EXPECT_EQ(r[1], LuaValue(true));
    EXPECT_NE(r[2].ToString()->find("kelo.test.Player"), std::string::npos) << r[2].Describe();
    EXPECT_EQ(r[3], LuaValue(true));
    EXPECT_TRUE(r[4].IsNil());  // the good file of the failed set is not kept either
    EXPECT_EQ(r[5], LuaValue("ana"));
    EXPECT_EQ(r[6], LuaValue("10 01"));
    // The failure blocks nothing: a fresh state takes the same set.
    r = env.DoString("pb.state(nil) local ok = pb.load(clash) return ok, pb.type('kelo.fine.Ok')");
    EXPECT_EQ(r[0], LuaValue(true));
    EXPECT_EQ(r[1], LuaValue(".kelo.fine.Ok"));
}

TEST_F(PbApiTest, ArgumentErrorsUseTheStandardForm) {
    struct Case { const char* code; const char* message; };
    // A missing argument is reported as no value and an explicit nil as nil, so the two can be
    // told apart. In the method call the buffer itself is not counted: the missing string is
    // argument 1, not 2.
    const Case cases[] = {
        {"pb.encode()", "pb:1: bad argument #1 to 'encode' (string expected, got no value)"},
        {"pb.decode('kelo.test.Item', {})", "pb:1: bad argument #2 to 'decode' (string expected, got table)"},
        {"pb.load(nil)", "pb:1: bad argument #1 to 'load' (string expected, got nil)"},
        {"pb.defaults('kelo.test.Item', 5)", "pb:1: bad argument #2 to 'defaults' (table expected, got number)"},
        {"pb.unpack('', {})", "pb:1: bad argument #2 to 'unpack' (string expected, got table)"},
        {"pb.typefmt('int128')", "pb:1: bad argument #1 to 'typefmt' (unknown type 'int128')"},
        {"pb.clear('kelo.test.Item', {})", "pb:1: bad argument #2 to 'clear' (string expected, got table)"},
        {"pb.buffer.new():pack()", "pb:1: bad argument #1 to 'pack' (string expected, got no value)"},  // a method call
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
    // The failed calls above must leave the Lua stack as empty as they found it.
    EXPECT_EQ(lua_gettop(env.State()), 0);
}

}  // namespace
