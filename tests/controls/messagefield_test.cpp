// The message grid's value texts over every field type and display format.
#include "MessageField.h"

#include <gtest/gtest.h>

#include <vector>

using namespace messagegrid;

TEST(MessageField, FormatValueTable)
{
    const struct {
        // Multi-byte values are read little-endian from the start of the vector, so {0x34, 0x12}
        // as a short is 0x1234.
        std::vector<std::uint8_t> bytes;
        int type;
        int format;
        // The byte 0xE9 as char text is é, the Latin-1 reading of that byte. Here it is written in
        // UTF-8 and compared as UTF-8.
        const char* text;           // UTF-8
    } cases[] = {
        // char
        {{0xFF}, kFieldChar, kFormatDecimal, "-1"},
        {{0xFF}, kFieldChar, kFormatHex, "0xffff"},
        {{0x80}, kFieldChar, kFormatDecimal, "-128"},
        {{0x80}, kFieldChar, kFormatHex, "0xff80"},
        {{0x7F}, kFieldChar, kFormatHex, "0x7f"},
        {{0x41}, kFieldChar, kFormatText, "A"},
        {{0x00}, kFieldChar, kFormatText, ""},
        {{0xE9}, kFieldChar, kFormatText, "\u00e9"},
        {{0x81}, kFieldChar, kFormatBinary, "1000 0001 "},
        // unsigned char
        {{0xFF}, kFieldUChar, kFormatDecimal, "255"},
        {{0xFF}, kFieldUChar, kFormatHex, "0xff"},
        {{0x00}, kFieldUChar, kFormatHex, "0"},
        {{0x81}, kFieldUChar, kFormatBinary, "1000 0001 "},
        {{0x7E}, kFieldUChar, kFormatText, "~"},
        // short, little-endian
        {{0x01, 0x00}, kFieldShort, kFormatBinary, "0000 0000 0000 0001 "},
        {{0x00, 0x80}, kFieldShort, kFormatDecimal, "-32768"},
        {{0x00, 0x80}, kFieldShort, kFormatHex, "0x8000"},
        {{0x34, 0x12}, kFieldShort, kFormatHex, "0x1234"},
        {{'A', 'B', 'C'}, kFieldShort, kFormatText, "AB"},
        {{'A', 0, 'C'}, kFieldShort, kFormatText, "A"},
        // unsigned short
        {{0xFF, 0xFF}, kFieldUShort, kFormatDecimal, "65535"},
        {{0x00, 0x00}, kFieldUShort, kFormatHex, "0"},
        {{0x0F, 0xA0}, kFieldUShort, kFormatBinary, "1010 0000 0000 1111 "},
        // long: 32 bits on every platform
        {{0x80, 0xFF, 0xFF, 0xFF}, kFieldLong, kFormatHex, "0xffffff80"},
        {{0x80, 0xFF, 0xFF, 0xFF}, kFieldLong, kFormatDecimal, "-128"},
        {{0x00, 0x00, 0x00, 0x80}, kFieldLong, kFormatDecimal, "-2147483648"},
        {{'A', 'B', 0, 'C'}, kFieldLong, kFormatText, "AB"},
        {{0x01, 0x00, 0x00, 0x80}, kFieldLong, kFormatBinary, "1000 0000 0000 0000 0000 0000 0000 0001 "},
        // unsigned long
        {{0xFF, 0xFF, 0xFF, 0xFF}, kFieldULong, kFormatDecimal, "4294967295"},
        {{0x78, 0x56, 0x34, 0x12}, kFieldULong, kFormatHex, "0x12345678"},
        {{'W', 'X', 'Y', 'Z', 'Q'}, kFieldULong, kFormatText, "WXYZ"},
        // float: "%g" of the value, the raw bits in hex
        {{0x00, 0x00, 0xC0, 0x3F}, kFieldFloat, kFormatDecimal, "1.5"},
        {{0x00, 0x00, 0xC0, 0x3F}, kFieldFloat, kFormatHex, "0x3fc00000"},
        {{0x00, 0x00, 0xC0, 0x3F}, kFieldFloat, kFormatBinary, "0011 1111 1100 0000 0000 0000 0000 0000 "},
        {{0xF9, 0x02, 0x15, 0x50}, kFieldFloat, kFormatDecimal, "1e+10"},
        {{0xAB, 0xAA, 0xAA, 0x3E}, kFieldFloat, kFormatDecimal, "0.333333"},
        {{0x17, 0xB7, 0xD1, 0x38}, kFieldFloat, kFormatDecimal, "0.0001"},
        {{0x00, 0x00, 0x80, 0xBF}, kFieldFloat, kFormatDecimal, "-1"},
        {{0x00, 0x00, 0x00, 0x00}, kFieldFloat, kFormatHex, "0"},
        // unknown type or format
        {{0x01}, 7, kFormatDecimal, "??"},
        {{}, -1, kFormatText, "??"},
        {{0x01}, kFieldUChar, 4, ""},
        {{0x01}, kFieldUChar, -1, ""},
        // bytes that are not all there
        {{}, kFieldUChar, kFormatDecimal, ""},
        {{0x01}, kFieldShort, kFormatDecimal, ""},
        {{0x01, 0x02, 0x03}, kFieldLong, kFormatHex, ""},
        {{'A', 'B', 'C'}, kFieldFloat, kFormatText, ""},
        {{0x01, 0x02, 0x03}, kFieldULong, kFormatBinary, ""},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the trace shows the type, format and expected text to
        // identify a failing row.
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " format " << c.format << " expecting \"" << c.text
                                          << "\"");
        // Comparing as std::string makes a failure print readable UTF-8.
        EXPECT_EQ(FormatValue(c.bytes, c.type, c.format).toStdString(), std::string(c.text));
    }
}

TEST(MessageField, FormatBinaryWidths)
{
    const std::uint8_t bytes[] = {0x81, 0x42, 0x00, 0xF0, 0xAA};
    // The width is in bits, read little-endian. At 16, bytes 0x81 and 0x42 form 0x4281, printed as
    // "0100 0010 1000 0001 ".
    EXPECT_EQ(FormatBinary(bytes, 8), QStringLiteral("1000 0001 "));
    EXPECT_EQ(FormatBinary(bytes, 16), QStringLiteral("0100 0010 1000 0001 "));
    // Never more than 32 bits.
    EXPECT_EQ(FormatBinary(bytes, 40), QStringLiteral("1111 0000 0000 0000 0100 0010 1000 0001 "));
    EXPECT_EQ(FormatBinary(bytes, 0), QString());
    // A 16-bit width over a one-byte span gives an empty string, as too few bytes do in
    // FormatValue.
    EXPECT_EQ(FormatBinary(std::span(bytes, 1), 16), QString());
}

TEST(MessageField, FieldSizes)
{
    const int sizes[] = {1, 1, 2, 2, 4, 4, 4};
    // Type codes 0 to 6 are the known field types. Their sizes match the byte counts the format
    // table needs: 1, 1, 2, 2, 4, 4, 4.
    for (int type = 0; type < 7; ++type) EXPECT_EQ(FieldSize(type), sizes[type]) << type;
    EXPECT_EQ(FieldSize(7), 0);
    EXPECT_EQ(FieldSize(-1), 0);
}
