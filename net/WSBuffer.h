#pragma once
// The growable buffer a WebSocket gathers each incoming message in. Capacity grows in steps of
// RESIZE_CHUNK_SIZE and never shrinks, so a receive loop that clears and reuses one buffer stops
// allocating once it has held its largest message.
#include <cstdint>
#include <memory>
#include <span>

#include "net/ByteArray.h"

namespace Kelo {

class WSBuffer {
public:
    static constexpr int32_t RESIZE_CHUNK_SIZE = 256;
    // Largest capacity a buffer may reach (the last multiple of 256 an int32 holds).
    static constexpr int32_t kMaxCapacity = INT32_MAX - (RESIZE_CHUNK_SIZE - 1);

    explicit WSBuffer(int32_t bufsize);

    int32_t Len() const { return _len; }
    int32_t Cap() const { return _buf->Length(); }
    // The storage itself, not a copy; only its first Len() bytes are valid. Growing replaces it.
    const std::shared_ptr<ByteArray>& Array() const { return _buf; }
    std::span<const uint8_t> Data() const { return _buf->Span().first(static_cast<size_t>(_len)); }

    // Appends the first `size` bytes of `buf` (all of it when `size` is larger). A negative size,
    // or a total past kMaxCapacity, throws ByteRangeError and leaves the buffer as it was.
    void Append(std::span<const uint8_t> buf, int32_t size);
    void Append(std::span<const uint8_t> buf);
    void Clear() { _len = 0; }

    static int32_t _getSize(int64_t size);
    void _resize(int64_t newsize);

private:
    std::shared_ptr<ByteArray> _buf;
    int32_t _len = 0;  // 0 <= _len <= Cap()
};

}  // namespace Kelo
