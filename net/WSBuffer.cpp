/*
 * Gathers bytes in a shared array whose capacity is rounded up to whole chunks. Append makes room
 * through _resize, then copies behind the valid bytes and advances the length.
 */
#include "net/WSBuffer.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Kelo {

WSBuffer::WSBuffer(int32_t bufsize) : _buf(std::make_shared<ByteArray>(_getSize(bufsize))) {}

int32_t WSBuffer::_getSize(int64_t size) {
    if (size <= 0) return 0;
    if (size > kMaxCapacity)
        throw ByteRangeError("WSBuffer: size " + std::to_string(size) + " is past the largest capacity " +
                             std::to_string(kMaxCapacity));
    // 1/256 is exact in binary, so this is the exact ceiling for every 32-bit size.
    return static_cast<int32_t>(std::ceil(static_cast<double>(size) * 0.00390625) * 256.0);
}

void WSBuffer::_resize(int64_t newsize) {
    if (Cap() >= newsize) return;
    auto grown = std::make_shared<ByteArray>(_getSize(newsize));
    // Only the valid bytes move over. A holder of the earlier array keeps that one and does not
    // see later appends.
    if (_len > 0) std::memcpy(grown->Bytes().data(), _buf->Bytes().data(), static_cast<size_t>(_len));
    _buf = std::move(grown);
}

void WSBuffer::Append(std::span<const uint8_t> buf, int32_t size) {
    if (size < 0) throw ByteRangeError("WSBuffer.Append: negative size " + std::to_string(size));
    int64_t n = std::min<int64_t>(size, static_cast<int64_t>(buf.size()));
    if (n == 0) return;
    // The sum is made in 64 bits so that it cannot overflow before the capacity check.
    _resize(static_cast<int64_t>(_len) + n);  // throws before anything changes
    std::memcpy(_buf->Bytes().data() + _len, buf.data(), static_cast<size_t>(n));
    _len += static_cast<int32_t>(n);
}

void WSBuffer::Append(std::span<const uint8_t> buf) {
    Append(buf, static_cast<int32_t>(std::min<size_t>(buf.size(), static_cast<size_t>(INT32_MAX))));
}

}  // namespace Kelo
