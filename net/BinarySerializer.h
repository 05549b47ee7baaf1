#pragma once
// Packing of integers, bit flags and rectangles into byte arrays for scripts and the wire.
// Integers are 32-bit signed, little-endian. Every access is checked: a position outside the
// array throws ByteRangeError naming the operation, the position and the array's length; bytes
// stored before the failing position stay written and nothing outside the array is touched.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ByteArray.h"
#include "platform/engine/Transform.h"

namespace Kelo {

class BinarySerializer {
public:
    // Longest list the list-returning operations build (bits repeat every 32 anyway).
    static constexpr int32_t kMaxListCount = 1 << 20;

    static std::string LogBinary16(int32_t value);
    static std::string LogBinary16(std::span<const uint8_t> buffer);
    static std::string ByteToStr(std::span<const uint8_t> buffer);
    // Odd length or a character that is not a hex digit throws std::invalid_argument.
    static std::vector<uint8_t> StrToByte(std::string_view content);
    static int32_t BinaryStrToInt(std::string_view binary);

    static void SeByte(std::span<uint8_t> buffer, int32_t offset, uint8_t b);
    static void SeByte(std::span<uint8_t> buffer, int32_t offset, std::span<const uint8_t> bs);
    static void SetIntToByte(std::span<uint8_t> buffer, int32_t offset, int32_t value);
    static void SetIntToByte(std::span<uint8_t> buffer, int32_t offset, std::span<const int32_t> values);
    static int32_t GetIntFromByte(std::span<const uint8_t> buffer, int32_t offset);
    static std::vector<int32_t> GetIntFromByte(std::span<const uint8_t> buffer, int32_t offset, int32_t count);

    static int32_t boolSetter(int32_t boolValue, int32_t i, bool flag);
    static bool boolGetter(int32_t boolValue, int32_t i);
    static std::vector<bool> boolGetter(int32_t boolValue, int32_t i, int32_t count);
    static void boolGetter(int32_t boolValue, int32_t i, int32_t count, std::vector<bool>& ret);
    static int32_t TransformBoolsToInt(const std::vector<bool>& args);
    static void TransformIntBackBools(int32_t boolValue, int32_t count, std::vector<bool>& ret);

    // Coordinates are truncated toward zero; one that is not finite or does not fit an int32
    // throws std::invalid_argument before anything is written.
    static void SetRectToByte(std::span<uint8_t> buffer, int32_t offset, const Engine::Rect& rect);
    static Engine::Rect GetRectFromByte(std::span<const uint8_t> buffer, int32_t offset);

    // A failing stream throws std::runtime_error.
    static void WriteByte(std::ostream& stream, int32_t value);
    static void WriteByte(std::ostream& stream, std::span<const int32_t> values);
    // A byte array used as a stream: the bytes are appended at its end.
    static void WriteByte(ByteArray& stream, int32_t value);
    static void WriteByte(ByteArray& stream, std::span<const int32_t> values);
};

}  // namespace Kelo
