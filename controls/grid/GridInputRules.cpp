/*
 * Turns Qt key numbers into the grid's key codes and answers the grid's keyboard and mouse
 * questions by arithmetic over an Axis, whose size callback gives each line's size, with 0 meaning
 * hidden. Key moves search with NextVisible and PrevVisible, fall back the other way, or keep the
 * focus. A press becomes an action and a mode through DecidePress's fixed order of checks. The
 * sizing helpers find the line a gripped border resizes and bound the drag. No function keeps
 * state between calls.
 */
#include "GridInputRules.h"

#include <Qt>

#include <algorithm>

namespace gridinput {

int VirtualKeyFromQt(int qtKey)
{
    // Qt numbers A to Z and 0 to 9 in a row, so the offset from the start of the range gives the
    // code: Key_C is 0x41 + 2 = 0x43.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 0x41 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 0x30 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Backtab also gives Tab; the direction comes from NavigationTarget's separate shift flag.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F2: return VK_F2;
    default: return VK_NONE;
    }
}

int NextVisible(const Axis& axis, int from)
{
    for (int i = std::max(from, 0); i < axis.count; ++i)
        if (axis.size(i) > 0)
            return i;
    return -1;
}

int PrevVisible(const Axis& axis, int from, int lowest)
{
    // A start past the end is pulled back to the last line, and a lowest below 0 counts as 0.
    for (int i = std::min(from, axis.count - 1); i >= std::max(lowest, 0); --i)
        if (axis.size(i) > 0)
            return i;
    return -1;
}

namespace {

// Nearest visible line from `from` in one direction within [lowest, count),
// else the other way, else `keep`.
int NearestVisible(const Axis& axis, int from, int lowest, bool forward, int keep)
{
    if (axis.count <= lowest)
        return keep;
    from = std::clamp(from, lowest, axis.count - 1);
    int found = forward ? NextVisible(axis, from) : PrevVisible(axis, from, lowest);
    if (found < 0)
        found = forward ? PrevVisible(axis, from, lowest) : NextVisible(axis, from);
    return found >= 0 ? found : keep;
}

KeyTarget RightOrTab(const Axis& rows, const Axis& cols, CCellID focus, bool tab)
{
    KeyTarget t{focus, false};
    int col = focus.col + 1;
    // Tab wraps only from the last column index and only when a row follows. It goes to the first
    // visible non-fixed column of the next visible row.
    if (tab && col >= cols.count && focus.row < rows.count - 1) {
        const int row = NextVisible(rows, focus.row + 1);
        const int first = row >= 0 ? NextVisible(cols, cols.fixed) : -1;
        if (first < 0)
            return t;                       // nowhere to wrap to: the focus stays
        t.cell = {row, first};
        t.lineChange = true;
        return t;
    }
    const int found = col < cols.count ? NextVisible(cols, col) : -1;
    if (found >= 0)
        t.cell.col = found;
    return t;
}

KeyTarget LeftOrBacktab(const Axis& rows, const Axis& cols, CCellID focus, bool backtab)
{
    KeyTarget t{focus, false};
    const int col = focus.col - 1;
    // Shift+Tab wraps when it leaves the first non-fixed column from below the first non-fixed
    // row. It goes to the last visible non-fixed column of the previous visible non-fixed row.
    if (backtab && col < cols.fixed && focus.row > rows.fixed) {
        const int row = PrevVisible(rows, focus.row - 1, rows.fixed);
        const int last = row >= 0 ? PrevVisible(cols, cols.count - 1, cols.fixed) : -1;
        if (last < 0)
            return t;
        t.cell = {row, last};
        t.lineChange = true;
        return t;
    }
    // PrevVisible stops at the fixed columns, so Left never moves into them.
    const int found = PrevVisible(cols, col, cols.fixed);
    if (found >= 0)
        t.cell.col = found;
    return t;
}

} // namespace

KeyTarget NavigationTarget(const Axis& rows, const Axis& cols, CCellID focus, int vk, bool shift, bool ctrl)
{
    KeyTarget t{focus, false};
    switch (vk) {
    case VK_DOWN:
        if (const int r = NextVisible(rows, focus.row + 1); r >= 0)
            t.cell.row = r;
        return t;
    case VK_UP:
        if (const int r = PrevVisible(rows, focus.row - 1, rows.fixed); r >= 0)
            t.cell.row = r;
        return t;
    case VK_RIGHT:
        return RightOrTab(rows, cols, focus, false);
    case VK_LEFT:
        return LeftOrBacktab(rows, cols, focus, false);
    case VK_TAB:
        return shift ? LeftOrBacktab(rows, cols, focus, true) : RightOrTab(rows, cols, focus, true);
    case VK_HOME: {
        // Ctrl+Home also goes to the first non-fixed row; plain Home keeps the row when that row
        // is visible.
        const int row = ctrl ? rows.fixed : focus.row;
        t.cell.col = NearestVisible(cols, cols.fixed, cols.fixed, true, focus.col);
        t.cell.row = NearestVisible(rows, row, rows.fixed, true, focus.row);
        return t;
    }
    case VK_END: {
        const int row = ctrl ? rows.count - 1 : focus.row;
        t.cell.col = NearestVisible(cols, cols.count - 1, cols.fixed, false, focus.col);
        t.cell.row = NearestVisible(rows, row, rows.fixed, false, focus.row);
        return t;
    }
    default:
        return t;
    }
}

