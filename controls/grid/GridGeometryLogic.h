// Pure placement and scrolling arithmetic of the grid, one axis at a time:
// the same functions serve rows (heights, fixed rows, vertical position) and
// columns (widths, fixed columns, horizontal position). Sizes of 0 are
// hidden rows or columns and take no pixels. Kept apart from the widget so
// it can be tested in tables.
#pragma once

#include <vector>

// Scroll request codes (rows: up/down, top/bottom; columns: left/right).
enum : unsigned {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};
// Which scroll bar SetScrollPos32 addresses.
enum : int { SB_HORZ = 0, SB_VERT = 1 };

namespace gridlogic {

using Sizes = std::vector<unsigned>;

// Sum of sizes[from..to-1], clamped to the existing entries.
long SumSizes(const Sizes& sizes, int from, int to);

// The first non-fixed index whose start is at or beyond `scrollPos` pixels
// of the scrolled area, never beyond the last index. With no non-fixed
// entries the result is the count itself (not a valid index).
int TopLeftIndex(const Sizes& sizes, int nFixed, long scrollPos);

// The last index shown from `first` on, when the entries start at
// `fixedExtent` and the client area ends at `clientEnd`, with the pixel where
// the shown entries end (clipped to the client area). When `first` is past
// the end, `last` is below `first`: nothing is shown.
struct VisibleEnd {
    int last = -1;
    long end = 0;
};
VisibleEnd LastVisible(const Sizes& sizes, int first, long fixedExtent, long clientEnd);

// Start pixel of entry `index`: fixed entries from 0, the others from the
// fixed extent on, counted from `topLeft`. False when the index does not
// exist or a non-fixed entry lies before `topLeft` (scrolled away).
bool Origin(const Sizes& sizes, int nFixed, int topLeft, int index, long* pos);

// The entry under pixel `coord`: a pixel on a boundary belongs to the entry
// that starts there. -1 before 0, past the last entry, and inside the fixed
// area when `allowFixed` is false.
int IndexFromCoord(const Sizes& sizes, int nFixed, int topLeft, long coord, bool allowFixed);

// True when the entry starts inside the client area (it may be cut off).
bool StartsInside(const Sizes& sizes, int nFixed, int topLeft, int index, long clientEnd);

// One line forward: the size of the first shown entry from `topLeft` on
// (the last entry when all further ones are hidden).
long LineForwardStep(const Sizes& sizes, int topLeft);
// One line back: the size of the first shown entry before `topLeft`, going
// back no further than the first non-fixed entry.
long LineBackStep(const Sizes& sizes, int nFixed, int topLeft);

// The scroll bars for a client area as it would be without bars.
struct ScrollBarInput {
    long clientWidth = 0, clientHeight = 0;
    long fixedWidth = 0, fixedHeight = 0;
    long virtualWidth = 0, virtualHeight = 0;
    long barWidth = 0;   // width of a vertical bar
    long barHeight = 0;  // height of a horizontal bar
};
struct ScrollBarLayout {
    bool fixedFill = false;          // the fixed cells fill the area: no bars
    bool showHorz = false, showVert = false;
    long hMax = 0, vMax = 0;         // extent - 1 when scrolling, else 0
    long hPage = 0, vPage = 0;       // the visible extent when scrolling, else 0
};
ScrollBarLayout ComputeScrollBars(const ScrollBarInput& in);

// Highest position a bar with range 0..max and page `page` reaches.
inline long LastScrollPosition(long max, long page) { return max > 0 && max + 1 > page ? max + 1 - page : 0; }

// What a scroll request does to one axis.
struct ScrollAxis {
    long pos = 0;          // current position
    long max = 0;          // range maximum (m_nHScrollMax / m_nVScrollMax)
    int topLeft = 0;       // top-left non-fixed index
    int nFixed = 0;
    long lineForward = 0;  // LineForwardStep
    long lineBack = 0;     // LineBackStep
    long page = 0;         // client extent minus the fixed extent
    long trackPos = 0;     // the bar's track position
};
enum class Repaint {
    None,                  // nothing changes
    Scrolled,              // the scrolled part of the client area
    ScrolledIfMoved,       // the same, only when the position really changed
    ScrolledIfTopLeftMoved,// the same, only when the top-left entry changed
    All,                   // the whole client area
};
struct ScrollStep {
    bool move = false;
    long newPos = 0;
    Repaint repaint = Repaint::None;
};
ScrollStep ComputeScroll(unsigned code, const ScrollAxis& axis);

// Lines (or pages, when `rowsPerNotch` is the page marker 0xFFFFFFFF) for a
// wheel turn of `delta` (120 a notch): positive scrolls up. What is left
// below one line is carried in `carry` for the next turn, so small touchpad
// steps add up.
int WheelSteps(int delta, unsigned rowsPerNotch, int& carry);
constexpr unsigned kWheelPageScroll = 0xFFFFFFFFu;

} // namespace gridlogic
