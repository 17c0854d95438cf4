// Pure layout helpers of the hex editor, as tables.
#include "HexEditLogic.h"

#include <gtest/gtest.h>

#include <QFont>

#include <memory>

using namespace hexedit;

namespace {

// One table row: the editor settings and client size fed to ComputeLayout, then the values it must
// produce; an expected bytesPerRow of zero skips the bytesPerRow and maxTopRow checks.
struct LayoutCase {
    const char* name;
    int clientW, clientH;
    bool multiLine, address, ascii, header, autoB;
    std::uint32_t bSetting, digits;
    std::uint64_t length;
    // expected
    std::uint64_t fullRows, rowsShown;
    std::int64_t lastRowHeight;
    std::uint64_t bytesPerRow;
    std::uint32_t addressDigits;
    std::uint64_t maxTopRow;
};

// c = 7, L = 14 throughout; the multi-line inset is 5 px on each side.
const LayoutCase kLayout[] = {
    {"exact fill", 400, 150, true, false, false, false, false, 16, 8, 1000, 10, 10, 14, 16, 8, 53},
    {"remainder", 400, 155, true, false, false, false, false, 16, 8, 1000, 10, 11, 5, 16, 8, 53},
    {"auto ascii one short", 147, 150, true, false, true, false, true, 16, 8, 100, 10, 10, 14, 4, 8, 15},
    {"auto ascii gains one", 148, 150, true, false, true, false, true, 16, 8, 100, 10, 10, 14, 5, 8, 10},
    {"auto hex one short", 107, 150, true, false, false, false, true, 16, 8, 100, 10, 10, 14, 4, 8, 15},
    {"auto hex gains one", 108, 150, true, false, false, false, true, 16, 8, 100, 10, 10, 14, 5, 8, 10},
    {"auto negative width", 20, 150, true, true, true, false, true, 16, 8, 100, 10, 10, 14, 1, 8, 90},
    {"single line holds all", 400, 150, false, false, false, false, false, 16, 8, 1000, 10, 11, 10, 1000, 8, 0},
    {"header", 400, 150, true, false, false, true, false, 16, 8, 1000, 5, 6, 9, 16, 8, 58},
    {"shorter than header", 400, 40, true, false, false, true, false, 16, 8, 1000, 0, 0, 14, 16, 8, 63},
    {"zero bytes per row", 400, 150, true, false, false, false, false, 0, 8, 10, 10, 10, 14, 1, 8, 0},
    {"64 KiB keeps 4 digits", 400, 150, true, true, false, false, false, 16, 4, 0x10000, 10, 10, 14, 16, 4, 4086},
    {"128 KiB needs 5 digits", 400, 150, true, true, false, false, false, 16, 4, 0x20000, 10, 10, 14, 16, 5, 8182},
    {"auto keeps narrow address", 400, 150, true, true, false, false, true, 16, 4, 0x10004, 10, 10, 14, 17, 4, 3846},
};

// Makes gtest print a failing case by its name rather than as raw struct bytes.
void PrintTo(const LayoutCase& k, std::ostream* os) { *os << k.name; }

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// Worked example, "remainder": 155 px high less the 5 px inset on each side leaves 145 px, which
// is 10 rows of 14 px with 5 px over. That gives 11 rows shown, a last row 5 px high, and 1000
// bytes in ceil(1000/16) = 63 rows, so maxTopRow = 63 - 10 = 53.
TEST_P(LayoutTable, Computes)
{
    const LayoutCase& k = GetParam();
    LayoutInput in;
    in.charWidth = 7;
    in.lineHeight = 14;
    in.client = Rect{0, 0, k.clientW, k.clientH};
    in.multiLine = k.multiLine;
    in.showAddress = k.address;
    in.showAscii = k.ascii;
    in.showHeader = k.header;
    in.autoBytesPerRow = k.autoB;
    in.bytesPerRowSetting = k.bSetting;
    in.addressDigitsSetting = k.digits;
    in.length = k.length;
    // In the "auto" rows the width with text column is 28B - 2 for B bytes per row: at inner width
    // 137 five bytes need 138, so B = 4, and at 138 B = 5.
    const Layout l = ComputeLayout(in);
    EXPECT_EQ(l.fullRows, k.fullRows);
    EXPECT_EQ(l.rowsShown, k.rowsShown);
    EXPECT_EQ(l.lastRowHeight, k.lastRowHeight);
    if (k.bytesPerRow) {
        EXPECT_EQ(l.bytesPerRow, k.bytesPerRow);
        EXPECT_EQ(l.maxTopRow, k.maxTopRow);
    }
    EXPECT_EQ(l.addressDigits, k.addressDigits);
    // The address column is one character per digit plus a 5 px gap, and it has no width when
    // hidden.
    EXPECT_EQ(l.addressWidth, k.address ? std::int64_t(k.addressDigits) * 7 + 5 : 0);
    EXPECT_EQ(l.hexX, l.addressWidth);
    // Each byte takes three characters except the last, which drops its trailing space; 5 px of
    // gap follow.
    EXPECT_EQ(l.hexWidth, (3 * std::int64_t(l.bytesPerRow) - 1) * 7 + 5);
    EXPECT_EQ(l.inner.left, k.multiLine ? 5 : 0);
    // The value header is four text lines plus 5 px, so in the "header" row 140 - 61 = 79 px
    // leaves 5 full rows and a 9 px partial one.
    EXPECT_EQ(l.headerHeight, k.header ? 4 * 14 + 5 : 0);
    // With the text column the total runs to its end; without it the total stops at the last hex
    // digit, so the hex gap is not counted.
    const std::int64_t total = k.ascii ? l.hexX + l.hexWidth + std::int64_t(l.bytesPerRow) * 7
                                       : l.hexX + (3 * std::int64_t(l.bytesPerRow) - 1) * 7;
    EXPECT_EQ(l.totalWidth, total);
    // The horizontal scroll range is zero whenever the content fits the inner width.
    EXPECT_EQ(l.maxHScroll, std::max<std::int64_t>(0, total - l.inner.width()));
    // The last row's start address always fits the column.
    const std::uint64_t lastStart = k.length ? (k.length - 1) / l.bytesPerRow * l.bytesPerRow : 0;
    EXPECT_GE(l.addressDigits, HexDigits(lastStart));
}

// gtest only takes letters, digits and underscores in test names, so "exact fill" becomes
// "exact_fill".
INSTANTIATE_TEST_SUITE_P(Hex, LayoutTable, ::testing::ValuesIn(kLayout),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// One outline case: the byte range [from, to] and the polygon corners expected back, or none when
// the range misses the rows in view.
struct OutlineCase {
    const char* name;
    std::uint64_t from, to;
    std::vector<Point64> points;
};

// x0 = 100, T = 50, c = 7, L = 14, B = 16, top row 10 (first byte 160), 5 rows
// shown; a full row's text ends at R = 100 + 47 * 7 = 429.
const OutlineCase kOutline[] = {
    {"one row", 162, 165, {{140, 64}, {140, 50}, {221, 50}, {221, 64}}},
    {"ends at its row end", 164, 175, {{182, 64}, {182, 50}, {431, 50}, {431, 64}}},
    {"two rows ending mid row", 164, 181,
     {{182, 64}, {182, 50}, {430, 50}, {430, 64}, {221, 64}, {221, 78}, {98, 78}, {98, 64}}},
    {"ends at a later row end", 164, 191, {{182, 64}, {182, 50}, {430, 50}, {430, 78}, {98, 78}, {98, 64}}},
    {"starts rows above", 100, 165, {{98, 49}, {430, 49}, {430, 50}, {221, 50}, {221, 64}, {98, 64}, {98, 49}}},
    {"starts just above", 150, 165,
     {{224, 50}, {224, 36}, {430, 36}, {430, 50}, {221, 50}, {221, 64}, {98, 64}, {98, 50}}},
    {"below the view", 240, 250, {}},
    {"above the view", 100, 159, {}},
};

void PrintTo(const OutlineCase& k, std::ostream* os) { *os << k.name; }

class OutlineTable : public ::testing::TestWithParam<OutlineCase> {};

// For "one row", bytes 162..165 are columns 2..5 of the top row. The left edge is 100 + 6 * 7 - 2
// = 140 and the right edge is 100 + 17 * 7 + 2 = 221, so the outline reaches 2 px past the text on
// each side. It runs from y 50 to 64.
TEST_P(OutlineTable, Points)
{
    const OutlineCase& k = GetParam();
    OutlineInput in;
    in.x0 = 100; in.top = 50; in.charWidth = 7; in.lineHeight = 14; in.bytesPerRow = 16;
    // Rows 10..14 hold bytes 160..239, so "above the view" (to 159) and "below the view" (from
    // 240) both give no points.
    in.topRow = 10; in.rowsShown = 5; in.from = k.from; in.to = k.to;
    EXPECT_EQ(GetHighlightOutline(in), k.points);
}

INSTANTIATE_TEST_SUITE_P(Hex, OutlineTable, ::testing::ValuesIn(kOutline),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Splits on runs of spaces, so the checks below ignore the padding that lines the columns up.
QStringList tokens(const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// 0xFF is read unsigned and signed at byte, word and dword width.
TEST(HexValueHeader, AllOnes)
{
    const std::uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const QStringList l = ValueHeaderLines(b, 4);
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(tokens(l[0]).join(' '), "Byte : 255 255 255 255 Signed Byte : -1 -1 -1 -1");
    EXPECT_EQ(tokens(l[1]).join(' '), "Word : 65535 65535 Signed Word : -1 -1");
    EXPECT_EQ(tokens(l[2]).join(' '), "DWord : 4294967295 Signed DWord : -1");
    // Columns line up whatever the values: same length as for small numbers.
    const std::uint8_t z[4] = {1, 0, 0, 0};
    const QStringList lz = ValueHeaderLines(z, 4);
    // Small values must be padded to the same line length as the widest ones.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lz[i].size(), l[i].size()) << i;
}

TEST(HexValueHeader, FloatAndShortTail)
{
    // Only the float line is checked here, as an exact string.
    const std::uint8_t f[4] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(ValueHeaderLines(f, 4)[3], "Float : 1.5");

    // Only two bytes left: a heap block of exactly two, so a read past it shows
    // under the address sanitizer.
    auto two = std::make_unique<std::uint8_t[]>(2);
    two[0] = 0x34; two[1] = 0x12;
    const QStringList l = ValueHeaderLines(two.get(), 2);
    // 0x34 = 52 and 0x12 = 18; the word is read low byte first, so 0x1234 = 4660. Two bytes can
    // fill no dword or float, so those lines keep only their labels.
    EXPECT_EQ(tokens(l[0]).join(' '), "Byte : 52 18 Signed Byte : 52 18");
    EXPECT_EQ(tokens(l[1]).join(' '), "Word : 4660 Signed Word : 4660");
    EXPECT_EQ(tokens(l[2]).join(' '), "DWord : Signed DWord :");
    EXPECT_EQ(l[3].trimmed(), "Float :");
}

TEST(HexAscii, Mapping)
{
    const std::pair<std::uint8_t, char> cases[] = {
        {0x00, '.'}, {0x1F, '.'}, {0x20, ' '}, {0x41, 'A'}, {0x7E, '~'}, {0x7F, '.'}, {0x80, '.'}, {0xFF, '.'}};
    // Only 0x20..0x7E show as themselves in these cases; control bytes, 0x7F and bytes above it
    // show as '.'.
    for (auto [b, ch] : cases) EXPECT_EQ(AsciiChar(b), ch) << int(b);
}

TEST(HexClipboardText, Lines)
{
    const std::uint8_t b[] = {1, 2, 3, 4, 5, 6};
    // Fields are byte count, start address of the first byte, and bytes per row. In the second
    // case the start 3 is column 3 of a 4-byte row, so the first line is indented three cells (9
    // spaces).
    struct { std::uint64_t n, start, B; const char* text; } cases[] = {
        {3, 0, 16, "01 02 03\n"},
        {6, 3, 4, "         01\n02 03 04 05\n06\n"},   // more than B + 1 bytes: follows the rows
        {5, 3, 4, "01 02 03 04\n05\n"},               // B + 1 bytes: cut from the start
        {4, 0, 4, "01 02 03 04\n"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ClipboardText(b, k.n, k.start, k.B), QByteArray(k.text)) << k.n << " " << k.start;
}

// Fixed pitch is judged by measuring glyphs, so this needs both named fonts installed.
TEST(HexFont, FixedPitchByMeasuring)
{
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(12);
    QFont prop(QStringLiteral("DejaVu Sans"));
    prop.setPixelSize(12);
    EXPECT_TRUE(IsFixedPitch(mono));
    EXPECT_FALSE(IsFixedPitch(prop));
}

} // namespace
