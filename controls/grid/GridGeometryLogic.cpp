// Pure placement and scrolling arithmetic of the grid.
#include "GridGeometryLogic.h"

#include <algorithm>
#include <climits>

namespace gridlogic {

namespace {

// The count as an int, so the loops can compare it with signed indices.
int Count(const Sizes& sizes) { return int(sizes.size()); }

} // namespace

long SumSizes(const Sizes& sizes, int from, int to)
{
    // Bounds are clipped, not rejected: a from of -2 acts as 0, a to past the end acts as the
    // count, and a from at or past to sums to 0.
    from = std::max(from, 0);
    to = std::min(to, Count(sizes));
    long sum = 0;
    for (int i = from; i < to; ++i) sum += long(sizes[size_t(i)]);
    return sum;
}

int TopLeftIndex(const Sizes& sizes, int nFixed, long scrollPos)
{
    const int n = Count(sizes);
    // Scrolling starts after the fixed entries. With sizes {20,30,30,30}, nFixed 1 and scrollPos
    // 40, the sum goes 30 then 60 and the result is 3; the n-1 bound keeps the result on an
    // existing entry.
    int index = nFixed;
    long sum = 0;
    while (sum < scrollPos && index < n - 1) {
        sum += long(sizes[size_t(index)]);
        ++index;
    }
    return index;
}

VisibleEnd LastVisible(const Sizes& sizes, int first, long fixedExtent, long clientEnd)
{
    const int n = Count(sizes);
    long end = fixedExtent;
    int index = first;
    for (; index < n; ++index) {
        end += long(sizes[size_t(index)]);
        // An entry that reaches the client end counts as shown even when cut off: sizes
        // {20,30,30}, first 1, fixedExtent 20 and clientEnd 60 give {2, 60}.
        if (end >= clientEnd) {
            end = clientEnd;
            break;
        }
    }
    // When the loop runs out, index equals the count, and min pulls it back to the last entry.
    return {std::min(index, n - 1), end};
}

bool Origin(const Sizes& sizes, int nFixed, int topLeft, int index, long* pos)
{
    if (index < 0 || index >= Count(sizes)) return false;
    if (index < nFixed) {
        *pos = SumSizes(sizes, 0, index);
        return true;
    }
    if (index < topLeft) return false;
    *pos = SumSizes(sizes, 0, nFixed) + SumSizes(sizes, topLeft, index);
    return true;
}

int IndexFromCoord(const Sizes& sizes, int nFixed, int topLeft, long coord, bool allowFixed)
{
    if (coord < 0) return -1;
    const int n = Count(sizes);
    const long fixedExtent = SumSizes(sizes, 0, nFixed);
    if (coord < fixedExtent) {
        if (!allowFixed) return -1;
        long sum = 0;
        for (int i = 0; i < nFixed && i < n; ++i) {
            sum += long(sizes[size_t(i)]);
            // Strict > gives a pixel on a boundary to the next entry: with sizes {20,30} and one
            // fixed entry, coord 19 gives 0 and coord 20 gives 1.
            if (sum > coord) return i;
        }
        return -1;
    }
    long sum = fixedExtent;
    for (int i = std::max(topLeft, 0); i < n; ++i) {
        sum += long(sizes[size_t(i)]);
        if (sum > coord) return i;
    }
    return -1;
}

bool StartsInside(const Sizes& sizes, int nFixed, int topLeft, int index, long clientEnd)
{
    if (index < 0 || index >= Count(sizes)) return false;
    if (index >= nFixed && index < topLeft) return false;
    // Walks no further than the client area, so asking about a far-away
    // entry costs no more than the shown ones.
    long pos = 0;
    const int from = index < nFixed ? 0 : std::max(topLeft, 0);
    if (index >= nFixed) pos = SumSizes(sizes, 0, nFixed);
    for (int i = from; i < index; ++i) {
        if (pos >= clientEnd) return false;
        pos += long(sizes[size_t(i)]);
    }
    return pos < clientEnd;
}

long LineForwardStep(const Sizes& sizes, int topLeft)
{
    const int n = Count(sizes);
    if (topLeft < 0 || topLeft >= n) return 0;
    int i = topLeft;
    while (i < n - 1 && sizes[size_t(i)] == 0) ++i;
    return long(sizes[size_t(i)]);
}

long LineBackStep(const Sizes& sizes, int nFixed, int topLeft)
{
    int i = std::min(topLeft, Count(sizes)) - 1;
    if (i < 0 || i < nFixed) return 0;
    while (i > nFixed && sizes[size_t(i)] == 0) --i;
    return long(sizes[size_t(i)]);
}

ScrollBarLayout ComputeScrollBars(const ScrollBarInput& in)
{
    ScrollBarLayout out;
    const long right = in.clientWidth;
    const long bottom = in.clientHeight;
    // Fixed cells that cover the client leave nothing to scroll: no bars, and all ranges stay 0.
    if (in.fixedWidth >= right || in.fixedHeight >= bottom) {
        out.fixedFill = true;
        return out;
    }
    const long scrollHeight = in.virtualHeight - in.fixedHeight;
    const long scrollWidth = in.virtualWidth - in.fixedWidth;

    // The need for a vertical bar is judged from the full height first, then the horizontal bar
    // from the width left. Example: client 200x100, fixed 20x20, virtual 150x300, bars 16: 80 <
    // 280 gives widthAvail 164, which is not below 130, so heightAvail is 80, giving vMax 279,
    // vPage 80 and no horizontal bar.
    const long widthAvail = (bottom - in.fixedHeight < scrollHeight) ? right - in.barWidth - in.fixedWidth
                                                                     : right - in.fixedWidth;
    const long heightAvail = (widthAvail < scrollWidth) ? bottom - in.barHeight - in.fixedHeight
                                                        : bottom - in.fixedHeight;
    if (heightAvail < scrollHeight) {
        out.showVert = true;
        out.vMax = scrollHeight - 1;
    }
    if (widthAvail < scrollWidth) {
        out.showHorz = true;
        out.hMax = scrollWidth - 1;
    }
    out.hPage = out.hMax > 0 ? widthAvail : 0;
    out.vPage = out.vMax > 0 ? heightAvail : 0;
    return out;
}

ScrollStep ComputeScroll(unsigned code, const ScrollAxis& a)
{
    ScrollStep s;
    switch (code) {
    case SB_LINEDOWN:
        if (a.pos < a.max) s = {true, a.pos + a.lineForward, Repaint::ScrolledIfMoved};
        break;
    case SB_LINEUP:
        // Line up also needs a scrolled entry before topLeft, and it stops at 0.
        if (a.pos > 0 && a.topLeft > a.nFixed) s = {true, std::max(0L, a.pos - a.lineBack), Repaint::Scrolled};
        break;
    case SB_PAGEDOWN:
        if (a.pos < a.max) s = {true, std::min(a.max, a.pos + a.page), Repaint::Scrolled};
        break;
    case SB_PAGEUP:
        if (a.pos > 0) s = {true, std::max(0L, a.pos - a.page), Repaint::Scrolled};
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The thumb codes always move; whether to repaint depends on whether the top-left entry
        // changes.
        s = {true, a.trackPos, Repaint::ScrolledIfTopLeftMoved};
        break;
    case SB_TOP:
        if (a.pos > 0) s = {true, 0, Repaint::All};
        break;
    case SB_BOTTOM:
        if (a.pos < a.max) s = {true, a.max, Repaint::All};
        break;
    default:
        break;
    }
    return s;
}

int WheelSteps(int delta, unsigned rowsPerNotch, int& carry)
{
    // A turn the other way drops what was left of the last one.
    if ((carry > 0 && delta < 0) || (carry < 0 && delta > 0)) carry = 0;
    // The page marker counts as one per notch, so a full notch gives one step.
    const long long perNotch = rowsPerNotch == kWheelPageScroll ? 1 : (long long)rowsPerNotch;
    const long long units = (long long)carry + (long long)delta * perNotch;
    // Division truncates toward zero and the signed remainder carries over: rowsPerNotch 1 and
    // delta 30 give 0 steps with carry 30; rowsPerNotch 3 and delta 120 give 3 steps with carry 0.
    const long long steps = units / 120;
    carry = int(units - steps * 120);
    return int(std::clamp(steps, (long long)INT_MIN + 1, (long long)INT_MAX));
}

} // namespace gridlogic
