#pragma once
// Explicit byte-order helpers for wire images and file records. Every
// multi-byte field on the wire or in a file goes through these, never
// through the host's own order.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wb {

inline void PutU16LE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutU32LE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void PutU16BE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutU32BE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void PutFloatLE(uint8_t* p, float f) { PutU32LE(p, std::bit_cast<uint32_t>(f)); }
inline void PutFloatBE(uint8_t* p, float f) { PutU32BE(p, std::bit_cast<uint32_t>(f)); }

inline uint16_t GetU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t GetU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetU32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline float GetFloatLE(const uint8_t* p) { return std::bit_cast<float>(GetU32LE(p)); }
inline float GetFloatBE(const uint8_t* p) { return std::bit_cast<float>(GetU32BE(p)); }

} // namespace wb

namespace wb {

// Field types for wire-image structs. Each holds its bytes in wire order and
// has alignment 1, so a struct of them is byte-packed without pragmas and its
// sizeof is the size on the wire.
struct be16 {
    uint8_t b[2];
    be16& operator=(uint16_t v) { PutU16BE(b, v); return *this; }
    operator uint16_t() const { return GetU16BE(b); }
};
struct be32 {
    uint8_t b[4];
    be32& operator=(uint32_t v) { PutU32BE(b, v); return *this; }
    operator uint32_t() const { return GetU32BE(b); }
};
struct le16 {
    uint8_t b[2];
    le16& operator=(uint16_t v) { PutU16LE(b, v); return *this; }
    operator uint16_t() const { return GetU16LE(b); }
};
struct le32 {
    uint8_t b[4];
    le32& operator=(uint32_t v) { PutU32LE(b, v); return *this; }
    operator uint32_t() const { return GetU32LE(b); }
};
struct befloat {
    uint8_t b[4];
    befloat& operator=(float v) { PutFloatBE(b, v); return *this; }
    operator float() const { return GetFloatBE(b); }
};
struct lefloat {
    uint8_t b[4];
    lefloat& operator=(float v) { PutFloatLE(b, v); return *this; }
    operator float() const { return GetFloatLE(b); }
};
static_assert(sizeof(be16) == 2 && alignof(be16) == 1 && sizeof(le32) == 4 && alignof(befloat) == 1);

} // namespace wb
