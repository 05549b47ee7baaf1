// The login-information record: JSON reading, derived addresses and the log text.
#include <gtest/gtest.h>

#include "platform/engine/Application.h"
#include "update/ServerBaseInfo.h"

namespace Kelo {
namespace {

// Every test runs with the platform set to Android, so the getters that choose between the apk and
// ios fields must answer from the apk ones. TearDown resets the application state so the choice
// does not carry over into other tests of the same process.
struct ServerInfo : ::testing::Test {
    void SetUp() override { Engine::Application::SetPlatform(Engine::RuntimePlatform::Android); }
    void TearDown() override { Engine::Application::Reset(); }
};

TEST_F(ServerInfo, ReadsEveryField) {
    // Each apk value differs from its ios partner, such as 1.0.0 against 1.0.1, so a getter
    // reading the wrong platform's field fails here. lineSwitch is 2^64 - 1, which a signed 64-bit
    // or double reading would not keep exactly. The "unknown" key must be skipped without an
    // error.
    auto info = ServerBaseInfo::FromJson(R"({
        "lineSwitch": 18446744073709551615, "loginUrl": "http://login", "resUrl": "http://cdn/res",
        "apkUrl": "http://apk", "iosUrl": "http://ios", "apkBaseVersion": "1.0.0", "iosBaseVersion": "1.0.1",
        "apkResVersion": "1.2.0", "iosResVersion": "1.2.1", "apkResForceUpdate": "1.1.0",
        "iosResForceUpdate": "1.1.1", "isJump": 1, "url": "http://next", "pf": "lorvane", "gv": "7",
        "frontWhite": 1, "statInfo": {"open": 2, "appId": 99, "jsUrl": "http://js", "baseUrl": "http://base"},
        "isInWhiteList": true, "unknown": [1, 2]})");
    ASSERT_TRUE(info.Ok()) << info.Error();
    EXPECT_EQ(info->lineSwitch, 18446744073709551615ull);
    EXPECT_EQ(info->BaseVersion(), "1.0.0");
    EXPECT_EQ(info->ResVersion(), "1.2.0");
    EXPECT_EQ(info->ForceResVersion(), "1.1.0");
    EXPECT_EQ(info->isJump, 1);
    EXPECT_EQ(info->url, "http://next");
    EXPECT_EQ(info->pf, "lorvane");
    EXPECT_EQ(info->gv, "7");
    EXPECT_EQ(info->frontWhite, 1);
    EXPECT_EQ(info->statInfo.appId, 99);
    EXPECT_EQ(info->statInfo.baseUrl, "http://base");
    EXPECT_TRUE(info->isInWhiteList);
    EXPECT_EQ(info->ResCdnUrl(), "http://cdn/res/android/");
    EXPECT_EQ(info->VersionUrl(), "http://cdn/res/android/version_1.2.0.txt");
    // The text puts lineSwitch last, ends without a line feed and leaves out the jump, white-list
    // and statistics fields. Any change of order or spacing breaks this comparison.
    EXPECT_EQ(info->ToString(),
              "loginUrl : http://login\nresUrl : http://cdn/res\napkUrl : http://apk\niosUrl : http://ios\n"
              "apkBaseVersion : 1.0.0\niosBaseVersion : 1.0.1\napkResVersion : 1.2.0\niosResVersion : 1.2.1\n"
              "apkResForceUpdate : 1.1.0\niosResForceUpdate : 1.1.1\nlineSwitch : 18446744073709551615");
}

TEST_F(ServerInfo, AbsentKeysAndWrongKindsLeaveDefaults) {
    // The second document gives each key a value of the wrong kind: a fraction for an integer, a
    // negative number for an unsigned one, an array for an object, null for a string. Reading
    // still succeeds, and each such field keeps the same default as in the empty document.
    const char* cases[] = {
        R"({})",
        R"({"resUrl": 5, "isJump": "1", "frontWhite": 1.5, "lineSwitch": -1, "statInfo": [1],
            "isInWhiteList": "yes", "pf": null})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        auto info = ServerBaseInfo::FromJson(json);
        ASSERT_TRUE(info.Ok()) << info.Error();
        EXPECT_EQ(info->resUrl, "");
        EXPECT_EQ(info->pf, "");
        EXPECT_EQ(info->isJump, 0);
        EXPECT_EQ(info->frontWhite, 0);
        EXPECT_EQ(info->lineSwitch, 0u);
        EXPECT_EQ(info->statInfo.open, 0);
        EXPECT_FALSE(info->isInWhiteList);
    }
    // A resUrl that already ends in a slash does not get a second one. With no resUrl at all the
    // result is just the platform folder between slashes.
    auto slash = ServerBaseInfo::FromJson(R"({"resUrl": "http://cdn/", "apkResVersion": "2.0.0"})");
    EXPECT_EQ(slash->ResCdnUrl(), "http://cdn/android/");
    EXPECT_EQ(ServerBaseInfo::FromJson("{}")->ResCdnUrl(), "/android/");
}

TEST_F(ServerInfo, NonObjectAnswersAreFailures) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Offsets count bytes from zero. The unclosed object is 14 characters long, so its error
    // points just past the last one, where a comma or brace was due.
    const Case cases[] = {
        {"<html>502</html>", "login information: invalid JSON at offset 0: Invalid value."},
        {R"({"resUrl": "x")", "login information: invalid JSON at offset 14: Missing a comma or '}' after an object member."},
        {"[1]", "login information is not a JSON object"},
        {"", "login information: invalid JSON at offset 0: The document is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto info = ServerBaseInfo::FromJson(c.json);
        ASSERT_FALSE(info.Ok());
        EXPECT_EQ(info.Error(), c.error);
    }
}

// A hostile answer nests far deeper than any C stack could recurse; the reader stops at its
// depth limit instead.
TEST_F(ServerInfo, DeeplyNestedAnswersAreRefused) {
    const std::string arrays = std::string(100000, '[') + std::string(100000, ']');
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    // 256 levels may be open, and the error names the bracket that would open level 257. For
    // arrays that is offset 256; each object opener takes 5 characters, so 256 * 5 = 1280; in the
    // last case 11 characters of prefix and 255 arrays inside the outer object give 266.
    const std::pair<std::string, std::string> cases[] = {
        {arrays, "login information: JSON nested deeper than 256 levels at offset 256"},
        {objects, "login information: JSON nested deeper than 256 levels at offset 1280"},
        {"{\"resUrl\": " + arrays + "}", "login information: JSON nested deeper than 256 levels at offset 266"},
    };
    for (const auto& [json, error] : cases) {
        // The expected error serves as the trace because the documents run to hundreds of
        // thousands of characters.
        SCOPED_TRACE(error);
        auto info = ServerBaseInfo::FromJson(json);
        ASSERT_FALSE(info.Ok());
        EXPECT_EQ(info.Error(), error);
    }
    // the limit leaves room for every real answer
    const std::string nested = std::string(255, '[') + std::string(255, ']');
    // The outer object plus 255 arrays makes exactly 256 levels, the deepest nesting that is still
    // accepted.
    EXPECT_TRUE(ServerBaseInfo::FromJson("{\"x\": " + nested + ", \"resUrl\": \"http://cdn\"}").Ok());
}

}  // namespace
}  // namespace Kelo
