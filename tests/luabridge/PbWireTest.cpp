// The "pb" module at the edges of the wire format: boundary values of every integer encoding
// against protoc's bytes, input size and nesting limits, and the low-level submodules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/luabridge/PbFixture.h"

using namespace Engine::Lua;
using Engine::Lua::test::PbFixture;

namespace {

// Drives the pb module to its limits: extreme integers, oversized, deeply nested and damaged
// input, and then the conv, buffer, slice and io submodules. Most checks are tables of small Lua
// snippets whose results are compared with C++ values, protoc's bytes or error texts. The fixture
// builds on PbEnvTest, whose SetUp has to run before Load, because Load calls pb.load through the
// global pb. Options and the input limit belong to a test's interpreter and stay in force until
// changed, so later steps of a test depend on earlier ones.
struct PbWireTest : test::PbEnvTest {
    void SetUp() override {
        PbEnvTest::SetUp();
        Load({"limits.pb"});
    }
};

// math.mininteger is used because Lua reads the digits 9223372036854775808 as a float, so the
// negated literal would not be an integer.
constexpr const char* kMin = R"(
    min = { i32 = -2147483648, i64 = math.mininteger, u32 = 1, u64 = 1, s32 = -2147483648,
            s64 = math.mininteger, f32 = 1, f64 = 1, sf32 = -2147483648, sf64 = math.mininteger,
            many = {math.mininteger, -1, 0, 1, math.maxinteger} })";
// uint64 and fixed64 of 2^64-1 are the integer -1 in Lua, as the module gives them.
constexpr const char* kMax = R"(
    max = { i32 = 2147483647, i64 = math.maxinteger, u32 = 4294967295, u64 = -1, s32 = 2147483647,
            s64 = math.maxinteger, f32 = 4294967295, f64 = -1, sf32 = 2147483647, sf64 = math.maxinteger })";

TEST_F(PbWireTest, BoundaryValuesEncodeAsProtocAndRoundTrip) {
    env.DoString(kMin);
    env.DoString(kMax);
    const std::string minBytes = PbFixture("limits_min.bin"), maxBytes = PbFixture("limits_max.bin");
    // An unreadable fixture file comes back as an empty string; stop here rather than compare
    // against nothing.
    ASSERT_FALSE(minBytes.empty());
    ASSERT_FALSE(maxBytes.empty());
    auto r = env.DoString("return pb.encode('kelo.limits.Ints', min), pb.encode('kelo.limits.Ints', max)");
    EXPECT_EQ(*r[0].ToString(), minBytes);
    EXPECT_EQ(*r[1].ToString(), maxBytes);
    // The same values written as "#" strings encode the same bytes.
    r = env.DoString(R"(
        return pb.encode('kelo.limits.Ints', { i32 = '#-2147483648', i64 = '#-9223372036854775808', u32 = 1, u64 = 1,
            s32 = -2147483648, s64 = '#-0x8000000000000000', f32 = '#1', f64 = 1, sf32 = -2147483648,
            sf64 = '#-9223372036854775808', many = {'#-9223372036854775808', -1, 0, '#1', '#0x7fffffffffffffff'} }))");
    EXPECT_EQ(*r[0].ToString(), minBytes);

    // One row per scalar field, with the values it must have in the min and the max message. The
    // repeated field many is checked separately below.
    struct Case { const char* field; LuaValue min, max; };
    const Case cases[] = {
        {"i32", -2147483648LL, 2147483647},     {"i64", INT64_MIN, INT64_MAX}, {"u32", 1, 4294967295LL},
        {"u64", 1, -1},                          {"s32", -2147483648LL, 2147483647}, {"s64", INT64_MIN, INT64_MAX},
        {"f32", 1, 4294967295LL},                {"f64", 1, -1},                {"sf32", -2147483648LL, 2147483647},
        {"sf64", INT64_MIN, INT64_MAX},
    };
    env.Globals().Set("minBytes", minBytes);
    env.Globals().Set("maxBytes", maxBytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The field name is passed as a global, so the same snippet can index the decoded table
        // for every row.
        env.Globals().Set("field", c.field);
        auto v = env.DoString("return pb.decode('kelo.limits.Ints', minBytes)[field], pb.decode('kelo.limits.Ints', maxBytes)[field]");
        EXPECT_EQ(v[0], c.min);
        EXPECT_EQ(v[1], c.max);
    }
    // Joining the list checks the order of the elements as well as their values.
    r = env.DoString("return table.concat(pb.decode('kelo.limits.Ints', minBytes).many, ' ')");
    EXPECT_EQ(r[0], LuaValue("-9223372036854775808 -1 0 1 9223372036854775807"));
}

