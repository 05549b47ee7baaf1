// The "rapidjson" module as scripts use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

using namespace Engine::Lua;

namespace {

struct JsonTest : ::testing::Test {
    void SetUp() override {
        env.RegisterModule("rapidjson", OpenRapidJson);
        env.DoString("json = require('rapidjson')");
    }
    LuaValue One(std::string_view code) { return env.DoString(code, "@json")[0]; }
    std::string Str(std::string_view code) {
        LuaValue v = One(code);
        return v.ToString() ? *v.ToString() : "(not a string: " + v.Describe() + ")";
    }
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
    const Case cases[] = {
        {"{}", "{}"},
        {"json.array()", "[]"},
        {"json.object({1, 2})", R"({"1":1,"2":2})"},
        {"{1, 2, 3}", "[1,2,3]"},
        {"{[1] = 'a', [3] = 'c'}", R"({"1":"a","3":"c"})"},
        {"{1, 2, x = 3}", R"({"1":1,"2":2,"x":3})"},
        {"setmetatable({}, {__jsontype = 'array'})", "[]"},
        {"3.0", "3"},
        {"-2.0", "-2"},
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
        EXPECT_EQ(Str(std::string("return json.encode(") + c.expr + ", {sort_keys = true})"), c.json);
    }
    EXPECT_EQ(Str("return json.encode({}, {empty_table_as_array = true})"), "[]");
    EXPECT_EQ(Str("return json.encode({b = 1, a = {2}}, {sort_keys = true, pretty = true})"),
              "{\n    \"a\": [\n        2\n    ],\n    \"b\": 1\n}");
}

TEST_F(JsonTest, EncodeErrors) {
    struct Case { const char* code; const char* message; };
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
        {"json.encode({}, 5)", "json:1: rapidjson.encode: options must be a table, got number"},
        {"json.encode()", "json:1: bad argument #1 to 'encode' (value expected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorOf(c.code), c.message);
    }
    EXPECT_EQ(lua_gettop(env.State()), 0);
}

TEST_F(JsonTest, DecodesWithIntegerFloatAndNullKinds) {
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
    std::string deep(5000, '[');
    env.Globals().Set("input", deep);
    auto r = env.DoString("return json.decode(input)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].IsNil());
    EXPECT_EQ(r[1], LuaValue("Nesting too deep. (1000)"));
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
    auto r = env.DoString(R"(
        local ok = json.dump(json.decode(doc), path, {sort_keys = true})
        local back = json.load(path)
        local failed, why = json.dump({}, bad)
        local none, msg = json.load(bad)
        return ok, json.encode(back, {sort_keys = true}), failed, why, none, msg)");
    EXPECT_EQ(r[0], LuaValue(true));
    EXPECT_EQ(r[1], LuaValue(doc));
    EXPECT_EQ(r[2], LuaValue(false));
    EXPECT_EQ(r[3], LuaValue("cannot write file '" + (dir / "missing" / "out.json").string() + "'"));
    EXPECT_TRUE(r[4].IsNil());
    EXPECT_EQ(r[5], LuaValue("cannot open file '" + (dir / "missing" / "out.json").string() + "'"));
    std::filesystem::remove_all(dir);
}

TEST_F(JsonTest, ObjectAndArrayMarkTablesInPlace) {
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

}  // namespace
