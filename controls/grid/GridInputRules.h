// Decisions of the grid's keyboard and mouse handling that need no widget:
// which cell a key moves to over rows and columns that may be hidden, which
// mouse mode a press starts, where a border is gripped and how far a sizing
// drag may go. The grid feeds them its sizes and state and acts on the answer.
#pragma once

#include "GridDefs.h"

#include <QPoint>
#include <QRect>

#include <functional>

namespace gridinput {

// Mouse-message flags of the handlers' nFlags (MK_CONTROL is in GridDefs.h).
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_SHIFT = 0x0004;

// "No key" for the key codes of GridDefs.h.
constexpr int VK_NONE = 0;

// The one place where Qt key numbers become key codes. Letters and digits map
// to their upper-case codes ('A' 0x41); keys without a code give VK_NONE.
// Qt numbers punctuation by its character ("%" is 0x25, the code of Left), so
// nothing is ever compared across the two numberings.
int VirtualKeyFromQt(int qtKey);

// Page, End, Home and the arrows: the keys that end an edit started from the
// keyboard and carry it on to the next cell.
inline bool IsNavigationKey(int vk) { return vk >= int(VK_PRIOR) && vk <= int(VK_DOWN); }

// One axis of the grid: its count, its fixed count and the size of each line
// (a size of 0 hides the line).
struct Axis {
    int count = 0;
    int fixed = 0;
    std::function<int(int)> size;
    bool Visible(int i) const { return i >= 0 && i < count && size(i) > 0; }
};

// First visible line at or after `from` (up to the last one); -1 when none.
int NextVisible(const Axis& axis, int from);
// Nearest visible line at or before `from`, not below `lowest`; -1 when none.
int PrevVisible(const Axis& axis, int from, int lowest);

// Where a navigation key moves the focus; `lineChange` is set when Tab or
// Shift+Tab wrapped to another row. Page keys are handled by PageTargetRow
// once the grid has scrolled.
struct KeyTarget {
    CCellID cell;
    bool lineChange = false;
};
KeyTarget NavigationTarget(const Axis& rows, const Axis& cols, CCellID focus, int vk, bool shift, bool ctrl);

// Target row of Page Down (down) or Page Up after the page scroll moved the
// top-left row by `delta` rows (0: it did not move). Never a hidden row: the
// nearest visible row in the key's direction, else back the other way, else
// the focus row.
int PageTargetRow(const Axis& rows, int focusRow, int delta, bool down);

// ---- Mouse ----

// True when `pos` grips a border of line `index` whose origin is `origin`:
// within `range` of its far edge, or of its near edge unless it is line 0
// (that edge belongs to the line before).
bool OverBorder(int pos, int origin, int size, int index, int range);

// What a left button press does, decided from what the grid knows at that
// moment (steps of the press in order: editing the focus cell, Ctrl on a
// selected cell, a drag of the selection, a border, then selecting).
struct PressFacts {
    bool validCell = false;      // the point lies on a cell, fixed ones included
    bool isFocusCell = false;
    bool ctrl = false;
    bool inTextArea = false;
    bool editable = false;
    bool selected = false;
    bool allowDragAndDrop = false;
    int mode = MODE_IDLE;        // the mode when the button went down
    bool overColumnBorder = false;   // resizing allowed and the point grips one
    bool overRowBorder = false;
    bool fixedRow = false;
    bool fixedCol = false;
    bool listMode = false;
};
enum class PressAction {
    Ignore,             // beyond the cells: nothing at all
    PrepareEdit,        // editing starts on release
    DeselectWithCtrl,   // Ctrl on a selected cell: deselect it, no notification
    PrepareDrag,        // a drag of the selection may follow
    SizeColumn,
    SizeRow,
    FixedRowClick,      // column selection or sorting
    FixedColumnClick,   // row selection
    SelectCells,        // MODE_SELECT_CELLS or MODE_SELECT_ROWS in list mode
};
struct PressDecision {
    PressAction action = PressAction::Ignore;
    bool moveFocus = false;      // the clicked cell is not selected: it takes the focus
    int mode = MODE_IDLE;        // mode set by the press (selection modes come from the grid)
};
PressDecision DecidePress(const PressFacts& f);

// The column (or row) a sizing drag resizes, given the line under the press,
// whether the press is at that line's near edge and the hidden-line rule.
// -1: nothing to size. `range` is the grip distance.
int GrippedLine(const Axis& axis, int index, bool nearEdge, bool hiddenUnhide, int range);

// Software stand-in for confining the cursor while a border is dragged: the
// band from the line's origin (+1 unless hiding is allowed) to the far end of
// the scrolling area.
int ClampSizingPos(int pos, int origin, int clientExtent, int fixedExtent, bool allowHide);
// New size of a dragged line released at `pos`.
inline int SizeFromRelease(int pos, int origin, bool allowHide)
{
    const int size = pos - origin;
    const int least = allowHide ? 0 : 1;
    return size < least ? least : size;
}

// The line a border double click fits: the one before when the near edge was
// hit, then back over hidden lines. -1 when there is none.
int AutoSizeTarget(const Axis& axis, int index, bool nearEdge);

// Auto-scroll while a selection is dragged outside the cells: which arrow keys
// one tick sends and the points whose cells extend the selection.
struct AutoScrollStep {
    int vertical = VK_NONE;      // VK_DOWN, VK_UP or none
    QPoint verticalEdge;
    int horizontal = VK_NONE;    // VK_RIGHT, VK_LEFT or none
    QPoint horizontalEdge;
};
AutoScrollStep AutoScrollFor(QPoint cursor, QRect client, int fixedHeight, int fixedWidth);

} // namespace gridinput