TEST_F(PbWireTest, Int64StringsOnlyForValuesOutside32Bits) {
    env.Globals().Set("minBytes", PbFixture("limits_min.bin"));
    env.Globals().Set("maxBytes", PbFixture("limits_max.bin"));
    struct Case { const char* option; const char* field; const char* bytes; LuaValue expected; };
    // 64-bit values become strings by their size, not by their type: u64 gives a string for its
    // maximum but the integer 1 for its minimum. Unsigned fields print as unsigned, so the value
    // that is -1 as a Lua integer reads "#18446744073709551615". Hex strings keep the sign in
    // front of the prefix, as in "#-0x8000000000000000".
    const Case cases[] = {
        {"int64_as_string", "i64", "minBytes", "#-9223372036854775808"},
        {"int64_as_string", "i64", "maxBytes", "#9223372036854775807"},
        {"int64_as_string", "u64", "maxBytes", "#18446744073709551615"},
        {"int64_as_string", "f64", "maxBytes", "#18446744073709551615"},
        {"int64_as_string", "u64", "minBytes", 1},
        {"int64_as_string", "i32", "minBytes", -2147483648LL},  // 32-bit fields never become strings
        {"int64_as_string", "u32", "maxBytes", 4294967295LL},
        {"int64_as_hexstring", "sf64", "minBytes", "#-0x8000000000000000"},
        {"int64_as_hexstring", "s64", "maxBytes", "#0x7fffffffffffffff"},
        {"int64_as_hexstring", "f64", "minBytes", 1},
        {"int64_as_number", "u64", "maxBytes", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.field);
        // Each row sets its own option before decoding, and a later int64_as_ option replaces the
        // earlier one, so the rows don't depend on their order.
        auto r = env.DoString(std::string("pb.option('") + c.option + "') return pb.decode('kelo.limits.Ints', " + c.bytes +
                              ")." + c.field);
        EXPECT_EQ(r[0], c.expected);
    }
    // Values inside the range stay integers under every option, outside it strings round-trip.
    auto r = env.DoString(R"(
        pb.option('int64_as_string')
        local t = pb.decode('kelo.limits.Ints', pb.encode('kelo.limits.Ints', {i64 = 4294967295, s64 = -2147483648,
                                                                             sf64 = 4294967296, u64 = '#18446744073709551615'}))
        local back = pb.decode('kelo.limits.Ints', pb.encode('kelo.limits.Ints', t))
        return math.type(t.i64), math.type(t.s64), t.sf64, back.u64)");
    EXPECT_EQ(r[0], LuaValue("integer"));
    EXPECT_EQ(r[1], LuaValue("integer"));
    EXPECT_EQ(r[2], LuaValue("#4294967296"));
    EXPECT_EQ(r[3], LuaValue("#18446744073709551615"));
}

