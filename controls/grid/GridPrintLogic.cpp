// Pure page arithmetic of grid printing.
#include "GridPrintLogic.h"

#include <algorithm>

namespace gridlogic {

namespace {

// Computes a*b/c on a 64-bit product, rounded half away from zero; for example, MulDiv(7,1,2) is
// 4. A zero divisor gives 0.
long MulDiv(long a, long b, long c)
{
    if (c == 0) return 0;
    const long long p = (long long)a * b;
    const long long half = (c < 0 ? -c : c) / 2;
    return long((p >= 0 ? p + half : p - half) / c);
}

} // namespace

PrintMetrics ComputePrintMetrics(const PrintMetricsInput& in)
{
    PrintMetrics m;
    m.marginsWidth = long(in.leftMargin + in.rightMargin) * in.charWidth;
    if (in.fixedScale) {
        // A DPI below 1 is raised to 1, so the divisions cannot be by zero.
        const int printerX = std::max(in.printerDpiX, 1);
        const int printerY = std::max(in.printerDpiY, 1);
        // The operations run left to right on integers: a width of 4800 at 600 printer DPI and 96
        // screen DPI gives 768, then 576.
        m.logicalWidth = in.paperWidth * in.screenDpiX / printerX * 3 / 4;
        m.logicalHeight = in.paperHeight * in.screenDpiY / printerY * 3 / 4;
    } else {
        m.logicalWidth = in.totalWidth + m.marginsWidth;
        m.logicalHeight = MulDiv(m.logicalWidth, in.paperHeight, in.paperWidth);
    }
    // The body loses the header and footer lines, two gaps and the height of the fixed rows.
    m.bodyHeight = m.logicalHeight - long(in.headerLines + in.footerLines + 2 * in.gapLines) * in.lineHeight
                   - in.fixedHeight;
    m.bodyWidth = m.logicalWidth - in.fixedWidth - m.marginsWidth;
    return m;
}

std::vector<int> BandStarts(const Sizes& sizes, int first, long body)
{
    std::vector<int> starts{first};
    if (body <= 0) return starts;
    long sum = 0;
    for (int i = first; i < int(sizes.size()); ++i) {
        const long size = long(sizes[size_t(i)]);
        // A new page starts only when the page already holds something; with sizes {30,30,50} and
        // a body of 60, the starts are {0,2}.
        if (size > 0 && sum > 0 && sum + size > body) {
            starts.push_back(i);
            sum = 0;
        }
        sum += size;
    }
    return starts;
}

PagePlace PlaceOfPage(int page, int pagesAcross)
{
    const int across = std::max(pagesAcross, 1);
    const int p = std::max(page, 1);
    // With 3 pages across, page 5 lies in band 1 at place 1.
    return {(p - 1) / across, (p - 1) % across};
}

BandSpan SpanOfBand(const std::vector<int>& starts, int band, int count)
{
    // A band out of range gives the empty span [count, count).
    if (band < 0 || band >= int(starts.size())) return {count, count};
    const int end = band + 1 < int(starts.size()) ? starts[size_t(band + 1)] : count;
    return {starts[size_t(band)], end};
}

} // namespace gridlogic
