// Pure layout and ordering logic of the grid, kept apart from the widget so
// it can be tested in tables.
#pragma once

#include "GridDefs.h"

#include <vector>

namespace gridlogic {

// Spreads the difference between the client width and the sum of `widths`
// over the visible columns from `firstCol` on: an equal share each, the
// remainder one pixel at a time from `firstCol` (hidden columns count in
// that walk but take nothing). A visible column never goes below 1 pixel,
// so over-wide columns may leave the sum above the client width. Hidden
// (0) columns stay hidden. Returns the widths unchanged when no column from
// `firstCol` on is visible.
std::vector<unsigned> ExpandWidthsToFit(const std::vector<unsigned>& widths, int firstCol, int clientWidth);

// Raises each bound that lies inside the fixed area (>= 0 and below the
// fixed count) to the first non-fixed index; negative bounds stay.
CCellRange ClampToNonFixed(CCellRange range, int fixedRows, int fixedCols);

// The cells of `a` that are not in `b`, as at most four disjoint ranges
// (the rows above and below `b`, then the parts left and right of it);
// parts that are empty are left out. `a` must be valid; `b` may be any.
std::vector<CCellRange> RangeMinus(const CCellRange& a, const CCellRange& b);

// Quicksort of rows low..high by a key compared with a pivot held by value
// handle: `cellAt(row)` yields a handle that stays valid while rows move,
// `compare(a, b)` orders two handles, `swapRows(a, b)` exchanges two rows.
// Rows with equal keys are never exchanged. Recurses into the smaller part
// and loops over the larger, so the depth stays logarithmic; the exchanges
// within each part are those of the plain two-sided recursion.
template <class CellAt, class Compare, class SwapRows>
void SortRows(int low, int high, bool ascending, CellAt cellAt, Compare compare, SwapRows swapRows)
{
    while (high > low) {
        const auto pivot = cellAt((low + high) / 2);
        int lo = low;
        int hi = high;
        while (lo <= hi) {
            if (ascending) {
                while (lo < high && compare(cellAt(lo), pivot) < 0) ++lo;
                while (hi > low && compare(cellAt(hi), pivot) > 0) --hi;
            } else {
                while (lo < high && compare(cellAt(lo), pivot) > 0) ++lo;
                while (hi > low && compare(cellAt(hi), pivot) < 0) --hi;
            }
            if (lo > hi) break;
            if (compare(cellAt(lo), cellAt(hi)) != 0) swapRows(lo, hi);
            ++lo;
            --hi;
        }
        // Parts low..hi and lo..high are disjoint, so their order of
        // processing does not change the result.
        if (hi - low < high - lo) {
            if (low < hi) SortRows(low, hi, ascending, cellAt, compare, swapRows);
            low = lo;
        } else {
            if (lo < high) SortRows(lo, high, ascending, cellAt, compare, swapRows);
            high = hi;
        }
    }
}

} // namespace gridlogic
