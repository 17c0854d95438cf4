/*
 * Implements the archive's two modes over little-endian fixed-width fields: storing appends bytes
 * to m_out, loading advances m_pos through a borrowed image of m_size bytes. Signed integers and
 * floats travel as their 32-bit pattern, and strings as a length prefix followed by raw bytes.
 * Every read is checked before the cursor moves, so m_pos never exceeds m_size, and a short or bad
 * field throws ArchiveError with an offset.
 */
#include "platform/Archive.h"

#include "platform/ByteOrder.h"

#include <bit>

namespace wb {

ArchiveError::ArchiveError(const std::string& what, size_t offset)
    : std::runtime_error(what + " (at offset " + std::to_string(offset) + ")"), m_offset(offset)
{
}

Archive::Archive() : m_storing(true) {}

Archive::Archive(const uint8_t* data, size_t size) : m_storing(false), m_in(data), m_size(size) {}

void Archive::Fail(const std::string& what) const { throw ArchiveError(what, Offset()); }

Archive& Archive::operator<<(uint8_t v)
{
    m_out.push_back(v);
    return *this;
}

Archive& Archive::operator<<(uint16_t v)
{
    uint8_t b[2];
    PutU16LE(b, v);
    Write(b, 2);
    return *this;
}

Archive& Archive::operator<<(uint32_t v)
{
    uint8_t b[4];
    PutU32LE(b, v);
    Write(b, 4);
    return *this;
}

// The conversion keeps the two's-complement bits, so -1 is stored as FF FF FF FF.
Archive& Archive::operator<<(int32_t v) { return *this << uint32_t(v); }
Archive& Archive::operator<<(float v) { return *this << std::bit_cast<uint32_t>(v); }

Archive& Archive::operator<<(const std::string& s)
{
    const size_t n = s.size();
    // Worked sizes: 10 bytes take a 1-byte prefix; 300 take 0xFF then 300 as 16 bits; 70000 take
    // 0xFF, 0xFFFF, then 32 bits. A 16-bit 0xFFFE is never written, since reading refuses it.
    if (n < 0xFF) {
        *this << uint8_t(n);
    } else if (n < 0xFFFE) {
        *this << uint8_t(0xFF) << uint16_t(n);
    } else {
        *this << uint8_t(0xFF) << uint16_t(0xFFFF) << uint32_t(n);
    }
    Write(s.data(), n);
    return *this;
}

void Archive::Write(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + size);
}

void Archive::Need(size_t n, const char* what)
{
    // Comparing against the bytes left, rather than m_pos + n, cannot wrap for a huge n.
    if (m_size - m_pos < n)
        Fail(std::string("The file ends inside ") + what);
}

Archive& Archive::operator>>(uint8_t& v)
{
    Need(1, "a byte field");
    v = m_in[m_pos++];
    return *this;
}

Archive& Archive::operator>>(uint16_t& v)
{
    Need(2, "a 16-bit field");
    v = GetU16LE(m_in + m_pos);
    m_pos += 2;
    return *this;
}

Archive& Archive::operator>>(uint32_t& v)
{
    Need(4, "a 32-bit field");
    v = GetU32LE(m_in + m_pos);
    m_pos += 4;
    return *this;
}

Archive& Archive::operator>>(int32_t& v)
{
    uint32_t u;
    *this >> u;
    v = int32_t(u);
    return *this;
}

Archive& Archive::operator>>(float& v)
{
    uint32_t u;
    *this >> u;
    v = std::bit_cast<float>(u);
    return *this;
}

Archive& Archive::operator>>(std::string& s)
{
    const size_t start = m_pos;
    uint8_t b;
    *this >> b;
    size_t n = b;
    if (b == 0xFF) {
        uint16_t w;
        *this >> w;
        n = w;
        if (w == 0xFFFE) {
            // The cursor is rewound so that Fail reports the offset of the string's prefix.
            m_pos = start;
            Fail("A wide-character string is not supported");
        }
        if (w == 0xFFFF) {
            uint32_t d;
            *this >> d;
            n = d;
        }
    }
    if (m_size - m_pos < n) {
        const size_t at = m_pos;
        m_pos = start;
        // The offset reported is where the bytes would begin, while the cursor goes back to the
        // prefix.
        throw ArchiveError("A string of " + std::to_string(n) + " bytes runs past the end of the file", at);
    }
    s.assign(reinterpret_cast<const char*>(m_in + m_pos), n);
    m_pos += n;
    return *this;
}

void Archive::Read(void* data, size_t size)
{
    Need(size, "a data block");
    std::copy(m_in + m_pos, m_in + m_pos + size, static_cast<uint8_t*>(data));
    m_pos += size;
}

int32_t Archive::ReadBoundedInt(int32_t lo, int32_t hi, const char* what)
{
    // Taken before the read, so the error names where the count starts.
    const size_t at = m_pos;
    int32_t v;
    *this >> v;
    if (v < lo || v > hi)
        throw ArchiveError(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                               ".." + std::to_string(hi),
                           at);
    return v;
}

} // namespace wb
