#pragma once
// The document archive: a little-endian byte stream in one of two modes,
// storing (writing to a growing buffer) or loading (reading a whole file image
// that is already in memory). Every read is bounds-checked: reading past the
// end, or a length that cannot be right, throws ArchiveError with the offset,
// so a damaged file is refused before anything is built from it.
//
// Strings are byte strings kept exactly as read. On the wire: the length as
// one byte when below 255, else 0xFF and a 16-bit length when below 0xFFFE,
// else 0xFF, 0xFFFF and a 32-bit length; then the bytes, no terminator.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace wb {

class ArchiveError : public std::runtime_error {
public:
    ArchiveError(const std::string& what, size_t offset);
    size_t Offset() const { return m_offset; }

private:
    size_t m_offset;
};

class Archive {
public:
    // Storing archive.
    Archive();
    // Loading archive over `size` bytes (not copied; must outlive the archive).
    Archive(const uint8_t* data, size_t size);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }

    // Storing
    Archive& operator<<(uint8_t v);
    Archive& operator<<(uint16_t v);
    Archive& operator<<(uint32_t v);
    Archive& operator<<(int32_t v);
    Archive& operator<<(float v);
    Archive& operator<<(const std::string& s);
    void Write(const void* data, size_t size);
    const std::vector<uint8_t>& Buffer() const { return m_out; }

    // Loading
    Archive& operator>>(uint8_t& v);
    Archive& operator>>(uint16_t& v);
    Archive& operator>>(uint32_t& v);
    Archive& operator>>(int32_t& v);
    Archive& operator>>(float& v);
    Archive& operator>>(std::string& s);
    void Read(void* data, size_t size);
    // Reads a 32-bit count and refuses it outside [lo, hi] with `what` named.
    int32_t ReadBoundedInt(int32_t lo, int32_t hi, const char* what);

    size_t Offset() const { return m_storing ? m_out.size() : m_pos; }
    size_t Remaining() const { return m_storing ? 0 : m_size - m_pos; }
    bool AtEnd() const { return Remaining() == 0; }
    [[noreturn]] void Fail(const std::string& what) const;

private:
    void Need(size_t n, const char* what);

    bool m_storing;
    std::vector<uint8_t> m_out;
    const uint8_t* m_in = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

} // namespace wb
