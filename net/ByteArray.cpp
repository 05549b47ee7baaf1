/*
 * Checks lengths, indexes and stored values before the byte vector is touched, so a call that
 * throws leaves the bytes as they were.
 */
#include "net/ByteArray.h"

namespace Kelo {

ByteArray::ByteArray(int32_t length) {
    if (length < 0) throw ByteRangeError("ByteArray: negative length " + std::to_string(length));
    _bytes.assign(static_cast<size_t>(length), 0);
}

ByteArray ByteArray::FromString(std::string_view bytes) {
    // Length() narrows the size to an int32_t, so a longer text would report a wrong length and
    // defeat the index checks.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw ByteRangeError("ByteArray: more than 2^31-1 bytes");
    return ByteArray(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

uint8_t ByteArray::Get(int32_t index) const {
    if (index < 0 || index >= Length())
        throw ByteRangeError("ByteArray.Get: index " + std::to_string(index) + " outside a " + std::to_string(Length()) +
                             "-byte array");
    return _bytes[static_cast<size_t>(index)];
}

void ByteArray::Set(int32_t index, int64_t value) {
    if (index < 0 || index >= Length())
        throw ByteRangeError("ByteArray.Set: index " + std::to_string(index) + " outside a " + std::to_string(Length()) +
                             "-byte array");
    // The value arrives as 64 bits so that 256 or -1 is refused here; the cast below alone would
    // turn them into 0 and 255.
    if (value < 0 || value > 255) throw ByteRangeError("ByteArray.Set: value " + std::to_string(value) + " is not a byte");
    _bytes[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
}

std::string ByteArray::ToString() const { return std::string(_bytes.begin(), _bytes.end()); }

}  // namespace Kelo
