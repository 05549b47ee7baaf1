/*
 * Checks how a WSBuffer grows, appends and clears, and how the ByteArray type that backs it guards
 * its indexes and values. Capacity follows the length needed, rounded up to a multiple of 256,
 * while Clear resets the length alone. Source bytes count upwards, so a misplaced copy shows up as
 * a wrong value.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "net/WSBuffer.h"

using Kelo::ByteRangeError;
using Kelo::WSBuffer;

namespace {

// Values wrap after 255, as uint8_t does.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

}  // namespace

TEST(WSBuffer, SizesAreTheSmallestMultipleOf256) {
    struct Case { int64_t size; int32_t cap; };
    constexpr Case kCases[] = {{0, 0}, {-1, 0}, {INT32_MIN, 0}, {1, 256}, {255, 256}, {256, 256},
                               {257, 512}, {512, 512}, {513, 768}, {WSBuffer::kMaxCapacity, WSBuffer::kMaxCapacity}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(WSBuffer::_getSize(c.size), c.cap);
    }
    // The cast comes first so that the addition is done in 64 bits.
    EXPECT_THROW(WSBuffer::_getSize(int64_t(WSBuffer::kMaxCapacity) + 1), ByteRangeError);
}

TEST(WSBuffer, GrowsToHoldEachAppendAndKeepsItsBytes) {
    WSBuffer b(512);
    EXPECT_EQ(b.Cap(), 512);
    EXPECT_EQ(b.Len(), 0);
    auto chunk = Bytes(1024);
    b.Append(chunk, 1024);
    EXPECT_EQ(b.Len(), 1024);
    EXPECT_EQ(b.Cap(), 1024);
    uint8_t one = 0xAB;
    b.Append(std::span<const uint8_t>(&one, 1), 1);
    EXPECT_EQ(b.Len(), 1025);
    // 1025 bytes need five blocks of 256, which is 1280.
    EXPECT_EQ(b.Cap(), 1280);
    EXPECT_EQ(b.Array()->Length(), 1280);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), b.Data().begin()));
    EXPECT_EQ(b.Data()[1024], 0xAB);
}

TEST(WSBuffer, ChunksOf1024FromA512BufferGrowByTheirOwnSize) {
    WSBuffer b(512);
    auto chunk = Bytes(1024, 7);
    std::vector<int32_t> caps{b.Cap()};
    for (int i = 0; i < 3; ++i) {
        b.Append(chunk, 1024);
        caps.push_back(b.Cap());
    }
    // Growth does not double: the third chunk needs 3072 bytes and gets exactly that, not 4096.
    EXPECT_EQ(caps, (std::vector<int32_t>{512, 1024, 2048, 3072}));
}

TEST(WSBuffer, SizeLargerThanTheSourceAppendsTheWholeSource) {
    WSBuffer b(0);
    EXPECT_EQ(b.Cap(), 0);
    auto src = Bytes(10);
    // The size is only an upper limit. Capacity follows the 10 bytes copied; 1000 would have given
    // 1024.
    b.Append(src, 1000);
    EXPECT_EQ(b.Len(), 10);
    EXPECT_EQ(b.Cap(), 256);
    b.Append(src, 3);
    EXPECT_EQ(b.Len(), 13);
    // The second append put 0, 1, 2 at indexes 10 to 12.
    EXPECT_EQ(b.Data()[12], 2);
    b.Append(src, 0);
    EXPECT_EQ(b.Len(), 13);
}

TEST(WSBuffer, ClearKeepsCapacityAndStorage) {
    WSBuffer b(16);
    auto src = Bytes(300, 1);
    b.Append(src);
    auto storage = b.Array();
    b.Clear();
    EXPECT_EQ(b.Len(), 0);
    EXPECT_EQ(b.Cap(), 512);
    EXPECT_EQ(b.Array(), storage);  // the same array, not a copy
    EXPECT_EQ(storage->Bytes()[0], 1);
    // Index 299 holds 300 modulo 256, which is 44; the old bytes stay readable through the array
    // after Clear.
    EXPECT_EQ(storage->Bytes()[299], static_cast<uint8_t>(300));
    // Reuse after clearing does not allocate while the message fits.
    b.Append(src);
    EXPECT_EQ(b.Array(), storage);
}

TEST(WSBuffer, NegativeSizeThrowsAndLeavesTheBufferAlone) {
    WSBuffer b(8);
    auto src = Bytes(4);
    b.Append(src);
    try {
        b.Append(src, -1);
        FAIL() << "no error for a negative size";
    } catch (const ByteRangeError& e) {
        EXPECT_STREQ(e.what(), "WSBuffer.Append: negative size -1");
    }
    EXPECT_EQ(b.Len(), 4);
    EXPECT_EQ(b.Cap(), 256);
}

TEST(ByteArray, ChecksIndexValueAndLength) {
    Kelo::ByteArray a(3);
    a.Set(2, 255);
    EXPECT_EQ(a.Get(2), 255);
    EXPECT_THROW(a.Set(3, 1), ByteRangeError);
    EXPECT_THROW(a.Set(-1, 1), ByteRangeError);
    // Set takes a value wider than a byte, so 256 is refused and not cut down to 0.
    EXPECT_THROW(a.Set(0, 256), ByteRangeError);
    EXPECT_THROW(a.Set(0, -1), ByteRangeError);
    EXPECT_THROW(a.Get(3), ByteRangeError);
    EXPECT_THROW(Kelo::ByteArray(-5), ByteRangeError);
    EXPECT_EQ(a.ToString(), std::string("\0\0\xFF", 3));
}
