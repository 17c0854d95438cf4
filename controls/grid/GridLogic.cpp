// Pure layout and ordering logic of the grid.
#include "GridLogic.h"

namespace gridlogic {

std::vector<unsigned> ExpandWidthsToFit(const std::vector<unsigned>& widths, int firstCol, int clientWidth)
{
    std::vector<unsigned> out = widths;
    const int nCols = int(widths.size());
    if (firstCol < 0) firstCol = 0;
    int count = 0;
    long long total = 0;
    for (int c = 0; c < nCols; ++c) {
        total += widths[c];
        if (c >= firstCol && widths[c] > 0) ++count;
    }
    if (count == 0) return out;

    const long long difference = clientWidth - total;
    const long long share = difference / count;
    auto adjust = [&out](int c, long long delta) {
        const long long w = (long long)out[c] + delta;
        out[c] = unsigned(w < 1 ? 1 : w);
    };
    for (int c = firstCol; c < nCols; ++c)
        if (out[c] > 0) adjust(c, share);

    const long long rest = (difference > 0 ? difference : -difference) % count;
    const long long step = difference > 0 ? 1 : -1;
    for (int c = firstCol; c < nCols && c < firstCol + rest; ++c)
        if (widths[c] > 0) adjust(c, step);
    return out;
}

CCellRange ClampToNonFixed(CCellRange range, int fixedRows, int fixedCols)
{
    auto clamp = [](int v, int fixed) { return (v >= 0 && v < fixed) ? fixed : v; };
    range.m_nMinRow = clamp(range.m_nMinRow, fixedRows);
    range.m_nMaxRow = clamp(range.m_nMaxRow, fixedRows);
    range.m_nMinCol = clamp(range.m_nMinCol, fixedCols);
    range.m_nMaxCol = clamp(range.m_nMaxCol, fixedCols);
    return range;
}

} // namespace gridlogic
