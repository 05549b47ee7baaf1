#pragma once
// A fixed-length byte array shared between the host and scripts (scripts see Kelo.ByteArray):
// the buffers and serializer write into it in place, which a Lua string cannot offer.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kelo {

// An index, offset or length outside an array, or a negative length. Nothing outside the
// array has been touched when it is thrown.
class ByteRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

class ByteArray {
public:
    ByteArray() = default;
    explicit ByteArray(int32_t length);  // zero-filled; a negative length throws ByteRangeError
    explicit ByteArray(std::vector<uint8_t> bytes) : _bytes(std::move(bytes)) {}
    static ByteArray FromString(std::string_view bytes);

    int32_t Length() const { return static_cast<int32_t>(_bytes.size()); }
    uint8_t Get(int32_t index) const;               // checked
    void Set(int32_t index, int64_t value);         // checked; value 0..255
    std::string ToString() const;                   // the bytes as they are
    std::span<uint8_t> Span() { return _bytes; }
    std::span<const uint8_t> Span() const { return _bytes; }
    std::vector<uint8_t>& Bytes() { return _bytes; }
    const std::vector<uint8_t>& Bytes() const { return _bytes; }

private:
    std::vector<uint8_t> _bytes;
};

}  // namespace Kelo
