/*
 * Turns the bytes of one telegram field into text. The field's size comes from its type, its bytes
 * are read least significant first into one 32-bit value, and the format picks text, decimal, hex
 * or binary digits. FormatBinary is also called directly for any bit count up to 32.
 */
#include "MessageField.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace messagegrid {

namespace {

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, int count)
{
    std::uint32_t v = 0;
    // Reads from the last byte down, so the last byte ends highest: bytes 0x34 0x12 with count 2
    // give 0x1234.
    for (int i = count - 1; i >= 0; --i) v = (v << 8) | bytes[std::size_t(i)];
    return v;
}

QString hex(std::uint32_t v)
{
    return v ? QStringLiteral("0x") + QString::number(v, 16) : QStringLiteral("0");
}

// printf's "%g" in the C locale, whatever the process locale.
QString general(double v)
{
    char buf[64];
    // Six significant digits in general notation; to_chars ignores the locale, so the decimal
    // point is always a dot.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString decimal(std::uint32_t raw, int type)
{
    switch (type) {
    // The signed types reinterpret the low bits of raw: raw 0xFF as a char is -1.
    case kFieldChar: return QString::number(std::int8_t(raw));
    case kFieldShort: return QString::number(std::int16_t(raw));
    case kFieldLong: return QString::number(std::int32_t(raw));
    case kFieldFloat: return general(std::bit_cast<float>(raw));
    default: return QString::number(raw);        // the unsigned types
    }
}

} // namespace

int FieldSize(int type)
{
    switch (type) {
    case kFieldChar: case kFieldUChar: return 1;
    case kFieldShort: case kFieldUShort: return 2;
    case kFieldLong: case kFieldULong: case kFieldFloat: return 4;
    default: return 0;
    }
}

QString FormatValue(std::span<const std::uint8_t> bytes, int type, int format)
{
    const int size = FieldSize(type);
    if (size == 0) return QStringLiteral("??");
    if (bytes.size() < std::size_t(size)) return QString();
    const std::uint32_t raw = littleEndian(bytes, size);
    switch (format) {
    case kFormatText: {
        // Up to the first zero byte, so a zero shows nothing.
        const auto* p = reinterpret_cast<const char*>(bytes.data());
        return QString::fromLatin1(p, qsizetype(strnlen(p, std::size_t(size))));
    }
    case kFormatDecimal: return decimal(raw, type);
    // A char is sign-extended, then cut to 16 bits: 0x80 shows as 0xff80.
    case kFormatHex: return hex(type == kFieldChar ? std::uint16_t(std::int8_t(raw)) : raw);
    case kFormatBinary: return FormatBinary(bytes, size * 8);
    default: return QString();
    }
}

QString FormatBinary(std::span<const std::uint8_t> bytes, int bits)
{
    const int n = std::clamp(bits, 0, 32);
    if (bytes.size() < std::size_t(n / 8)) return QString();
    const std::uint32_t v = littleEndian(bytes, n / 8);
    QString text;
    text.reserve(n / 4 * 5);
    // Walks four-bit groups from the top: 8 bits give group 1 (bits 7..4) and then group 0 (bits
    // 3..0), each followed by a space.
    for (int group = n / 4 - 1; group >= 0; --group) {
        for (int bit = group * 4 + 3; bit >= group * 4; --bit) text += (v >> bit) & 1u ? u'1' : u'0';
        text += u' ';
    }
    return text;
}

} // namespace messagegrid
