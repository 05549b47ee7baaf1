/*
 * Checks the short text keys made from strings: a 32-bit number, either a hash over UTF-16 units
 * or a CRC over UTF-8 bytes, is written in base 91 with a fixed alphabet. The tests climb from the
 * tables and the number writer to whole keys, so an early failure explains later ones. Exact keys
 * are compared, so a change to the alphabet order, the hash constants or the CRC start value shows
 * here. The last test covers key-to-text maps, where two texts can meet on one key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HashKey.h"
#include "tests/support/LogCapture.h"

using Kelo::HashKey;

TEST(HashKey, Tables) {
    const auto& codes = HashKey::codeList();
    std::string all;
    for (auto c : codes) {
        ASSERT_EQ(c.size(), 1u);
        all += c;
    }
    // A character's place is its digit value: a is 0, A is 26, 0 is 52 and / is 90. Moving one
    // character changes existing keys.
    EXPECT_EQ(all, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~!@#$%^&()[]{}<>*+-=;:'.,?|/");
    const auto& t = HashKey::crcTable();
    EXPECT_EQ(t[0], 0u);
    // Entry 1 is the polynomial and entry 2 is the same value shifted left by one, as in a table
    // that takes the highest bit first.
    EXPECT_EQ(t[1], 0x04C11DB7u);
    EXPECT_EQ(t[2], 0x09823B6Eu);
    EXPECT_EQ(t[255], 0xB1F740B4u);
}

TEST(HashKey, UintToString) {
    struct Case { uint32_t value; const char* text; };
    // Digits come highest first and zero has none. 1099313834 splits into 16, 2, 73, 30, 73, which
    // read q, c, [, E, [.
    constexpr Case kCases[] = {{0, ""}, {1, "b"}, {90, "/"}, {91, "ba"}, {92, "bb"}, {91 * 91, "baa"},
                               {1099313834u, "qc[E["}, {0xFFFFFFFFu, "_5St["}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HashKey::UintToString(c.value), c.text);
    }
}

TEST(HashKey, KeysOfKnownTexts) {
    EXPECT_EQ(HashKey::GetKeyUint("abc"), 1099313834u);
    EXPECT_EQ(HashKey::GetKey("abc"), "qc[E[");
    std::string abc = "abc";
    EXPECT_EQ(HashKey::GetCRC32({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}), 0x9B73448Cu);
    EXPECT_EQ(HashKey::GetKeyCrc32("abc"), "Mc+X^");
    EXPECT_EQ(HashKey::GetKeyUint(""), uint32_t(5381u + 5381u * 1566083941u));
    EXPECT_EQ(HashKey::GetKey(""), "fMP>C");
    // With no bytes the start value comes back unchanged, so no inversion follows the last byte.
    EXPECT_EQ(HashKey::GetCRC32({}), 0xFFFFFFFFu);
    EXPECT_EQ(HashKey::GetKeyCrc32(""), "_5St[");
    // The published check value of CRC-32/MPEG-2.
    std::string check = "123456789";
    EXPECT_EQ(HashKey::GetCRC32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x0376E6E7u);
}

// Reference values computed independently over the UTF-16 units (hash) and UTF-8 bytes (CRC).
TEST(HashKey, HashWalksUtf16UnitsInPairs) {
    auto hash = [](std::u16string_view units) {
        uint32_t h1 = 5381, h2 = 5381;
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i] == 0) break;
            // For "ab" both halves start from 5381 * 33 = 177573: h1 becomes 177573 ^ 97 = 177604
            // and h2 becomes 177573 ^ 98 = 177607.
            if (i % 2 == 0) h1 = (h1 * 33u) ^ units[i];
            else h2 = (h2 * 33u) ^ units[i];
        }
        return h1 + h2 * 1566083941u;
    };
    struct Case { const char* utf8; std::u16string_view units; };
    // One literal is split after \xFF because a following b would be read as another hex digit of
    // the escape.
    const Case kCases[] = {
        {"a", u"a"},
        {"ab", u"ab"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},           // two CJK characters
        {"\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},                  // a surrogate pair, then "!"
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"a\xFF" "b", u"a\uFFFDb"},                               // an invalid byte is U+FFFD
        {"\xE4\xB8", u"\uFFFD"},                                  // a cut sequence is one U+FFFD
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(HashKey::GetKeyUint(c.utf8), hash(c.units));
    }
    // A zero unit ends the text.
    EXPECT_EQ(HashKey::GetKeyUint(std::string("ab\0cd", 5)), HashKey::GetKeyUint("ab"));
    EXPECT_EQ(HashKey::GetKeyUint(std::string("a\0", 2)), HashKey::GetKeyUint("a"));
    // Invalid bytes hash and CRC as their replacement character.
    EXPECT_EQ(HashKey::GetKeyCrc32("a\xFF"), HashKey::GetKeyCrc32("a\xEF\xBF\xBD"));
    EXPECT_NE(HashKey::GetKeyCrc32("a\xFF"), HashKey::GetKeyCrc32("a"));
}

TEST(HashKey, MapKeepsTheFirstTextAndLogsCollisions) {
    KeloTest::LogCapture log;
    auto dic = HashKey::GetKey(std::vector<std::string>{"abc", "abc", ""});
    EXPECT_EQ(dic, (HashKey::KeyMap{{"qc[E[", "abc"}, {"fMP>C", ""}}));
    EXPECT_TRUE(log.Errors().empty());

    // Two different texts with one key (found by search over printable four-letter texts).
    ASSERT_EQ(HashKey::GetKeyUint("!xBx"), HashKey::GetKeyUint("\"x!x"));
    // The two texts differ in units 0 and 2, which feed h1, and both bring it to 0x596646. The
    // repeated first text is no collision, so one error is logged.
    HashKey::GetKey(dic, {"!xBx", "\"x!x", "!xBx"});
    EXPECT_EQ(dic.at(HashKey::GetKey("!xBx")), "!xBx");
    EXPECT_EQ(dic.size(), 3u);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"哈希Key冲突：{True, \"x!x}"});
}
