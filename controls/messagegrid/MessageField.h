// Telegram layouts as the message grid shows them: one MessageField per row,
// and the text of a field's value. The formatting is pure so that it can run
// inside a module's lock and be tested on its own.
#pragma once

#include <QString>

#include <cstdint>
#include <span>

// Field types; values are read little-endian.
enum MessageFieldType : int {
    kFieldChar = 0,     // signed 8-bit
    kFieldUChar = 1,
    kFieldShort = 2,    // signed 16-bit
    kFieldUShort = 3,
    kFieldLong = 4,     // signed 32-bit
    kFieldULong = 5,
    kFieldFloat = 6,    // IEEE 754 single
};

enum MessageFieldFormat : int {
    kFormatText = 0,
    kFormatDecimal = 1,
    kFormatHex = 2,
    kFormatBinary = 3,
};

// One entry of a layout table; a table ends with an entry whose name is null.
struct MessageField {
    const char* pszName;
    int nOffset;
    int nType;          // MessageFieldType
    int nFormat;        // MessageFieldFormat
    const char* pszComment;
};

namespace messagegrid {

// Bytes a field of the type occupies; 0 for an unknown type.
int FieldSize(int type);

// The text of the field at the start of `bytes`: "??" for an unknown type, ""
// for an unknown format or when the field's bytes are not all there.
//   text     the bytes as Latin-1 characters up to the first zero byte
//   decimal  the value; a float as printf's "%g" in the C locale
//   hex      "0x..." in lower case, 0 as "0"; a char sign-extended to 16 bits,
//            a float as its raw 32 bits
//   binary   FormatBinary over the field's bits
QString FormatValue(std::span<const std::uint8_t> bytes, int type, int format);

// min(bits, 32) bits of the little-endian value at the start of `bytes`, most
// significant first, in groups of four digits each followed by a space
// (0x81 over 8 bits is "1000 0001 "). "" when the bytes are not all there.
QString FormatBinary(std::span<const std::uint8_t> bytes, int bits);

} // namespace messagegrid
