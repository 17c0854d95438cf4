// The hex editor's arithmetic: layout, highlight outline, value header and
// clipboard text.
#include "HexEditLogic.h"

#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hexedit {

namespace {
// Finds how many bytes fit in a row. With the text column each byte takes 4 characters: two
// digits, a space and its text character. The last byte has no trailing space, so a remainder of 3
// characters still holds one more. For example, c=8 and w=133 give (128/32)=4 with remainder 0, so
// 4 bytes. Without the text column a byte takes 3 characters, and a remainder of 2 fits one more.
std::uint64_t BytesPerRowFor(const LayoutInput& in, std::int64_t innerWidth, std::int64_t addressWidth,
                             std::int64_t c)
{
    std::uint64_t b = 0;
    if (!in.multiLine) {
        b = in.length;                              // one row holds every byte
    } else if (in.autoBytesPerRow) {
        const std::int64_t w = innerWidth - addressWidth;
        if (in.showAscii) {
            if (w - 5 < 0) return 1;
            b = std::uint64_t((w - 5) / (4 * c)) + (((w - 5) % (4 * c)) >= 3 * c ? 1 : 0);
        } else {
            if (w < 0) return 1;
            b = std::uint64_t(w / (3 * c)) + ((w % (3 * c)) >= 2 * c ? 1 : 0);
        }
    } else {
        b = in.bytesPerRowSetting;
    }
    // Zero becomes 1 so callers can divide by the result; a single-line layout with length 0 would
    // otherwise return 0.
    return b == 0 ? 1 : b;
}

// Offset of the first byte of the last row, for example length 100 with b=16 gives 96. An empty
// buffer gives 0.
std::uint64_t LastRowStart(std::uint64_t length, std::uint64_t b)
{
    return length == 0 ? 0 : ((length - 1) / b) * b;
}
} // namespace

// Counts the 4-bit shifts until v is empty; for example 0x100 takes 3.
std::uint32_t HexDigits(std::uint64_t v)
{
    std::uint32_t d = 1;
    while (v >>= 4) ++d;
    return d;
}

Layout ComputeLayout(const LayoutInput& in)
{
    Layout l;
    // Both sizes are clamped to at least 1, because rows and bytes per row are found by dividing
    // by them.
    const std::int64_t c = std::max(1, in.charWidth);
    const std::int64_t L = std::max(1, in.lineHeight);
    l.charWidth = int(c);
    l.lineHeight = int(L);

    l.inner = in.client;
    if (in.multiLine) {
        // The 5-pixel margin is applied only in multi-line mode.
        l.inner.left += 5; l.inner.top += 5; l.inner.right -= 5; l.inner.bottom -= 5;
    }
    // A client area narrower than the margins collapses to zero size rather than going negative.
    l.inner.right = std::max(l.inner.right, l.inner.left);
    l.inner.bottom = std::max(l.inner.bottom, l.inner.top);

    // The header holds the four value lines plus a 5-pixel gap.
    l.headerHeight = in.showHeader ? 4 * L + 5 : 0;
    // A window shorter than the header has no rows rather than a huge count.
    const std::int64_t avail = std::max<std::int64_t>(0, l.inner.height() - l.headerHeight);
    l.fullRows = std::uint64_t(avail / L);
    const std::int64_t rem = avail % L;
    // A partly visible row counts in rowsShown but not in fullRows. For example, avail 50 with
    // L=16 gives 3 full rows, 4 shown, and a last row 2 pixels high.
    l.rowsShown = l.fullRows + (rem ? 1 : 0);
    l.lastRowHeight = rem ? rem : L;

    // Address digits grow with the largest address shown. With automatic
    // bytes per row the digits and the row width depend on each other: try the
    // narrower column and keep it only when it still holds the last address.
    auto addrWidth = [&](std::uint32_t digits) -> std::int64_t {
        return in.showAddress ? std::int64_t(digits) * c + 5 : 0;
    };
    const std::uint32_t setting = in.addressDigitsSetting;
    // Starts with the digits of the last byte's address, which is the most the column can need.
    std::uint32_t digits = std::max(setting, HexDigits(in.length ? in.length - 1 : 0));
    std::uint64_t b = BytesPerRowFor(in, l.inner.width(), addrWidth(digits), c);
    const std::uint32_t needed = std::max(setting, HexDigits(LastRowStart(in.length, b)));
    if (needed < digits) {
        const std::uint64_t b2 = BytesPerRowFor(in, l.inner.width(), addrWidth(needed), c);
        // A narrower address column can widen the rows and so move the last row's start. The
        // narrower width is kept only if that start still fits in the smaller digit count.
        if (std::max(setting, HexDigits(LastRowStart(in.length, b2))) <= needed) {
            b = b2;
            digits = needed;
        }
    }
    l.addressDigits = digits;
    l.addressX = 0;
    l.addressWidth = addrWidth(digits);
    l.bytesPerRow = b;

    l.hexX = l.addressX + l.addressWidth;
    // Each byte takes 3 characters except the last, which drops its space; the extra 5 pixels
    // separate the hex and text columns.
    l.hexWidth = (3 * std::int64_t(b) - 1) * c + 5;
    if (in.showAscii) {
        l.asciiX = l.hexX + l.hexWidth;
        l.asciiWidth = std::int64_t(b) * c;
        l.totalWidth = l.asciiX + l.asciiWidth;
    } else {
        l.asciiX = l.asciiWidth = 0;
        l.totalWidth = l.hexX + (3 * std::int64_t(b) - 1) * c;
    }

    // Rounds up to whole rows. With the maximum top row, the last row sits on the last full row.
    const std::uint64_t rows = (in.length + b - 1) / b;
    l.maxTopRow = rows > l.fullRows ? rows - l.fullRows : 0;
    l.maxHScroll = std::max<std::int64_t>(0, l.totalWidth - l.inner.width());
    return l;
}

