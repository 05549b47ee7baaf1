/*
 * Converts 32-bit integers, flags and rectangles to and from bytes, and bytes to and from hex
 * text, keeping no state between calls. Integers are stored low byte first everywhere, in buffers
 * and streams alike. Buffer writes pass through PutInt and PutByte, which check one byte at a
 * time, while reads pass through ReadInt, which checks all four at once. Bad positions and counts
 * throw ByteRangeError, bad text or rectangle values invalid_argument.
 */
#include "net/BinarySerializer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "net/detail/Utf16.h"

namespace Kelo {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Takes a 64-bit position so that an offset plus an index beyond the int32 range is still reported
// correctly.
[[noreturn]] void OutOfRange(const char* op, int64_t position, size_t length) {
    throw ByteRangeError(std::string("BinarySerializer.") + op + ": position " + std::to_string(position) +
                         " is outside a " + std::to_string(length) + "-byte array");
}

// Rejects only negative offsets. The list writers need it because an empty list never reaches
// PutByte, so a negative offset would otherwise go unnoticed.
void CheckOffset(const char* op, int32_t offset, size_t length) {
    if (offset < 0) OutOfRange(op, offset, length);
}

void CheckCount(const char* op, int32_t count) {
    if (count < 0 || count > BinarySerializer::kMaxListCount)
        throw ByteRangeError(std::string("BinarySerializer.") + op + ": count " + std::to_string(count) +
                             " is outside 0.." + std::to_string(BinarySerializer::kMaxListCount));
}

// Byte by byte, so a write that runs off the end keeps what it stored before, as documented.
void PutByte(const char* op, std::span<uint8_t> buffer, int64_t pos, uint8_t b) {
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (pos < 0 || pos >= static_cast<int64_t>(buffer.size())) OutOfRange(op, pos, buffer.size());
    buffer[static_cast<size_t>(pos)] = b;
}

// 0x01020304 is stored as 04 03 02 01. With only two bytes of room, those two are written before
// the third throws.
void PutInt(const char* op, std::span<uint8_t> buffer, int64_t pos, int32_t value) {
    auto u = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) PutByte(op, buffer, pos + k, static_cast<uint8_t>(u >> (8 * k)));
}

int32_t ReadInt(const char* op, std::span<const uint8_t> buffer, int64_t pos) {
    // Reports the first byte that is missing: in a 10-byte buffer, position 8 reports 10 and
    // position 12 reports 12. A negative position is reported as it is.
    if (pos < 0 || pos + 4 > static_cast<int64_t>(buffer.size()))
        OutOfRange(op, pos < 0 ? pos : static_cast<int64_t>(std::max<size_t>(buffer.size(), static_cast<size_t>(pos))),
                   buffer.size());
    auto p = buffer.data() + pos;
    // Each byte is widened to uint32_t first, since shifting a promoted int by 24 could run into
    // its sign bit.
    uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(u);
}

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. The comparison is made in
// double, which holds INT32_MAX exactly where float does not, so 2147483648.0f is refused. NaN and
// infinities are refused too.
int32_t Truncate(float v, const char* field) {
    double t = std::trunc(static_cast<double>(v));
    if (!std::isfinite(t) || t < INT32_MIN || t > INT32_MAX)
        throw std::invalid_argument(std::string("BinarySerializer.SetRectToByte: ") + field + " " + std::to_string(v) +
                                    " does not fit a 32-bit integer");
    return static_cast<int32_t>(t);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The index wraps modulo 32, so 32 means bit 0 and -1 means bit 31; the shift can never be too
// wide.
uint32_t Bit(int64_t i) { return 1u << static_cast<uint32_t>(i & 31); }

}  // namespace

std::string BinarySerializer::LogBinary16(int32_t value) {
    char text[16];
    // Two digits is a minimum, not a fixed width: 5 gives "05", 256 gives "100" and -1 gives
    // "FFFFFFFF".
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(static_cast<uint32_t>(value)));
    return text;
}

std::string BinarySerializer::LogBinary16(std::span<const uint8_t> buffer) { return ByteToStr(buffer); }

