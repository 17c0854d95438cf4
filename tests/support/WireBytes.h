#pragma once
// Expected wire images for tests, written out field by field with explicit
// byte order (independent of the code under test).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wbtest {

struct WireBytes {
    std::vector<uint8_t> b;

    WireBytes& u8(uint8_t v, size_t times = 1) { b.insert(b.end(), times, v); return *this; }
    WireBytes& le16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    WireBytes& be16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    WireBytes& le32(uint32_t v) { return le16(uint16_t(v)).le16(uint16_t(v >> 16)); }
    WireBytes& be32(uint32_t v) { return be16(uint16_t(v >> 16)).be16(uint16_t(v)); }
    WireBytes& lef(float f) { uint32_t v; std::memcpy(&v, &f, 4); return le32(v); }
    WireBytes& bef(float f) { uint32_t v; std::memcpy(&v, &f, 4); return be32(v); }
    WireBytes& text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    WireBytes& bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    template <class F>
    WireBytes& repeat(int n, F f) { for (int i = 0; i < n; ++i) f(*this); return *this; }
};

} // namespace wbtest