std::vector<Point64> GetHighlightOutline(const OutlineInput& in)
{
    std::vector<Point64> pts;
    const std::int64_t B = std::int64_t(std::max<std::uint64_t>(1, in.bytesPerRow));
    const std::int64_t c = in.charWidth, L = in.lineHeight, T = in.top, x0 = in.x0;
    const std::int64_t first = std::int64_t(in.topRow) * B;
    const std::int64_t a = std::int64_t(in.from) - first;
    const std::int64_t b = std::int64_t(in.to) - first + 1;
    // Converts the range to positions relative to the first shown byte, with b exclusive. It
    // returns no points when the range ends before the view or starts after the shown rows.
    if (b <= 0 || a >= std::int64_t(in.rowsShown) * B) return pts;

    std::int64_t rowA = a / B, colA = a % B, rowB = b / B, colB = b % B;
    // A range ending exactly at a row end would give colB=0 on the next row. It is pulled back to
    // colB=B on the same row, so with B=16, a=0 and b=16 it draws one rectangle.
    if (colB == 0 && rowB == rowA + 1) { rowB = rowA; colB = B; }

    const std::int64_t R = x0 + (3 * B - 1) * c;
    // A start two or more rows above the view becomes a single point just above the top edge.
    if (rowA < -1) {
        pts.push_back({x0 - 2, T - 1});
    } else {
        if (colA < 0) {
            // Division truncates toward zero, so a=-3 with B=16 gives rowA 0 and colA -3. That is
            // corrected to column 13 of row -1.
            if (rowA == 0) { colA += B; rowA = -1; }
            if (colA < 0) colA = 0;
        }
        const std::int64_t x = x0 + 3 * colA * c - 2;
        pts.push_back({x, T + (rowA + 1) * L});
        pts.push_back({x, T + rowA * L});
    }
    // Right edge of the last byte's second digit plus 2 pixels.
    const std::int64_t xb = x0 + (3 * colB - 1) * c + 2;
    if (rowA == rowB) {
        pts.push_back({xb, T + rowB * L});
        pts.push_back({xb, T + rowB * L + L});
    } else {
        // For a multi-row range the outline goes right along the start row's top and down to the
        // last row. It then steps in to the last byte if that row is partly covered, goes left,
        // and rises back to the first point.
        pts.push_back({R + 1, pts.back().y});
        pts.push_back({R + 1, T + rowB * L});
        if (colB > 0) {
            pts.push_back({xb, T + rowB * L});
            pts.push_back({xb, T + rowB * L + L});
        }
        pts.push_back({x0 - 2, pts.back().y});
        pts.push_back({x0 - 2, pts.front().y});
    }
    return pts;
}

