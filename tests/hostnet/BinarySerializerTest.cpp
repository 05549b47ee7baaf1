/*
 * Pins the exact output of the BinarySerializer conversions: hex and bit-string text,
 * little-endian integers, packed flags, and rectangles stored as four integers. The tests share no
 * state; each builds its own buffers, and the table-driven ones name the current row through
 * SCOPED_TRACE. Several start from one call's result and feed it to the opposite call, so both
 * directions must agree on byte and bit order. Failure cases compare the exception type, in places
 * the full message, and for writes into an array also the bytes left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "net/BinarySerializer.h"

using Kelo::BinarySerializer;
using Kelo::ByteRangeError;
using Bytes = std::vector<uint8_t>;

TEST(BinarySerializer, HexTexts) {
    struct IntCase { int32_t value; const char* text; };
    // Values are padded to at least two digits, so 10 gives "0A" and 0 gives "00". Negative values
    // show their two's complement bits, so -2 becomes "FFFFFFFE" without a minus sign.
    constexpr IntCase kInts[] = {{4096, "1000"}, {10, "0A"}, {0, "00"}, {255, "FF"}, {-1, "FFFFFFFF"},
                                 {-2, "FFFFFFFE"}, {INT32_MIN, "80000000"}, {INT32_MAX, "7FFFFFFF"}};
    for (const auto& c : kInts) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(BinarySerializer::LogBinary16(c.value), c.text);
    }
    Bytes b{0x0A, 0xFF, 0x00, 0x5c};
    EXPECT_EQ(BinarySerializer::ByteToStr(b), "0AFF005C");
    EXPECT_EQ(BinarySerializer::LogBinary16(std::span<const uint8_t>(b)), "0AFF005C");
    EXPECT_EQ(BinarySerializer::ByteToStr({}), "");
}

TEST(BinarySerializer, StrToByteReadsEitherCase) {
    EXPECT_EQ(BinarySerializer::StrToByte("0aFF"), (Bytes{0x0A, 0xFF}));
    // A round trip keeps the bytes but not the letter case: "0aFF" comes back as "0AFF".
    EXPECT_EQ(BinarySerializer::ByteToStr(BinarySerializer::StrToByte("0aFF")), "0AFF");
    EXPECT_EQ(BinarySerializer::StrToByte(""), Bytes{});
    EXPECT_EQ(BinarySerializer::StrToByte("deadBEEF"), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(BinarySerializer, StrToByteRefusesOddLengthAndNonHex) {
    struct Case { const char* text; const char* message; };
    // Positions count from 0 over the whole text. Neither a leading space nor a "0x" prefix is
    // skipped: "0x10" has an even length and fails at the x, position 1.
    constexpr Case kCases[] = {
        {"0aF", "BinarySerializer.StrToByte: odd length 3 of \"0aF\""},
        {"0g", "BinarySerializer.StrToByte: no hex digit at position 1 of \"0g\""},
        {" 1", "BinarySerializer.StrToByte: no hex digit at position 0 of \" 1\""},
        {"0x10", "BinarySerializer.StrToByte: no hex digit at position 1 of \"0x10\""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        try {
            BinarySerializer::StrToByte(c.text);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char pointers would
            // compare addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(BinarySerializer, BinaryStrToIntSetsBitsWhereTheDigitZeroStands) {
    struct Case { const char* text; int32_t value; };
    // The leftmost digit is bit 0, and a bit is set where the text has '0': "0101" has zeros at
    // positions 0 and 2, giving 1 + 4 = 5. Any other character leaves its bit clear, as the x in
    // "x0" does. In the last row the literal is split because a 0 directly after \xA9 would be
    // read as part of the hex escape.
    constexpr Case kCases[] = {{"0101", 5}, {"", 0}, {"1111", 0}, {"0", 1}, {"x0", 2},
                               // positions wrap every 32: position 32 sets bit 0 again
                               {"11111111111111111111111111111110", INT32_MIN},
                               {"111111111111111111111111111111110", 1},
                               // positions count UTF-16 units: "é" is one unit, the 0 after it position 1
                               {"\xC3\xA9" "0", 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BinarySerializer::BinaryStrToInt(c.text), c.value);
    }
}

TEST(BinarySerializer, IntegersAreLittleEndian) {
    Bytes buf(8, 0);
    BinarySerializer::SetIntToByte(buf, 0, -2);
    EXPECT_EQ(buf, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(BinarySerializer::GetIntFromByte(buf, 0), -2);
    BinarySerializer::SetIntToByte(buf, 4, 0x12345678);
    EXPECT_EQ(buf, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}));
    std::vector<int32_t> values{INT32_MIN, 7};
    // The list form stores its integers back to back, four bytes each, so two of them replace all
    // eight bytes written above.
    BinarySerializer::SetIntToByte(buf, 0, values);
    EXPECT_EQ(buf, (Bytes{0, 0, 0, 0x80, 7, 0, 0, 0}));
    EXPECT_EQ(BinarySerializer::GetIntFromByte(buf, 0, 2), values);
    // Position 8 is one past the last byte, yet a count of 0 touches no byte, so the result is an
    // empty list and not an error.
    EXPECT_EQ(BinarySerializer::GetIntFromByte(buf, 8, 0), std::vector<int32_t>{});
    // Byte 7 is the top byte of the integer at 4, so 7 becomes 0x80000007, a negative number.
    BinarySerializer::SeByte(buf, 7, 0x80);
    EXPECT_EQ(BinarySerializer::GetIntFromByte(buf, 4), static_cast<int32_t>(0x80000007u));
    Bytes bs{1, 2, 3};
    BinarySerializer::SeByte(buf, 5, bs);
    EXPECT_EQ(buf, (Bytes{0, 0, 0, 0x80, 7, 1, 2, 3}));
}

// Each case runs on an 6-byte array of 0xEE; `after` is the array once the call failed.
TEST(BinarySerializer, AccessOutsideTheArrayThrowsAndKeepsEarlierBytes) {
    // Writes store each byte until the first one outside, so an int at 4 fills bytes 4 and 5 and
    // then fails at 6. A negative start fails before anything is stored, even where later bytes
    // would land inside the array.
    struct Case {
        const char* name;
        std::function<void(std::span<uint8_t>)> call;
        Bytes after;
        const char* message;
    };
    const Bytes fresh(6, 0xEE);
    const std::vector<int32_t> two{0x01010101, 0x02020202};
    const Bytes three{9, 9, 9};
    // A list read reports the last byte it needs: two integers at 0 end at position 7. For
    // INT32_MAX integers that is 4 * 2147483647 - 1 = 8589934587, which needs 64-bit arithmetic.
    // The rectangle read instead reports 6, the first byte past the end.
    const Case kCases[] = {
        {"int at 4", [](auto b) { BinarySerializer::SetIntToByte(b, 4, -1); }, {0xEE, 0xEE, 0xEE, 0xEE, 0xFF, 0xFF},
         "BinarySerializer.SetIntToByte: position 6 is outside a 6-byte array"},
        {"int at -1", [](auto b) { BinarySerializer::SetIntToByte(b, -1, 0); }, fresh,
         "BinarySerializer.SetIntToByte: position -1 is outside a 6-byte array"},
        {"int at INT32_MAX", [](auto b) { BinarySerializer::SetIntToByte(b, INT32_MAX, 0); }, fresh,
         "BinarySerializer.SetIntToByte: position 2147483647 is outside a 6-byte array"},
        {"ints at 0", [&](auto b) { BinarySerializer::SetIntToByte(b, 0, two); }, {1, 1, 1, 1, 2, 2},
         "BinarySerializer.SetIntToByte: position 6 is outside a 6-byte array"},
        {"ints at -4", [&](auto b) { BinarySerializer::SetIntToByte(b, -4, two); }, fresh,
         "BinarySerializer.SetIntToByte: position -4 is outside a 6-byte array"},
        {"byte at 6", [](auto b) { BinarySerializer::SeByte(b, 6, uint8_t{1}); }, fresh,
         "BinarySerializer.SeByte: position 6 is outside a 6-byte array"},
        {"bytes at 4", [&](auto b) { BinarySerializer::SeByte(b, 4, three); }, {0xEE, 0xEE, 0xEE, 0xEE, 9, 9},
         "BinarySerializer.SeByte: position 6 is outside a 6-byte array"},
        {"bytes at -2", [&](auto b) { BinarySerializer::SeByte(b, -2, three); }, fresh,
         "BinarySerializer.SeByte: position -2 is outside a 6-byte array"},
        {"rect at 0", [](auto b) { BinarySerializer::SetRectToByte(b, 0, {1, 2, 3, 4}); }, {1, 0, 0, 0, 2, 0},
         "BinarySerializer.SetRectToByte: position 6 is outside a 6-byte array"},
        {"read at 3", [](auto b) { BinarySerializer::GetIntFromByte(b, 3); }, fresh,
         "BinarySerializer.GetIntFromByte: position 6 is outside a 6-byte array"},
        {"read at -1", [](auto b) { BinarySerializer::GetIntFromByte(b, -1); }, fresh,
         "BinarySerializer.GetIntFromByte: position -1 is outside a 6-byte array"},
        {"read 2 at 0", [](auto b) { BinarySerializer::GetIntFromByte(b, 0, 2); }, fresh,
         "BinarySerializer.GetIntFromByte: position 7 is outside a 6-byte array"},
        {"read huge count", [](auto b) { BinarySerializer::GetIntFromByte(b, 0, INT32_MAX); }, fresh,
         "BinarySerializer.GetIntFromByte: position 8589934587 is outside a 6-byte array"},
        {"read -1 count", [](auto b) { BinarySerializer::GetIntFromByte(b, 0, -1); }, fresh,
         "BinarySerializer.GetIntFromByte: count -1 is outside 0..1048576"},
        {"rect read", [](auto b) { BinarySerializer::GetRectFromByte(b, 0); }, fresh,
         "BinarySerializer.GetRectFromByte: position 6 is outside a 6-byte array"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own copy, so a partial write in one row cannot show up in the next.
        Bytes buf = fresh;
        try {
            c.call(buf);
            ADD_FAILURE() << "no error";
        } catch (const ByteRangeError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(buf, c.after);
    }
}

TEST(BinarySerializer, BitFlags) {
    EXPECT_TRUE(BinarySerializer::boolGetter(BinarySerializer::boolSetter(0, 31, true), 31));
    EXPECT_EQ(BinarySerializer::boolSetter(0, 31, true), INT32_MIN);
    // Bit numbers are taken modulo 32, so 33 means bit 1, which has the value 2.
    EXPECT_EQ(BinarySerializer::boolSetter(0, 33, true), 2);
    EXPECT_EQ(BinarySerializer::boolSetter(-1, 0, false), -2);
    EXPECT_EQ(BinarySerializer::boolSetter(0, -1, true), INT32_MIN);  // -1 mod 32 is 31
    EXPECT_FALSE(BinarySerializer::boolGetter(5, 1));
    EXPECT_TRUE(BinarySerializer::boolGetter(5, 34));
    EXPECT_EQ(BinarySerializer::boolGetter(5, 0, 4), (std::vector<bool>{true, false, true, false}));
    // The run wraps past the top: bits 30, 31, 0 and 1 of 5 (binary 101) are read in that order.
    EXPECT_EQ(BinarySerializer::boolGetter(5, 30, 4), (std::vector<bool>{false, false, true, false}));
    // Bit number INT32_MAX is 31 modulo 32, and the entry after it must be bit 0, although adding
    // 1 to INT32_MAX would overflow an int32_t.
    EXPECT_EQ(BinarySerializer::boolGetter(INT32_MIN, INT32_MAX, 2), (std::vector<bool>{true, false}));
    // The list starts non-empty to show that the output parameter is replaced, not appended to: it
    // still has one entry after the first call.
    std::vector<bool> ret{true};
    BinarySerializer::boolGetter(2, 1, 1, ret);
    EXPECT_EQ(ret, std::vector<bool>{true});
    BinarySerializer::TransformIntBackBools(5, 4, ret);
    EXPECT_EQ(ret, (std::vector<bool>{true, false, true, false}));
    BinarySerializer::TransformIntBackBools(5, 0, ret);
    EXPECT_TRUE(ret.empty());
    EXPECT_THROW(BinarySerializer::boolGetter(5, 0, -1), ByteRangeError);
    EXPECT_THROW(BinarySerializer::TransformIntBackBools(5, -1, ret), ByteRangeError);
    // One above the limit is refused, just as a negative count is.
    EXPECT_THROW(BinarySerializer::boolGetter(5, 0, BinarySerializer::kMaxListCount + 1), ByteRangeError);
}

TEST(BinarySerializer, TransformBoolsToIntWrapsAfter32Entries) {
    EXPECT_EQ(BinarySerializer::TransformBoolsToInt({}), 0);
    EXPECT_EQ(BinarySerializer::TransformBoolsToInt({true, false, true}), 5);
    std::vector<bool> many(33, false);
    many[0] = true;
    EXPECT_EQ(BinarySerializer::TransformBoolsToInt(many), 0);  // entry 32 clears bit 0 again
    many[32] = true;
    many[0] = false;
    // The later entry wins in both directions: here entry 32 sets bit 0 although entry 0 is false.
    EXPECT_EQ(BinarySerializer::TransformBoolsToInt(many), 1);
    std::vector<bool> back;
    // The integer, 1 + 2 + 8 = 11, does not record how many flags went in, so the reader has to
    // pass the count 4 itself.
    BinarySerializer::TransformIntBackBools(BinarySerializer::TransformBoolsToInt({true, true, false, true}), 4, back);
    EXPECT_EQ(back, (std::vector<bool>{true, true, false, true}));
}

TEST(BinarySerializer, RectanglesTruncateTowardZero) {
    Bytes buf(20, 0);
    // The four integers start at bytes 2, 6, 10 and 14. Fractions are dropped, not floored: -1.7
    // becomes -1 (four FF bytes) and -0.2 becomes 0.
    BinarySerializer::SetRectToByte(buf, 2, Engine::Rect{-1.7f, 2.9f, 100.5f, -0.2f});
    EXPECT_EQ(buf, (Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BinarySerializer::GetRectFromByte(buf, 2), (Engine::Rect{-1, 2, 100, 0}));
}

TEST(BinarySerializer, RectangleThatDoesNotFitThrowsBeforeWriting) {
    // 3e9 lies above INT32_MAX (2147483647). Converting such a float, an infinity or a NaN to an
    // int is undefined in C++, so the value has to be checked before the cast.
    constexpr float kBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e9f, -3e9f};
    for (float v : kBad) {
        SCOPED_TRACE(v);
        Bytes buf(16, 0xEE);
        // The bad value is the last field, so the untouched buffer proves that all four fields are
        // checked before the first byte is written.
        EXPECT_THROW(BinarySerializer::SetRectToByte(buf, 0, Engine::Rect{0, 0, 0, v}), std::invalid_argument);
        EXPECT_EQ(buf, Bytes(16, 0xEE));
    }
}

TEST(BinarySerializer, WriteByteAppendsLittleEndianIntegers) {
    std::ostringstream out;
    BinarySerializer::WriteByte(out, -2);
    std::vector<int32_t> values{1, 0x01020304};
    BinarySerializer::WriteByte(out, values);
    // The explicit length 12 is needed because the expected text contains zero bytes, which would
    // otherwise end the string early.
    EXPECT_EQ(out.str(), std::string("\xFE\xFF\xFF\xFF\x01\0\0\0\x04\x03\x02\x01", 12));
    // The array starts with one zero byte and writes go after it, hence the leading 0 in the
    // expected bytes. 258 is 0x0102, stored as 2, 1, 0, 0.
    Kelo::ByteArray stream(1);
    BinarySerializer::WriteByte(stream, 258);
    BinarySerializer::WriteByte(stream, values);
    EXPECT_EQ(stream.Bytes(), (Bytes{0, 2, 1, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1}));
    std::ostringstream failed;
    // A stream that is already bad drops the bytes without throwing by default, so WriteByte has
    // to turn that state into an exception.
    failed.setstate(std::ios::badbit);
    EXPECT_THROW(BinarySerializer::WriteByte(failed, 1), std::runtime_error);
}