int PageTargetRow(const Axis& rows, int focusRow, int delta, bool down)
{
    if (rows.count <= rows.fixed)
        return focusRow;
    int row;
    // With no scroll, the target jumps to the last row going down or to the first non-fixed row
    // going up. Example: fixed 1, count 50, focus 10, delta 8, going down gives 18, then the
    // nearest visible row from there.
    if (delta == 0)
        row = down ? rows.count - 1 : rows.fixed;
    else
        row = std::clamp(focusRow + delta, rows.fixed, rows.count - 1);
    return NearestVisible(rows, row, rows.fixed, down, focusRow);
}

bool OverBorder(int pos, int origin, int size, int index, int range)
{
    // Example: origin 100, size 50, range 3: pos 101 and pos 148 grip, pos 120 does not.
    return (pos - origin < range && index != 0) || (origin + size - pos < range);
}

PressDecision DecidePress(const PressFacts& f)
{
    PressDecision d;
    if (!f.validCell)
        return d;
    // Editing the focus cell comes before every other step, but Ctrl turns it off.
    if (f.isFocusCell && !f.ctrl && f.inTextArea && f.editable) {
        d.action = PressAction::PrepareEdit;
        d.mode = MODE_PREPARE_EDIT;
        return d;
    }
    // Otherwise the mode at the press carries on, so a border hovered before the press keeps its
    // border mode.
    d.mode = f.mode;
    if (f.selected) {
        if (f.ctrl) {
            d.action = PressAction::DeselectWithCtrl;
            return d;
        }
        if (f.allowDragAndDrop)
            d.mode = MODE_PREPARE_DRAG;
    } else if (f.mode != MODE_OVER_COLUMN_BORDER && f.mode != MODE_OVER_ROW_BORDER) {
        d.moveFocus = true;
    }
    // The border facts are checked only from idle, after the selection steps.
    if (d.mode == MODE_IDLE) {
        if (f.overColumnBorder)
            d.mode = MODE_OVER_COLUMN_BORDER;
        else if (f.overRowBorder)
            d.mode = MODE_OVER_ROW_BORDER;
    }
    switch (d.mode) {
    case MODE_OVER_COLUMN_BORDER:
        d.action = PressAction::SizeColumn;
        d.mode = MODE_SIZING_COLUMN;
        return d;
    case MODE_OVER_ROW_BORDER:
        d.action = PressAction::SizeRow;
        d.mode = MODE_SIZING_ROW;
        return d;
    case MODE_PREPARE_DRAG:
        d.action = PressAction::PrepareDrag;
        return d;
    default:
        break;
    }
    if (f.fixedRow) {
        d.action = PressAction::FixedRowClick;
    } else if (f.fixedCol) {
        d.action = PressAction::FixedColumnClick;
    } else {
        d.action = PressAction::SelectCells;
        d.mode = f.listMode ? MODE_SELECT_ROWS : MODE_SELECT_CELLS;
    }
    return d;
}

int GrippedLine(const Axis& axis, int index, bool nearEdge, bool hiddenUnhide, int range)
{
    if (index < 0 || index >= axis.count)
        return -1;
    // With hiddenUnhide, the gripped line is kept even if it is hidden. The far edge of the last
    // line also keeps its own index.
    if (!hiddenUnhide && (nearEdge || index + 1 < axis.count)) {
        // Grip the nearest line that is shown, at or before the gripped border.
        const int found = PrevVisible(axis, nearEdge ? index - 1 : index, 0);
        if (found < 0)
            return -1;
        index = nearEdge ? found + 1 : found;
    }
    // At a near edge the border belongs to the line before, except that a
    // hidden last line is gripped at its own left edge.
    const bool hiddenLast = index == axis.count - 1 && axis.size(index) < range;
    if (nearEdge && !hiddenLast)
        --index;
    return index;
}

int ClampSizingPos(int pos, int origin, int clientExtent, int fixedExtent, bool allowHide)
{
    const int low = origin + (allowHide ? 0 : 1);
    // The max keeps high at or above low, as std::clamp requires. Example: origin 100, client 500,
    // fixed 50, no hiding gives a range of 101 to 551.
    const int high = std::max(low, origin + 1 + (clientExtent - fixedExtent));
    return std::clamp(pos, low, high);
}

int AutoSizeTarget(const Axis& axis, int index, bool nearEdge)
{
    if (nearEdge)
        --index;
    if (index < 0 || index >= axis.count)
        return -1;
    return PrevVisible(axis, index, 0);
}

AutoScrollStep AutoScrollFor(QPoint cursor, QRect client, int fixedHeight, int fixedWidth)
{
    // The client edges in the platform's sense: right and bottom exclusive.
    const int left = client.left(), top = client.top();
    // QRect::right() is one less than left plus width, so the exclusive edges are computed here.
    const int right = left + client.width(), bottom = top + client.height();
    AutoScrollStep s;
    const int x = std::clamp(cursor.x(), left, right);
    const int y = std::clamp(cursor.y(), top, bottom);
    if (cursor.y() > bottom) {
        s.vertical = VK_DOWN;
        s.verticalEdge = {x, bottom};
    } else if (cursor.y() < fixedHeight) {
        s.vertical = VK_UP;
        s.verticalEdge = {x, fixedHeight + 1};
    }
    if (cursor.x() > right) {
        s.horizontal = VK_RIGHT;
        s.horizontalEdge = {right, y};
    } else if (cursor.x() < fixedWidth) {
        s.horizontal = VK_LEFT;
        s.horizontalEdge = {fixedWidth + 1, y};
    }
    return s;
}

} // namespace gridinput