// The bytes 0x0A and 0xFF give "0AFF"; an empty buffer gives an empty string.
std::string BinarySerializer::ByteToStr(std::span<const uint8_t> buffer) {
    std::string out;
    out.reserve(buffer.size() * 2);
    for (uint8_t b : buffer) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::vector<uint8_t> BinarySerializer::StrToByte(std::string_view content) {
    // An even length is what keeps content[i + 1] in range in the loop below. The message quotes
    // at most 64 bytes of the text.
    if (content.size() % 2 != 0)
        throw std::invalid_argument("BinarySerializer.StrToByte: odd length " + std::to_string(content.size()) +
                                    " of \"" + std::string(content.substr(0, 64)) + "\"");
    std::vector<uint8_t> out(content.size() / 2);
    for (size_t i = 0; i < content.size(); i += 2) {
        int hi = HexValue(content[i]), lo = HexValue(content[i + 1]);
        // Names the first bad digit of the pair: "0G" reports position 1.
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("BinarySerializer.StrToByte: no hex digit at position " +
                                        std::to_string(hi < 0 ? i : i + 1) + " of \"" +
                                        std::string(content.substr(0, 64)) + "\"");
        out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

// The first character stands for bit 0, and a bit is set where the character is '0': "0110" sets
// bits 0 and 3 and gives 9. Positions count UTF-16 units, and the 33rd wraps to bit 0.
int32_t BinarySerializer::BinaryStrToInt(std::string_view binary) {
    std::u16string units = detail::ToUtf16(binary);
    uint32_t v = 0;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i] == u'0') v |= Bit(static_cast<int64_t>(i));
    return static_cast<int32_t>(v);
}

void BinarySerializer::SeByte(std::span<uint8_t> buffer, int32_t offset, uint8_t b) { PutByte("SeByte", buffer, offset, b); }

void BinarySerializer::SeByte(std::span<uint8_t> buffer, int32_t offset, std::span<const uint8_t> bs) {
    CheckOffset("SeByte", offset, buffer.size());
    for (size_t k = 0; k < bs.size(); ++k) PutByte("SeByte", buffer, int64_t(offset) + int64_t(k), bs[k]);
}

void BinarySerializer::SetIntToByte(std::span<uint8_t> buffer, int32_t offset, int32_t value) {
    PutInt("SetIntToByte", buffer, offset, value);
}

void BinarySerializer::SetIntToByte(std::span<uint8_t> buffer, int32_t offset, std::span<const int32_t> values) {
    CheckOffset("SetIntToByte", offset, buffer.size());
    for (size_t k = 0; k < values.size(); ++k) PutInt("SetIntToByte", buffer, int64_t(offset) + 4 * int64_t(k), values[k]);
}

int32_t BinarySerializer::GetIntFromByte(std::span<const uint8_t> buffer, int32_t offset) {
    return ReadInt("GetIntFromByte", buffer, offset);
}

std::vector<int32_t> BinarySerializer::GetIntFromByte(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
    CheckOffset("GetIntFromByte", offset, buffer.size());
    // Only a negative count goes to CheckCount; a large one is limited by the buffer's size below,
    // not by kMaxListCount.
    if (count < 0) CheckCount("GetIntFromByte", count);
    // Checked before building the list, so a huge count cannot allocate more than the array holds.
    int64_t end = int64_t(offset) + 4 * int64_t(count);
    // With offset 4 and count 3 in a 10-byte buffer, end is 16 and position 15 is reported. A
    // count of 0 passes up to an offset equal to the size.
    if (end > static_cast<int64_t>(buffer.size())) OutOfRange("GetIntFromByte", end - 1, buffer.size());
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) out.push_back(ReadInt("GetIntFromByte", buffer, int64_t(offset) + 4 * int64_t(k)));
    return out;
}

// Returns the changed value: setting bit 1 of 5 gives 7, clearing bit 0 gives 4.
int32_t BinarySerializer::boolSetter(int32_t boolValue, int32_t i, bool flag) {
    auto u = static_cast<uint32_t>(boolValue);
    u = flag ? (u | Bit(i)) : (u & ~Bit(i));
    return static_cast<int32_t>(u);
}

