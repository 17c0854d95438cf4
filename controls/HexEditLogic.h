// The hex editor's arithmetic, kept apart from the widget so it can be
// tested in tables: the layout of the columns, the outline of the highlight,
// the value header's lines and the clipboard text.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hexedit {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Rectangle with exclusive right and bottom: the layout arithmetic is written
// in these terms and converted only where the painter needs a QRect.
struct Rect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct LayoutInput {
    int charWidth = 0;
    int lineHeight = 0;
    Rect client;
    bool multiLine = true;
    bool showAddress = false;
    bool showAscii = false;
    bool showHeader = false;
    bool autoBytesPerRow = false;
    std::uint32_t bytesPerRowSetting = 16;
    std::uint32_t addressDigitsSetting = 8;
    std::uint64_t length = 0;
};

struct Layout {
    int charWidth = 1;
    int lineHeight = 1;
    Rect inner;
    std::int64_t headerHeight = 0;
    std::uint64_t fullRows = 0;
    std::uint64_t rowsShown = 0;
    std::int64_t lastRowHeight = 0;
    std::uint32_t addressDigits = 0;   // effective: never fewer than the largest address needs
    std::int64_t addressX = 0, addressWidth = 0;
    std::uint64_t bytesPerRow = 1;
    std::int64_t hexX = 0, hexWidth = 0;
    std::int64_t asciiX = 0, asciiWidth = 0;
    std::int64_t totalWidth = 0;
    std::uint64_t maxTopRow = 0;
    std::int64_t maxHScroll = 0;
};

Layout ComputeLayout(const LayoutInput& in);

// Number of hex digits needed to write v (1 for 0).
std::uint32_t HexDigits(std::uint64_t v);

struct Point64 {
    std::int64_t x = 0, y = 0;
    bool operator==(const Point64&) const = default;
};

struct OutlineInput {
    std::int64_t x0 = 0;          // hex column left on screen
    std::int64_t top = 0;         // inner top + header height
    std::int64_t charWidth = 1;
    std::int64_t lineHeight = 1;
    std::uint64_t bytesPerRow = 1;
    std::uint64_t topRow = 0;
    std::uint64_t rowsShown = 0;
    std::uint64_t from = 0, to = 0; // inclusive highlight range
};

// Outline of the highlighted range as 0, 4 or 5..8 points; every edge is
// horizontal or vertical.
std::vector<Point64> GetHighlightOutline(const OutlineInput& in);

// The four header lines for the bytes at the caret. Only the `available`
// bytes (at most 4 are used) are read; a value that needs missing bytes is
// left blank.
QStringList ValueHeaderLines(const std::uint8_t* bytes, std::size_t available);

// Character shown in the text column for a byte.
inline char AsciiChar(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) ? char(b) : '.'; }

// Clipboard text for bytes[0..n) starting at buffer offset `start` with B
// bytes per row: lines of "XX XX ..\n"; long selections follow the rows.
QByteArray ClipboardText(const std::uint8_t* bytes, std::uint64_t n, std::uint64_t start,
                         std::uint64_t bytesPerRow);

// True when every printable ASCII character has the same advance.
bool IsFixedPitch(const QFont& font);

} // namespace hexedit