QStringList ValueHeaderLines(const std::uint8_t* p, std::size_t n)
{
    // A null pointer reads nothing, so every field is blank. At most 4 bytes are used.
    n = p ? std::min<std::size_t>(n, 4) : 0;
    // A value whose bytes are not all there is left blank (same width).
    auto field = [](bool have, const char* fmt, long long v, int width) {
        return have ? QString::asprintf(fmt, v) : QString(width, QLatin1Char(' '));
    };
    QString l1 = QStringLiteral(" Byte : ");
    for (int i = 0; i < 4; ++i)
        l1 += (i ? QStringLiteral("  ") : QString()) + field(std::size_t(i) < n, "%-3lld", i < int(n) ? p[i] : 0, 3);
    l1 += QStringLiteral("     Signed Byte : ");
    for (int i = 0; i < 4; ++i)
        l1 += (i ? QStringLiteral("  ") : QString())
              + field(std::size_t(i) < n, "%-4lld", i < int(n) ? std::int8_t(p[i]) : 0, 4);

    // Values are little-endian: bytes 34 12 give 0x1234, shown as 4660; the signed cast of 0xFFFF
    // gives -1.
    const unsigned w0 = n >= 2 ? unsigned(p[0] | (p[1] << 8)) : 0;
    const unsigned w1 = n >= 4 ? unsigned(p[2] | (p[3] << 8)) : 0;
    QString l2 = QStringLiteral(" Word : ") + field(n >= 2, "%-6lld", w0, 6) + QStringLiteral("    ")
                 + field(n >= 4, "%-6lld", w1, 6) + QStringLiteral("       Signed Word : ")
                 + field(n >= 2, "%-6lld", std::int16_t(w0), 6) + QStringLiteral("      ")
                 + field(n >= 4, "%-6lld", std::int16_t(w1), 6);

    std::uint32_t dw = 0;
    if (n >= 4) dw = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    QString l3 = QStringLiteral("DWord : ") + field(n >= 4, "%-18lld", dw, 18) + QStringLiteral("    Signed DWord : ")
                 + field(n >= 4, "%-22lld", std::int32_t(dw), 22);

    QString l4 = QStringLiteral("Float : ");
    if (n >= 4) {
        float f;
        std::memcpy(&f, &dw, 4);
        // The same four bytes are reinterpreted as a float, so 00 00 80 3F prints 1.
        l4 += QString::asprintf("%G", double(f));
    }
    return {l1, l2, l3, l4};
}

QByteArray ClipboardText(const std::uint8_t* bytes, std::uint64_t n, std::uint64_t start, std::uint64_t B)
{
    QByteArray out;
    if (!bytes || n == 0) return out;
    B = std::max<std::uint64_t>(1, B);
    // Selections longer than one row plus a byte are indented 3 spaces per column so their lines
    // match the editor's rows. For example, B=16, start=20 and n=40 give 12 spaces and 12 bytes on
    // the first line.
    std::uint64_t col = n > B + 1 ? start % B : 0;   // long selections follow the rows
    out.reserve(qsizetype(3 * col + 3 * n + 1));
    out.append(qsizetype(3 * col), ' ');
    for (std::uint64_t i = 0; i < n; ++i) {
        out.append(kHexDigits[bytes[i] >> 4]);
        out.append(kHexDigits[bytes[i] & 0x0F]);
        // A newline follows each full row and the last byte, so non-empty output always ends in
        // '\n'.
        if (++col == B || i + 1 == n) {
            out.append('\n');
            col = 0;
        } else {
            out.append(' ');
        }
    }
    return out;
}

bool IsFixedPitch(const QFont& font)
{
    const QFontMetricsF fm(font);
    const qreal ref = fm.horizontalAdvance(QLatin1Char('0'));
    // A font whose '0' has no advance is not treated as fixed-pitch.
    if (ref <= 0) return false;
    for (int ch = 0x20; ch <= 0x7E; ++ch)
        if (std::abs(fm.horizontalAdvance(QLatin1Char(char(ch))) - ref) > 0.01) return false;
    return true;
}

} // namespace hexedit