TEST_F(PbWireTest, InputsLargerThanTheLimitAreRefused) {
    // The limit can be lowered, never raised past the wire format's 2 GiB - 1.
    EXPECT_EQ(SetPbInputLimit(env.State(), size_t{5} << 30), size_t{0x7fffffff});
    EXPECT_EQ(SetPbInputLimit(env.State(), size_t{4} << 30), size_t{0x7fffffff});
    // From here on a message may hold 4 bytes, so the 5-byte inputs below are just one byte too
    // long.
    EXPECT_EQ(SetPbInputLimit(env.State(), 4), 4u);
    const char* big = "pb:1: pb.decode: input of 5 bytes is larger than the 4 bytes a message may hold";
    // The limit applies alike to a string, a buffer and a slice, and to pb.unpack, which names
    // itself in the message.
    EXPECT_EQ(ErrorOf("pb.decode('kelo.limits.Ints', '\\8\\1\\16\\1\\0')"), big);
    EXPECT_EQ(ErrorOf("pb.decode('kelo.limits.Ints', pb.buffer.new('\\8\\1\\16\\1\\0'))"), big);
    EXPECT_EQ(ErrorOf("pb.decode('kelo.limits.Ints', pb.slice.new('\\8\\1\\16\\1\\0'))"), big);
    EXPECT_EQ(ErrorOf("pb.unpack('\\8\\1\\16\\1\\0', 'kelo.limits.Ints')"),
              "pb:1: pb.unpack: input of 5 bytes is larger than the 4 bytes a message may hold");
    // Exactly 4 bytes still pass: 8, 1 sets field 1 to 1 and 16, 2 sets field 2, i64, to 2.
    EXPECT_EQ(env.DoString("return pb.decode('kelo.limits.Ints', '\\8\\1\\16\\2').i64")[0], LuaValue(2));
    // A view of the last 4 bytes fits.
    EXPECT_EQ(env.DoString("return pb.decode('kelo.limits.Ints', pb.slice.new('\\0\\8\\1\\16\\2', 2)).i64")[0], LuaValue(2));
    // The limit has to go back up, or the longer inputs below would be refused for their size
    // before their content is looked at.
    SetPbInputLimit(env.State(), size_t{0x7fffffff});
    // Lengths inside the input that claim more than there is (4 GiB and more) are malformed, not cut.
    struct Case { const char* bytes; const char* why; };
    // Tag 90 is field 11, length-delimited. The length 128 128 128 128 16 puts 16 at bit 28, which
    // is 2^32. Held in 32 bits it would become 0 and pass as an empty list, so the error shows
    // that the length is kept whole.
    const Case cases[] = {
        {"\\90\\128\\128\\128\\128\\16", "kelo.limits.Ints.many: truncated value"},       // 4 GiB
        {"\\90\\255\\255\\255\\255\\255\\1", "kelo.limits.Ints.many: truncated value"},   // 32 GiB
        {"\\8\\255\\255\\255\\255\\255\\255\\255\\255\\255\\127", "kelo.limits.Ints.i32: truncated value"},  // 11-byte varint
        {"\\11\\8\\1", "kelo.limits.Ints: bad value of field 1"},  // a group that never ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string err = ErrorOf(std::string("pb.decode('kelo.limits.Ints', '") + c.bytes + "')");
        // Only the reason is searched for, as the full message also carries the type name and the
        // byte count.
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
}

TEST_F(PbWireTest, NestingIsBoundedBothWays) {
    // 100 levels below the top are fine; one more is refused when encoding and when decoding.
    auto r = env.DoString(R"(
        local function tree(n) local t = {value = n} for i = 1, n do t = {child = t} end return t end
        local ok = pb.encode('kelo.limits.Tree', tree(100))
        local back = pb.decode('kelo.limits.Tree', ok)
        local depth = 0
        while back.child do back = back.child depth = depth + 1 end
        local okEncode = pcall(pb.encode, 'kelo.limits.Tree', tree(101))
        -- One more level written by hand: field 1, length-delimited.
        local deeper = pb.buffer.new():pack('vs', 10, ok):result()
        local okDecode, err = pcall(pb.decode, 'kelo.limits.Tree', deeper)
        return depth, back.value, okEncode, okDecode, err)");
    EXPECT_EQ(r[0], LuaValue(100));
    // The leaf holds the n it was built with, so 100 here proves that the innermost message
    // arrived intact.
    EXPECT_EQ(r[1], LuaValue(100));
    EXPECT_EQ(r[2], LuaValue(false));
    EXPECT_EQ(r[3], LuaValue(false));
    EXPECT_NE(r[4].ToString()->find("kelo.limits.Tree: messages nested too deep"), std::string::npos) << r[4].Describe();
    // Unknown groups nested past the limit are refused too, not skipped by recursion without end.
    std::string groups(300, '\x0b');  // field 1, start group, 300 times
    env.Globals().Set("groups", groups);
    // Hitting the limit inside a skipped group is reported as a bad value of the field, not as
    // messages nested too deep.
    EXPECT_NE(ErrorOf("pb.decode('kelo.limits.Tree', groups)").find("bad value of field 1"), std::string::npos);
}

TEST_F(PbWireTest, DamagedBytesDecodeOrFailCleanly) {
    // Every truncation and several single-byte changes of protoc's bytes: each decode gives a table
    // or the malformed-bytes error, nothing else.
    Load({"kelo_test.pb"});
    env.Globals().Set("player", PbFixture("player.bin"));
    env.Globals().Set("limits", PbFixture("limits_min.bin"));
    // The loops try every proper prefix, from zero bytes to all but the last, then put each of
    // eight byte values at every position. Errors are matched as plain text (the 'true' passed to
    // find), since dots are wildcards in Lua patterns. An error of another kind is collected in
    // other, so a failure shows its text.
    auto r = env.DoString(R"(
        local decoded, refused, other = 0, 0, {}
        local function try(type, bytes)
            local ok, err = pcall(pb.decode, type, bytes)
            if ok then decoded = decoded + 1
            elseif tostring(err):find('pb.decode: malformed bytes for type', 1, true) then refused = refused + 1
            else other[#other + 1] = tostring(err) end
        end
        pb.option('use_default_values')
        for _, case in ipairs({{'kelo.test.Player', player}, {'kelo.limits.Ints', limits}}) do
            local type, bytes = case[1], case[2]
            for n = 0, #bytes - 1 do try(type, bytes:sub(1, n)) end
            for i = 1, #bytes do
                for _, b in ipairs({0, 1, 0x7f, 0x80, 0xff, 0x0b, 0x0c, 0x12}) do
                    try(type, bytes:sub(1, i - 1) .. string.char(b) .. bytes:sub(i + 1))
                end
            end
        end
        return decoded, refused, table.concat(other, ' | '))");
    // Both counters must be above zero: that shows the changes produced decodable as well as
    // refused input, and that the loops ran at all. A result that isn't an integer counts as 0 and
    // fails.
    EXPECT_GT(r[0].ToInteger().value_or(0), 0);
    EXPECT_GT(r[1].ToInteger().value_or(0), 0);
    EXPECT_EQ(r[2], LuaValue(""));
}

TEST_F(PbWireTest, ConvMatchesTheWireForms) {
    struct Case { const char* call; LuaValue expected; };
    // The 32-bit functions use the low 32 bits only: 4294967295 becomes -1 as int32, and
    // 4294967296 becomes 0 as uint32. The sint forms are zigzag, where n >= 0 maps to 2n and n < 0
    // to -2n - 1, so -1 gives 1 and -2147483648 gives 4294967295. For math.maxinteger the result
    // is 2^64 - 2, which a Lua integer shows as -2. The float forms give the IEEE bit pattern as
    // an integer; that of -2.0 has the top bit set, hence the cast.
    const Case cases[] = {
        {"encode_int32(-1)", -1},
        {"encode_int32(4294967295)", -1},
        {"decode_int32(4294967295)", -1},
        {"encode_uint32(-1)", 4294967295LL},
        {"decode_uint32(4294967296)", 0},
        {"encode_sint32(-1)", 1},
        {"encode_sint32(-2147483648)", 4294967295LL},
        {"decode_sint32(4294967295)", -2147483648LL},
        {"encode_sint64(math.mininteger)", -1},
        {"decode_sint64(-1)", INT64_MIN},
        {"encode_sint64(math.maxinteger)", -2},
        {"decode_sint64('#18446744073709551614')", INT64_MAX},
        {"encode_float(1.0)", 0x3f800000},
        {"decode_float(0x3f800000)", 1.0},
        {"encode_double(-2.0)", static_cast<int64_t>(0xc000000000000000ULL)},
        {"decode_double(0x3ff0000000000000)", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(env.DoString(std::string("return require('pb.conv').") + c.call)[0], c.expected);
    }
    EXPECT_EQ(ErrorOf("pb.conv.encode_int32({})"), "pb:1: bad argument #1 to 'encode_int32' (integer expected, got table)");
}

TEST_F(PbWireTest, BufferPacksWhatSliceUnpacks) {
    struct Case { const char* pack; const char* hex; };
    // 'v' writes 300 as AC 02, seven bits per byte with the lowest first. 'i' extends -1 to 64
    // bits and so takes ten bytes, while 'j' zigzags it into one. Parentheses put a length before
    // their content: in 'v((v))' the inner length is 2 and the outer 3, as it includes the inner
    // length byte. '#' does this afterwards: with 0A 01 02 in the buffer and position 2, it
    // inserts the length 2 before 01 02.
    const Case cases[] = {
        {"b:pack('v', 300)", "AC 02"},
        {"b:pack('i', -1)", "FF FF FF FF FF FF FF FF FF 01"},
        {"b:pack('j J', -1, math.mininteger)", "01 FF FF FF FF FF FF FF FF FF 01"},
        {"b:pack('d q', 1, 2)", "01 00 00 00 02 00 00 00 00 00 00 00"},
        {"b:pack('f', 1.0)", "00 00 80 3F"},
        {"b:pack('s b', 'ab', true)", "02 61 62 01"},
        {"b:pack('v(vv)', 10, 1, 2)", "0A 02 01 02"},
        {"b:pack('v((v))', 10, 300)", "0A 03 02 AC 02"},
        {"b:pack('vvv', 10, 1, 2) b:pack('#', 2)", "0A 02 01 02"},
        {"b:pack('c', '\\1\\2')", "01 02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pack);
        // A new buffer for each row, since pack appends to what is already there.
        auto r = env.DoString(std::string("local b = pb.buffer.new() ") + c.pack + " return b:tohex(), #b");
        EXPECT_EQ(r[0], LuaValue(c.hex));
    }
    // The slice skips the 'x', and its positions count from the start of the view: '*v' at 1 reads
    // 150 again. enter narrows the view to the two bytes written by '(vj)', 07 and 05, which read
    // as 7 and -3 and leave nothing, at level 2. leave goes back to level 1, after the group. '+q'
    // with 1000 jumps beyond the end, so it gives no value.
    auto r = env.DoString(R"(
        local b = pb.buffer.new('x')
        b:pack('v s (vj) F y X', 150, 'hi', 7, -3, 0.5, -5, '#-1')
        local s = pb.slice.new(b:result(), 2)
        local v, str = s:unpack('vs')
        s:enter()
        local inner1, inner2 = s:unpack('vj')
        local levels, innerLeft = s:level(), #s
        local _, lv = s:leave()
        local f, y, x = s:unpack('FyX')
        local at = s:unpack('@')
        local again = s:unpack('*v', 1)
        local none = select('#', s:unpack('+q', 1000))
        return v, str, inner1, inner2, levels, innerLeft, lv, f, y, x, at, again, none, #s, tostring(b):sub(1, 10))");
    const LuaValue expected[] = {150, "hi", 7, -3, 2, 0, 1, 0.5, -5, -1, 29, 150, 0, 0, "pb.Buffer:"};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    // A read past the view stops the unpack: the values before it come back, nothing after.
    r = env.DoString("local s = pb.slice.new('\\1\\2\\128') return select('#', s:unpack('vvvv')), s:unpack('@')");
    EXPECT_EQ(r[0], LuaValue(2));
    EXPECT_EQ(r[1], LuaValue(3));
    // A negative end counts from the back: 2 to -2 of "abcdef" is "bcde". The range given to
    // result is relative to that view, so 2 to 3 is "cd".
    r = env.DoString("local s = pb.slice.new('abcdef', 2, -2) return s:result(), #s, s:result(2, 3), s:level(1)");
    EXPECT_EQ(r[0], LuaValue("bcde"));
    EXPECT_EQ(r[1], LuaValue(4));
    EXPECT_EQ(r[2], LuaValue("cd"));
    EXPECT_EQ(r[3], LuaValue(2));
    struct Bad { const char* code; const char* message; };
    // pack is called as a method, so the buffer is argument 1, the format 2 and the first value 3.
    // The unmatched '(' is only noticed after the value has been used, hence argument 4. For
    // enter, the byte 1 is a length with no content behind it.
    const Bad bad[] = {
        {"pb.buffer.new():pack('v', {})", "pb:1: pb.buffer.pack: integer expected, got table (format 'v', argument #3)"},
        {"pb.buffer.new():pack('(v', 1)", "pb:1: pb.buffer.pack: unmatched '(' (format '(v', argument #4)"},
        {"pb.buffer.new():pack('z', 1)", "pb:1: pb.buffer.pack: invalid format 'z' (format 'z', argument #3)"},
        {"pb.buffer.new():pack('v')", "pb:1: pb.buffer.pack: no value for format 'v' (format 'v', argument #3)"},
        {"pb.slice.new('\\1'):enter()", "pb:1: pb.slice.enter: no length-delimited value at byte 1"},
        {"pb.slice.new('\\1'):unpack('Z')", "pb:1: pb.slice.unpack: invalid format 'Z' in 'Z'"},
        {"pb.slice.new({})", "pb:1: bad argument #1 to 'new' (string expected, got table)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
}

TEST_F(PbWireTest, IoWritesAndReadsBinaryFiles) {
    // The process id keeps test processes running at the same time from writing to the same file.
    auto path = std::filesystem::temp_directory_path() / ("kelo_pb_io_" + std::to_string(::getpid()) + ".bin");
    env.Globals().Set("path", path.string());
    // dump writes its arguments one after the other. The first io.read is cut to one value by its
    // place in the list, while the last one passes on both nil and its message, as r[2] and r[3].
    auto r = env.DoString(R"(
        local io = require('pb.io')
        local ok = io.dump(path, '\0\1', '\255')
        return ok, io.read(path), io.read(path .. '.missing'))");
    std::filesystem::remove(path);
    EXPECT_EQ(r[0], LuaValue(true));
    // The length is given explicitly because the data starts with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(r[1], LuaValue(std::string("\0\1\xff", 3)));
    EXPECT_TRUE(r[2].IsNil());
    EXPECT_NE(r[3].ToString()->find(".missing' failed"), std::string::npos);
    // The result checked is the second: pb.slice and require('pb.slice') must be the same table.
    EXPECT_EQ(env.DoString("return pb.io == require('pb.io'), pb.slice == require('pb.slice')")[1], LuaValue(true));
}

}  // namespace
