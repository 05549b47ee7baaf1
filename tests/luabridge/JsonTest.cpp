// The "rapidjson" module as scripts use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

using namespace Engine::Lua;

namespace {

// Runs short Lua chunks against the rapidjson module and compares the values, texts and error
// messages that come back. The fixture leaves the module in the global json, which later chunks
// read, and its helpers reduce a chunk to one value, one string or one error message. Test
// documents and paths are mostly passed as Lua globals, so they need no Lua quoting. Failed
// encodes raise Lua errors, while malformed text makes decode and load return nil and a message.
struct JsonTest : ::testing::Test {
    void SetUp() override {
        env.RegisterModule("rapidjson", OpenRapidJson);
        env.DoString("json = require('rapidjson')");
    }
    LuaValue One(std::string_view code) { return env.DoString(code, "@json")[0]; }
    // A result that is not a string comes back as a description in parentheses, so a wrong type
    // shows as a readable mismatch and no empty value is dereferenced.
    std::string Str(std::string_view code) {
        LuaValue v = One(code);
        return v.ToString() ? *v.ToString() : "(not a string: " + v.Describe() + ")";
    }
    // The leading @ makes Lua take the rest of the chunk name as a source name, hence the json:1:
    // prefix in the expected messages. A chunk that succeeds gives a placeholder text, so a
    // missing error fails the comparison.
    std::string ErrorOf(std::string_view code) {
        try {
            env.DoString(code, "@json");
        } catch (const LuaException& e) {
            return e.Message();
        }
        return "(no error)";
    }
    LuaEnv env;
};

TEST_F(JsonTest, EncodesValuesAndTellsArraysFromObjects) {
    struct Case { const char* expr; const char* json; };
    // Unmarked tables become arrays here when their keys run from 1 without gaps or extras: a hole
    // at 2 or an added x gives an object with string keys, and so does an empty table. Whole
    // floats keep their .0, so 2^53, a float in Lua, is not written as an integer.
    const Case cases[] = {
        {"{}", "{}"},
        {"json.array()", "[]"},
        {"json.object({1, 2})", R"({"1":1,"2":2})"},
        {"{1, 2, 3}", "[1,2,3]"},
        {"{[1] = 'a', [3] = 'c'}", R"({"1":"a","3":"c"})"},
        {"{1, 2, x = 3}", R"({"1":1,"2":2,"x":3})"},
        {"setmetatable({}, {__jsontype = 'array'})", "[]"},
        {"3.0", "3.0"},
        {"-2.0", "-2.0"},
        {"2^53", "9007199254740992.0"},
        {"-0.0", "-0.0"},
        {"3", "3"},
        {"0.5", "0.5"},
        {"1e300", "1e300"},
        {"math.maxinteger", "9223372036854775807"},
        {"json.null", "null"},
        {"{json.null, true, false}", "[null,true,false]"},
        {"'q\"\\n'", R"("q\"\n")"},
        {"{a = {b = {}}}", R"({"a":{"b":{}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // Lua walks hash keys in no fixed order, so sort_keys is needed before the output can be
        // compared as text.
        EXPECT_EQ(Str(std::string("return json.encode(") + c.expr + ", {sort_keys = true})"), c.json);
    }
    EXPECT_EQ(Str("return json.encode({}, {empty_table_as_array = true})"), "[]");
    // keys are byte strings: a NUL inside one neither cuts it short nor merges it with another
    EXPECT_EQ(Str("return json.encode({['a\\0b'] = 1, ['a\\0a'] = 2, a = 3, ['\\255'] = 4}, {sort_keys = true})"),
              "{\"a\":3,\"a\\u0000a\":2,\"a\\u0000b\":1,\"\xff\":4}");
    EXPECT_EQ(Str("return json.encode({b = 1, a = {2}}, {sort_keys = true, pretty = true})"),
              "{\n    \"a\": [\n        2\n    ],\n    \"b\": 1\n}");
}

TEST_F(JsonTest, EncodeErrors) {
    struct Case { const char* code; const char* message; };
    // Depth counts tables: {{{}}} is three levels against a limit of 2, and 200 wraps around one
    // table give 201 against the default of 128. Asking for 1e9 does not lift the ceiling of
    // 100000. A cycle is reported whether a table holds itself directly or through another table.
    const Case cases[] = {
        {"json.encode(print)", "json:1: rapidjson.encode: unsupported value type 'function'"},
        {"json.encode({f = io.stdout})", "json:1: rapidjson.encode: unsupported value type 'userdata'"},
        {"json.encode(coroutine.create(print))", "json:1: rapidjson.encode: unsupported value type 'thread'"},
        {"json.encode(0/0)", "json:1: rapidjson.encode: NaN and infinity cannot be encoded"},
        {"json.encode({math.huge})", "json:1: rapidjson.encode: NaN and infinity cannot be encoded"},
        {"local t = {} t.self = t json.encode(t)", "json:1: rapidjson.encode: reference cycle in table"},
        {"json.encode({{{}}}, {max_depth = 2})", "json:1: rapidjson.encode: nesting deeper than max_depth 2"},
        {"local t = {} for i = 1, 200 do t = {t} end json.encode(t)",
         "json:1: rapidjson.encode: nesting deeper than max_depth 128"},
        {"local t = {} t[1] = {t} json.encode(t)", "json:1: rapidjson.encode: reference cycle in table"},
        {"local t = {} for i = 1, 100001 do t = {t} end json.encode(t, {max_depth = 1e9})",
         "json:1: rapidjson.encode: nesting deeper than max_depth 100000"},
        {"json.encode({}, 5)", "json:1: rapidjson.encode: options must be a table, got number"},
        {"json.encode()", "json:1: bad argument #1 to 'encode' (value expected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
    // Values left on the Lua stack by failed calls would add up.
    EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST_F(JsonTest, DecodesWithIntegerFloatAndNullKinds) {
    // A number's kind follows its spelling and size: 1.0 is a float, and 18446744073709551615
    // exceeds the signed 64-bit maximum, so it becomes a float too. The empty b and c encode back
    // as {} and [], so decoding must remember which kind of container each was.
    auto r = env.DoString(R"(
        local v = json.decode('{"a":[1,2.5,"x",true,null,1.0],"b":{},"c":[],"big":9223372036854775807,"huge":18446744073709551615}')
        return math.type(v.a[1]), math.type(v.a[2]), v.a[3], v.a[4], v.a[5] == json.null, math.type(v.a[6]),
               json.encode(v.b), json.encode(v.c), v.big, math.type(v.huge))");
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0], LuaValue("integer"));
    EXPECT_EQ(r[1], LuaValue("float"));
    EXPECT_EQ(r[2], LuaValue("x"));
    EXPECT_EQ(r[3], LuaValue(true));
    EXPECT_EQ(r[4], LuaValue(true));
    EXPECT_EQ(r[5], LuaValue("float"));
    EXPECT_EQ(r[6], LuaValue("{}"));
    EXPECT_EQ(r[7], LuaValue("[]"));
    EXPECT_EQ(r[8], LuaValue(INT64_MAX));
    EXPECT_EQ(r[9], LuaValue("float"));
}

TEST_F(JsonTest, DecodeErrorsReturnNilAndMessageWithOffset) {
    struct Case { const char* json; const char* message; };
    // The number in parentheses is a zero-based byte offset. In {"a":} the closing brace sits at
    // 5, where a value was due; the unclosed [1,2 fails at 4, its end.
    const Case cases[] = {
        {R"({"a":})", "Invalid value. (5)"},
        {"[1,2", "Missing a comma or ']' after an array element. (4)"},
        {"1 2", "The document root must not be followed by other values. (2)"},
        {"", "The document is empty. (0)"},
        {"[NaN]", "Invalid value. (1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        env.Globals().Set("input", std::string(c.json));
        auto r = env.DoString("return json.decode(input)");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(r[0].IsNil());
        EXPECT_EQ(r[1], LuaValue(c.message));
    }
    // Both deep inputs hit the same limit of 1000 open containers. A bracket takes one byte, so
    // the one at offset 1000 is the first refused; an object level takes five bytes, so the 1001st
    // brace is at 1000 * 5 = 5000.
    std::string deep(5000, '[');
    env.Globals().Set("input", deep);
    auto r = env.DoString("return json.decode(input)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].IsNil());
    EXPECT_EQ(r[1], LuaValue("Nesting too deep. (1000)"));
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    env.Globals().Set("input", objects);
    r = env.DoString("return json.decode(input)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].IsNil());
    EXPECT_EQ(r[1], LuaValue("Nesting too deep. (5000)"));
    EXPECT_NE(ErrorOf("json.decode({})").find("bad argument #1 to 'decode'"), std::string::npos);
}

TEST_F(JsonTest, RoundTripsThroughTextAndFiles) {
    const char* doc = R"({"list":[1,2.5,{"k":"v"},[]],"name":"kelo","none":null,"obj":{},"yes":true})";
    env.Globals().Set("doc", std::string(doc));
    EXPECT_EQ(Str("return json.encode(json.decode(doc), {sort_keys = true})"), doc);

    auto dir = std::filesystem::temp_directory_path() / ("kelo_json_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    env.Globals().Set("path", (dir / "out.json").string());
    env.Globals().Set("bad", (dir / "missing" / "out.json").string());
    // dump reports failure as false and a message, while load raises and so needs pcall. As pcall
    // calls load directly, there is no calling Lua line to name, and the message has no position
    // in front.
    auto r = env.DoString(R"(
        local ok = json.dump(json.decode(doc), path, {sort_keys = true})
        local back = json.load(path)
        local failed, why = json.dump({}, bad)
        local none, msg = pcall(json.load, bad)
        return ok, json.encode(back, {sort_keys = true}), failed, why, none, msg)");
    EXPECT_EQ(r[0], LuaValue(true));
    EXPECT_EQ(r[1], LuaValue(doc));
    EXPECT_EQ(r[2], LuaValue(false));
    EXPECT_EQ(r[3], LuaValue("cannot write file '" + (dir / "missing" / "out.json").string() + "'"));
    EXPECT_EQ(r[4], LuaValue(false));
    EXPECT_EQ(r[5], LuaValue("rapidjson.load: cannot open file '" + (dir / "missing" / "out.json").string() + "'"));
    std::filesystem::remove_all(dir);
}

TEST_F(JsonTest, ObjectAndArrayMarkTablesInPlace) {
    // The identity check proves that the given table itself is marked and returned. A later mark
    // replaces an earlier one, so flipped encodes as [], and a table that already has a metatable
    // can still be marked.
    auto r = env.DoString(R"(
        local t = {1, 2}
        local same = json.object(t) == t
        local withMeta = setmetatable({}, {__index = {}})
        json.array(withMeta)
        local flipped = json.array(json.object({}))
        return same, json.encode(t, {sort_keys = true}), json.encode(withMeta), json.encode(flipped),
               getmetatable(json.decode('[]')) == getmetatable(json.array()))");
    EXPECT_EQ(r[0], LuaValue(true));
    EXPECT_EQ(r[1], LuaValue(R"({"1":1,"2":2})"));
    EXPECT_EQ(r[2], LuaValue("[]"));
    EXPECT_EQ(r[3], LuaValue("[]"));
    EXPECT_EQ(r[4], LuaValue(true));
    EXPECT_EQ(One("return json.encode(json.object())"), LuaValue("{}"));  // the shared metatables stay apart
}

// Nesting far beyond what a C stack could recurse through encodes when max_depth allows it.
TEST_F(JsonTest, EncodesDeepTablesWithoutRecursing) {
    // Wrapping the first table 99999 times gives 100000 levels, exactly the limit passed. Each
    // level adds an opening and a closing bracket, so the text is 200000 bytes long.
    auto r = env.DoString(R"(
        local t = {}
        for i = 1, 99999 do t = {t} end
        local a = json.encode(t, {max_depth = 100000})
        local o = {}
        for i = 1, 50000 do o = {k = o} end
        local b = json.encode(o, {max_depth = 100000, sort_keys = true})
        return #a, a:sub(1, 3), #b, b:sub(1, 10), json.decode(a) == nil)");
    EXPECT_EQ(r[0], LuaValue(lua_Integer{200000}));
    EXPECT_EQ(r[1], LuaValue("[[["));
    // Each of the 50000 wraps costs six bytes, five for {"k": and one for the closing brace, and
    // the innermost {} adds two, which makes 300002.
    EXPECT_EQ(r[2], LuaValue(lua_Integer{50000 * 6 + 2}));
    EXPECT_EQ(r[3], LuaValue(R"({"k":{"k":)"));
    EXPECT_EQ(r[4], LuaValue(true));  // decoding keeps its own limit
    EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST_F(JsonTest, FloatsStayFloatsAndIntegersIntegers) {
    // Printing math.type beside the value keeps 3.0 and 3 from passing for each other. With 17
    // digits 1e300 shows as 1.0000000000000001e+300, the same double. 2^63 is one past the largest
    // integer and stays a float.
    auto r = env.DoString(R"(
        local v = json.decode(json.encode({3.0, 3, -0.0, 1e300, 2^63, math.mininteger}))
        local out = {}
        for i = 1, 6 do out[#out + 1] = math.type(v[i]) .. ' ' .. string.format(math.type(v[i]) == 'float' and '%.17g' or '%d', v[i]) end
        return table.concat(out, ', '))");
    EXPECT_EQ(r[0], LuaValue("float 3, integer 3, float -0, float 1.0000000000000001e+300, "
                             "float 9.2233720368547758e+18, integer -9223372036854775808"));
}

// Uses the same format as the Lua expression in the next test. Seventeen significant digits tell
// any two different finite doubles apart, and negative zero prints as -0, so comparing texts also
// checks the sign.
std::string Repr(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "float %.17g", d);
    return buf;
}

TEST_F(JsonTest, DecodesNumbersToTheirNearestValue) {
    const std::string longUnderflow = "1." + std::string(400, '0') + "1e-320";  // just above 1e-320, a subnormal
    const std::string tinyFraction = "0." + std::string(400, '0') + "1";
    // One step past either signed 64-bit limit gives the nearest float. -0 is an integer and loses
    // its sign, while -0.0E999 is a float and keeps it. Digits and exponent must be weighed
    // together: 1 with 400 zeros and e-720 is 1e400 * 1e-720 = 1e-320.
    const std::pair<std::string, std::string> cases[] = {
        {"0", "integer 0"},
        {"-0", "integer 0"},
        {"9223372036854775807", "integer 9223372036854775807"},
        {"-9223372036854775808", "integer -9223372036854775808"},
        {"9223372036854775808", Repr(9223372036854775808.0)},
        {"-9223372036854775809", Repr(-9223372036854775809.0)},
        {"18446744073709551615", Repr(18446744073709551615.0)},
        {"184467440737095516155", Repr(184467440737095516155.0)},
        {"1.0", Repr(1.0)},
        {"1e2", Repr(100.0)},
        {"0.1", Repr(0.1)},
        {"-2.5E-3", Repr(-2.5e-3)},
        {"1.7976931348623157e308", Repr(1.7976931348623157e308)},
        {"2.2250738585072011e-308", Repr(2.2250738585072011e-308)},
        {"4.9e-324", Repr(4.9e-324)},
        {longUnderflow, Repr(1e-320)},
        {tinyFraction, Repr(0.0)},
        {"1e-400", Repr(0.0)},
        {"-1e-400", Repr(-0.0)},
        {"123456789012345678901234567890e-10", Repr(12345678901234567890.1234567890)},
        // in range, though RapidJSON's scanner refuses them
        {"1" + std::string(400, '0') + "e-720", Repr(1e-320)},
        {"0e400", Repr(0.0)},
        {"-0.0E999", Repr(-0.0)},
        {"17" + std::string(307, '0'), Repr(1.7e308)},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json.substr(0, 40));
        env.Globals().Set("input", json);
        // Zero counts as true in Lua, so the expression falls through to the message e only when
        // decoding gave nil.
        auto r = env.DoString("local v, e = json.decode(input) "
                              "return v and (math.type(v) .. ' ' .. string.format(math.type(v) == 'float' and '%.17g' or '%d', v)) or e");
        EXPECT_EQ(r[0], LuaValue(expected));
    }
    // the second look leaves strings, integers and the other numbers as they were
    env.Globals().Set("input", "[\"0e400\", 0e400, 12, -3.5, \"\\\"1e999\", 1" + std::string(400, '0') + "e-720]");
    auto mixed = env.DoString("local v = json.decode(input) return v[1], math.type(v[2]), v[2], v[3], v[4], v[5], v[6] == 1e-320");
    EXPECT_EQ(mixed, (std::vector<LuaValue>{LuaValue("0e400"), LuaValue("float"), LuaValue(0.0), LuaValue(12), LuaValue(-3.5),
                                            LuaValue("\"1e999"), LuaValue(true)}));
    // beyond the float range: an error, never infinity or a wrapped value
    const std::pair<std::string, std::string> errors[] = {
        {"3.37e308", "Number too big to be stored in double. (0)"},
        {"[1, -1.8e308]", "Number too big to be stored in double. (4)"},
        {"168547757976648623157e308", "Number too big to be stored in double. (0)"},
        {"1e400", "Number too big to be stored in double. (0)"},
        {std::string(400, '9'), "Number too big to be stored in double. (0)"},
        {"[0e400, 1" + std::string(400, '0') + "]", "Number too big to be stored in double. (8)"},
    };
    // The offset points at the offending number: in the last input 0e400 is accepted and the
    // number after it starts at byte 8. 3.37e308 has an ordinary exponent but is still above the
    // largest double, about 1.797e308.
    for (const auto& [json, message] : errors) {
        SCOPED_TRACE(json.substr(0, 40));
        env.Globals().Set("input", json);
        auto r = env.DoString("return json.decode(input)");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(r[0].IsNil());
        EXPECT_EQ(r[1], LuaValue(message));
    }
}

TEST_F(JsonTest, IsObjectAndIsArrayTellHowATableEncodes) {
    struct Case { const char* expr; bool object, array; };
    // For the tables listed exactly one answer is true, even when they are empty or unmarked; for
    // the other values both are false. A mark wins over the contents: {1, 2} is an array until
    // json.object marks it.
    const Case cases[] = {
        {"json.object()", true, false},
        {"json.array()", false, true},
        {"json.decode('{}')", true, false},
        {"json.decode('[]')", false, true},
        {"json.decode('[1]')", false, true},
        {"{}", true, false},
        {"{1, 2}", false, true},
        {"{a = 1}", true, false},
        {"json.object({1, 2})", true, false},
        {"setmetatable({}, {__jsontype = 'array'})", false, true},
        {"'[]'", false, false},
        {"nil", false, false},
        {"json.null", false, false},
        {"42", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // Going through a local passes nil as a real argument, which gives two false answers; a
        // call with no argument raises instead.
        auto r = env.DoString(std::string("local v = ") + c.expr + " return json.isobject(v), json.isarray(v)");
        EXPECT_EQ(r[0], LuaValue(c.object));
        EXPECT_EQ(r[1], LuaValue(c.array));
    }
    EXPECT_NE(ErrorOf("json.isobject()").find("bad argument #1 to 'isobject'"), std::string::npos);
}

// Files in UTF-16 and UTF-32, either byte order, with or without a byte-order mark.
TEST_F(JsonTest, LoadsFilesInEveryUnicodeEncodingAndRaisesForMissingOnes) {
    auto dir = std::filesystem::temp_directory_path() / ("kelo_json_utf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::u32string text = U"{\"k\": [\"h\u00e9\U0001F600\", 1.5]}";
    auto encode = [&](int unit, bool big, bool bom) {
        std::string out;
        auto put = [&](uint32_t v) {
            // Big-endian takes the top byte first: for 0xFEFF and unit 2 the shifts are 8 then 0,
            // giving FE FF; little-endian shifts 0 then 8 and gives FF FE.
            for (int i = 0; i < unit; ++i) out += char(big ? v >> (8 * (unit - 1 - i)) : v >> (8 * i));
        };
        if (bom) put(unit == 2 ? 0xFEFF : 0x0000FEFF);
        for (char32_t c : text) {
            // A surrogate pair carries the 20 bits left after subtracting 0x10000. U+1F600 leaves
            // 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            if (unit == 2 && c > 0xFFFF) {
                put(0xD800 + ((c - 0x10000) >> 10));
                put(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                put(c);
            }
        }
        return out;
    };
    for (int unit : {2, 4})
        for (bool big : {false, true})
            for (bool bom : {false, true}) {
                std::string name = "utf" + std::to_string(unit * 8) + (big ? "be" : "le") + (bom ? "bom" : "") + ".json";
                SCOPED_TRACE(name);
                auto path = dir / name;
                {
                    // The stream is a temporary, so it is flushed and closed at the end of the
                    // statement, before json.load opens the file.
                    std::ofstream(path, std::ios::binary) << encode(unit, big, bom);
                }
                env.Globals().Set("path", path.string());
                auto r = env.DoString("local v = json.load(path) return v.k[1], v.k[2]");
                EXPECT_EQ(r[0], LuaValue("h\xC3\xA9\xF0\x9F\x98\x80"));
                EXPECT_EQ(r[1], LuaValue(1.5));
            }
    {
        std::ofstream(dir / "bom8.json", std::ios::binary) << "\xEF\xBB\xBF[true]";
    }
    env.Globals().Set("path", (dir / "bom8.json").string());
    EXPECT_EQ(One("return json.load(path)[1]"), LuaValue(true));
    {
        // a UTF-32 value that is no character: a parse error, never a failed assertion
        std::ofstream(dir / "bad32.json", std::ios::binary) << std::string("\xFF\xFE\0\0[\0\0\0\"\0\0\0\0\0\x11\0\"\0\0\0]\0\0\0", 24);
    }
    env.Globals().Set("path", (dir / "bad32.json").string());
    auto bad = env.DoString("return json.load(path)");
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_TRUE(bad[0].IsNil());
    // The bad unit, 0x00110000, is one past the last code point and fills bytes 12 to 15, after
    // the byte-order mark, the bracket and the quote. Offset 16 is the byte just behind it,
    // counted with the mark included.
    EXPECT_EQ(bad[1], LuaValue("Invalid encoding in string. (16)"));
    env.Globals().Set("path", (dir / "none.json").string());
    EXPECT_EQ(ErrorOf("json.load(path)"), "json:1: rapidjson.load: cannot open file '" + (dir / "none.json").string() + "'");
    std::filesystem::remove_all(dir);
}

}  // namespace