bool BinarySerializer::boolGetter(int32_t boolValue, int32_t i) { return (static_cast<uint32_t>(boolValue) & Bit(i)) != 0; }

std::vector<bool> BinarySerializer::boolGetter(int32_t boolValue, int32_t i, int32_t count) {
    CheckCount("boolGetter", count);
    std::vector<bool> out(static_cast<size_t>(count));
    // The sum is made in 64 bits so that a large i cannot overflow. Counts above 32 repeat the
    // bits.
    for (int32_t j = 0; j < count; ++j) out[static_cast<size_t>(j)] = (static_cast<uint32_t>(boolValue) & Bit(int64_t(i) + j)) != 0;
    return out;
}

void BinarySerializer::boolGetter(int32_t boolValue, int32_t i, int32_t count, std::vector<bool>& ret) {
    // Replaces the whole of ret; if the count is refused, ret keeps its contents.
    ret = boolGetter(boolValue, i, count);
}

int32_t BinarySerializer::TransformBoolsToInt(const std::vector<bool>& args) {
    int32_t v = 0;
    // {true, false, true} gives 5. Past 32 entries the index wraps, so args[32] decides bit 0
    // again.
    for (size_t k = 0; k < args.size(); ++k) v = boolSetter(v, static_cast<int32_t>(k & 31), args[k]);
    return v;
}

void BinarySerializer::TransformIntBackBools(int32_t boolValue, int32_t count, std::vector<bool>& ret) {
    // Checked here first so that the error names this function and not boolGetter.
    CheckCount("TransformIntBackBools", count);
    ret = boolGetter(boolValue, 0, count);
}

void BinarySerializer::SetRectToByte(std::span<uint8_t> buffer, int32_t offset, const Engine::Rect& rect) {
    // All four values are converted before the first write, so one that does not fit leaves the
    // buffer untouched.
    int32_t v[4] = {Truncate(rect.x, "x"), Truncate(rect.y, "y"), Truncate(rect.width, "width"),
                    Truncate(rect.height, "height")};
    CheckOffset("SetRectToByte", offset, buffer.size());
    for (int k = 0; k < 4; ++k) PutInt("SetRectToByte", buffer, int64_t(offset) + 4 * k, v[k]);
}

// Reads 16 bytes. Integers beyond 2^24 may be rounded by float: 16777217 comes back as 16777216.
Engine::Rect BinarySerializer::GetRectFromByte(std::span<const uint8_t> buffer, int32_t offset) {
    Engine::Rect r;
    r.x = static_cast<float>(ReadInt("GetRectFromByte", buffer, offset));
    r.y = static_cast<float>(ReadInt("GetRectFromByte", buffer, int64_t(offset) + 4));
    r.width = static_cast<float>(ReadInt("GetRectFromByte", buffer, int64_t(offset) + 8));
    r.height = static_cast<float>(ReadInt("GetRectFromByte", buffer, int64_t(offset) + 12));
    return r;
}

void BinarySerializer::WriteByte(std::ostream& stream, int32_t value) {
    auto u = static_cast<uint32_t>(value);
    char b[4] = {char(u & 0xFF), char(u >> 8 & 0xFF), char(u >> 16 & 0xFF), char(u >> 24 & 0xFF)};
    stream.write(b, 4);
    if (!stream) throw std::runtime_error("BinarySerializer.WriteByte: the stream refused 4 bytes");
}

void BinarySerializer::WriteByte(std::ostream& stream, std::span<const int32_t> values) {
    // Values written before a failure stay in the stream.
    for (int32_t v : values) WriteByte(stream, v);
}

void BinarySerializer::WriteByte(ByteArray& stream, int32_t value) {
    // Tested before the first push, so a full array gets no partial value.
    if (stream.Length() > INT32_MAX - 4) throw ByteRangeError("BinarySerializer.WriteByte: the array is full");
    auto u = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) stream.Bytes().push_back(static_cast<uint8_t>(u >> (8 * k)));
}

void BinarySerializer::WriteByte(ByteArray& stream, std::span<const int32_t> values) {
    for (int32_t v : values) WriteByte(stream, v);
}

}  // namespace Kelo
