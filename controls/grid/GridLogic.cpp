// Pure layout and ordering logic of the grid.
#include "GridLogic.h"

#include <algorithm>

namespace gridlogic {

namespace {

// One pass of the spreading over the columns marked adjustable: the share
// to each, the remainder one pixel each from `firstCol` on, walking either
// every column (the plain pass) or only the adjustable ones.
std::vector<long long> Spread(const std::vector<unsigned>& widths, const std::vector<bool>& adjustable,
                              int firstCol, long long budget, bool walkAll)
{
    // Callers pass at least one adjustable column from firstCol on, so count below is never 0.
    const int nCols = int(widths.size());
    std::vector<long long> out(widths.begin(), widths.end());
    int count = 0;
    long long total = 0;
    for (int c = firstCol; c < nCols; ++c)
        if (adjustable[size_t(c)]) {
            ++count;
            total += widths[size_t(c)];
        }
    const long long difference = budget - total;
    // Division truncates toward zero. For example, widths {10,20,30} with budget 65 give a
    // difference of 5, a share of 1 and a rest of 2, so the result is {12,22,31}; a difference of
    // -5 gives a share of -1 and a rest of 2 with a step of -1.
    const long long share = difference / count;
    for (int c = firstCol; c < nCols; ++c)
        if (adjustable[size_t(c)]) out[size_t(c)] += share;
    long long rest = (difference > 0 ? difference : -difference) % count;
    const long long step = difference > 0 ? 1 : -1;
    for (int c = firstCol; c < nCols && rest > 0; ++c) {
        if (adjustable[size_t(c)]) out[size_t(c)] += step;
        // In the plain pass, a column that is not adjustable still uses up a pixel of the rest
        // without taking it.
        if (walkAll || adjustable[size_t(c)]) --rest;
    }
    return out;
}

} // namespace

std::vector<unsigned> ExpandWidthsToFit(const std::vector<unsigned>& widths, int firstCol, int clientWidth)
{
    const int nCols = int(widths.size());
    // A negative firstCol counts as 0.
    if (firstCol < 0) firstCol = 0;
    std::vector<bool> adjustable(widths.size(), false);
    long long budget = clientWidth;
    bool any = false;
    for (int c = 0; c < nCols; ++c) {
        adjustable[size_t(c)] = c >= firstCol && widths[size_t(c)] > 0;
        any = any || adjustable[size_t(c)];
        // The budget is what is left of the client width after the columns that keep their width.
        if (!adjustable[size_t(c)]) budget -= widths[size_t(c)];
    }
    if (!any) return widths;

    // The plain pass; when it would take columns below 1 pixel, those stay
    // at 1 and the rest is spread again over the others.
    bool walkAll = true;
    // Each round either returns or pins at least one more column, so the loop ends within the
    // column count.
    for (;;) {
        const std::vector<long long> out = Spread(widths, adjustable, firstCol, budget, walkAll);
        bool pinnedMore = false;
        int left = 0;
        for (int c = firstCol; c < nCols; ++c)
            if (adjustable[size_t(c)] && out[size_t(c)] < 1) {
                adjustable[size_t(c)] = false;
                // A pinned column keeps 1 pixel, which comes out of the budget the others share.
                budget -= 1;
                pinnedMore = true;
            } else if (adjustable[size_t(c)]) {
                ++left;
            }
        if (!pinnedMore || left == 0) {
            std::vector<unsigned> result(widths.size());
            for (int c = 0; c < nCols; ++c) {
                const bool visibleAdjusted = c >= firstCol && widths[size_t(c)] > 0;
                if (!visibleAdjusted) result[size_t(c)] = widths[size_t(c)];
                else if (!adjustable[size_t(c)] || out[size_t(c)] < 1) result[size_t(c)] = 1;
                else result[size_t(c)] = unsigned(out[size_t(c)]);
            }
            return result;
        }
        // Later passes count the rest only over the adjustable columns.
        walkAll = false;
    }
}

CCellRange ClampToNonFixed(CCellRange range, int fixedRows, int fixedCols)
{
    // With fixedRows 2, bounds 0 and 1 become 2, while -1 and 5 stay as they are.
    auto clamp = [](int v, int fixed) { return (v >= 0 && v < fixed) ? fixed : v; };
    range.m_nMinRow = clamp(range.m_nMinRow, fixedRows);
    range.m_nMaxRow = clamp(range.m_nMaxRow, fixedRows);
    range.m_nMinCol = clamp(range.m_nMinCol, fixedCols);
    range.m_nMaxCol = clamp(range.m_nMaxCol, fixedCols);
    return range;
}

std::vector<CCellRange> RangeMinus(const CCellRange& a, const CCellRange& b)
{
    // common is the intersection of a and b; it is invalid when they do not overlap.
    const CCellRange common(std::max(a.GetMinRow(), b.GetMinRow()), std::max(a.GetMinCol(), b.GetMinCol()),
                            std::min(a.GetMaxRow(), b.GetMaxRow()), std::min(a.GetMaxCol(), b.GetMaxCol()));
    if (!b.IsValid() || !common.IsValid()) return {a};
    std::vector<CCellRange> parts;
    auto add = [&parts](int minRow, int minCol, int maxRow, int maxCol) {
        if (minRow <= maxRow && minCol <= maxCol) parts.emplace_back(minRow, minCol, maxRow, maxCol);
    };
    // For a (0,0)-(4,4) and b (1,1)-(2,2), the parts are rows 0 and 3..4 across the full width,
    // then columns 0 and 3..4 of rows 1..2.
    add(a.GetMinRow(), a.GetMinCol(), common.GetMinRow() - 1, a.GetMaxCol());
    add(common.GetMaxRow() + 1, a.GetMinCol(), a.GetMaxRow(), a.GetMaxCol());
    add(common.GetMinRow(), a.GetMinCol(), common.GetMaxRow(), common.GetMinCol() - 1);
    add(common.GetMinRow(), common.GetMaxCol() + 1, common.GetMaxRow(), a.GetMaxCol());
    return parts;
}

} // namespace gridlogic
