#pragma once
// The protobuf wire format: varints, zig-zag, fixed-width little-endian values, and a bounded
// reader. Every conversion between signed and unsigned goes through unsigned arithmetic, so no
// value (INT64_MIN included) is ever negated or shifted as a signed number.
#include <cstdint>
#include <cstring>
#include <string>

namespace Engine::Lua::detail {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

inline uint32_t ZigZag32(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ (v < 0 ? ~0u : 0u); }
inline uint64_t ZigZag64(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ (v < 0 ? ~uint64_t{0} : 0); }
inline int32_t UnZigZag32(uint32_t u) { return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1))); }
inline int64_t UnZigZag64(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (uint64_t{0} - (u & 1))); }

inline void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
inline void PutFixed32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void PutFixed64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void PutTag(std::string& out, uint32_t number, WireType wt) { PutVarint(out, (uint64_t{number} << 3) | wt); }
inline void PutBytes(std::string& out, const char* p, size_t n) {
    PutVarint(out, n);
    out.append(p, n);
}
inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline uint64_t DoubleBits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double BitsDouble(uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Reads from [p, end); every read fails (false) instead of running past the end.
struct WireReader {
    const unsigned char* p;
    const unsigned char* end;

    size_t Left() const { return static_cast<size_t>(end - p); }
    bool Varint(uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p == end) return false;
            unsigned char b = *p++;
            if (shift == 63 && b > 1) return false;  // more than 64 bits
            v |= uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Fixed32(uint32_t& v) {
        if (Left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
        p += 4;
        return true;
    }
    bool Fixed64(uint64_t& v) {
        if (Left() < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
        p += 8;
        return true;
    }
    // A length-delimited value: its bytes, which stay inside the input.
    bool Bytes(const unsigned char*& data, size_t& n) {
        uint64_t len = 0;
        if (!Varint(len) || len > Left()) return false;
        data = p;
        n = static_cast<size_t>(len);
        p += n;
        return true;
    }
    // Skips one value of wire type `wt` (groups to their end, at most `depth` deep).
    bool Skip(uint32_t wt, uint32_t number, int depth) {
        uint64_t v;
        uint32_t w;
        const unsigned char* d;
        size_t n;
        switch (wt) {
            case kVarint: return Varint(v);
            case kFixed64: return Fixed64(v);
            case kFixed32: return Fixed32(w);
            case kBytes: return Bytes(d, n);
            case kStartGroup:
                if (depth <= 0) return false;
                for (;;) {
                    uint64_t tag;
                    if (!Varint(tag) || tag > 0xffffffffu) return false;
                    auto t = static_cast<uint32_t>(tag);
                    if ((t & 7) == kEndGroup) return (t >> 3) == number;
                    if (!Skip(t & 7, t >> 3, depth - 1)) return false;
                }
            default: return false;
        }
    }
};

}  // namespace Engine::Lua::detail
