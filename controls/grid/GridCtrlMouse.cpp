// Grid control: mouse handling. One state machine in m_MouseMode: a press
// starts selecting, sizing a border, editing the focus cell or a drag of the
// selection (gridinput::DecidePress says which); moves extend the selection
// or the sizing line; the release applies a size, opens the editor or sends
// the click notifications. While a selection is dragged outside the window a
// timer scrolls by sending the grid arrow keys.
#include "GridCtrl.h"
#include "GridInputRules.h"
#include "InPlaceEdit.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>

using gridinput::Axis;

namespace {

// Builds the flag word that the On... handlers take from a Qt event. Only the left button, Shift
// and Ctrl are carried and everything else is dropped, so OnMouseMove sees MK_LBUTTON only while
// the event says the left button is down.
unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= gridinput::MK_LBUTTON;
    if (mods & Qt::ShiftModifier) flags |= gridinput::MK_SHIFT;
    if (mods & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Every mode except idle and the two border-hover modes that UpdateHoverMode sets counts as a
// running operation. OnMouseMove and AbandonMouseOperation reset only these modes, so a hover
// cursor survives a reset.
bool IsHeldMode(int mode)
{
    return mode != MODE_IDLE && mode != MODE_OVER_ROW_BORDER && mode != MODE_OVER_COLUMN_BORDER;
}

} // namespace

// ---- border tests --------------------------------------------------------

bool CGridCtrl::MouseOverColumnResizeArea(QPoint point)
{
    // Column borders can be gripped only inside the fixed rows. With a fixed row height of 20, a
    // point at y=25 never sizes a column.
    if (point.y() >= GetFixedRowHeight())
        return false;
    const CCellID cell = GetCellFromPt(point);
    QPoint start;
    // Without an origin for the cell under the point there is no edge to measure against, so the
    // point is not over a border.
    if (!GetCellOrigin(cell.row, cell.col, &start))
        return false;
    return gridinput::OverBorder(point.x(), start.x(), GetColumnWidth(cell.col), cell.col, m_nResizeCaptureRange);
}

// The mirror of the column test: row borders can be gripped only inside the fixed columns,
// measured against the cell's top and height.
bool CGridCtrl::MouseOverRowResizeArea(QPoint point)
{
    if (point.x() >= GetFixedColumnWidth())
        return false;
    const CCellID cell = GetCellFromPt(point);
    QPoint start;
    if (!GetCellOrigin(cell.row, cell.col, &start))
        return false;
    return gridinput::OverBorder(point.y(), start.y(), GetRowHeight(cell.row), cell.row, m_nResizeCaptureRange);
}

bool CGridCtrl::InTextArea(const CCellID& id, QPoint point)
{
    CGridCellBase* cell = GetCell(id.row, id.col);
    QRect rect;
    // The short-circuit order matters. GetCellRect fills the rect first, then GetTextRect narrows
    // that same rect in place to the text part. Any failing step, or a missing cell object,
    // answers false.
    return cell && GetCellRect(id.row, id.col, &rect) && cell->GetTextRect(&rect) && rect.contains(point);
}

// ---- button down ---------------------------------------------------------

void CGridCtrl::OnLButtonDown(unsigned nFlags, QPoint point)
{
    // Focus is taken first, so the keys pressed after a click reach this grid.
    setFocus(Qt::MouseFocusReason);
    m_LeftClickDownPoint = point;
    m_bLMouseButtonDown = true;
    // A press counts as ignored until it is found to start something. OnLButtonUp sends no click
    // notifications for an ignored press, for example one outside the cells or a Ctrl deselect.
    m_bPressIgnored = true;

    const CCellID down = GetCellFromPt(point);
    // The pressed cell is stored even when invalid. The move and release handlers then see the
    // invalid cell and do nothing with it, and no command is posted.
    m_LeftClickDownCell = down;
    if (!IsValid(down))
        return;                             // beyond the cells: nothing at all

    const bool ctrl = nFlags & MK_CONTROL;
    // Shift extends from the existing anchor and falls back to the focus cell only when there is
    // none. Any other press makes the pressed cell the new anchor.
    if (nFlags & gridinput::MK_SHIFT) {
        if (!IsValid(m_SelectionStartCell))
            m_SelectionStartCell = m_idCurrentCell;
    } else {
        m_SelectionStartCell = down;
    }

    // An open editor is closed before the cell hears the press and before the press facts are
    // read.
    EndEditing();
    if (CGridCellBase* cell = GetCell(down.row, down.col))
        cell->OnClickDown(GetPointClicked(down.row, down.col, point));

    gridinput::PressFacts facts;
    facts.validCell = true;
    facts.isFocusCell = down == m_idCurrentCell;
    facts.ctrl = ctrl;
    facts.inTextArea = InTextArea(down, point);
    facts.editable = IsCellEditable(down);
    facts.selected = IsCellSelected(down);
    facts.allowDragAndDrop = m_bAllowDragAndDrop;
    facts.mode = m_MouseMode;
    facts.overColumnBorder = m_bAllowColumnResize && MouseOverColumnResizeArea(point);
    // Where both resize areas apply, the column border wins and the row border is not even tested.
    facts.overRowBorder = !facts.overColumnBorder && m_bAllowRowResize && MouseOverRowResizeArea(point);
    facts.fixedRow = down.row < m_nFixedRows;
    facts.fixedCol = down.col < m_nFixedCols;
    facts.listMode = m_bListMode;
    const gridinput::PressDecision d = gridinput::DecidePress(facts);

    using gridinput::PressAction;
    // Preparing an edit changes only the mode: no capture, no selection change, no timer. The
    // release opens the editor, unless moving past the drag distance turns the press into a drag
    // first.
    if (d.action == PressAction::PrepareEdit) {
        m_MouseMode = MODE_PREPARE_EDIT;
        m_bPressIgnored = false;
        return;
    }
    // The Ctrl deselect leaves the press ignored and the mouse mode unchanged. The release
    // therefore sends no click notifications for it.
    if (d.action == PressAction::DeselectWithCtrl) {
        SetFocusCell(down);
        if (m_bListMode)
            SelectRows(down, true, false);
        else
            SelectCells(down, true, false);
        return;
    }
    // A press on a fixed cell clears the focus instead of putting it on a header.
    if (d.moveFocus) {
        if (facts.fixedRow || facts.fixedCol)
            SetFocusCell(-1, -1);
        else
            SetFocusCell(down);
    }

    // From here on the press counts. The capture flag makes the release stop the auto-scroll
    // timer, and the mode comes from the decision.
    m_bCaptured = true;
    m_bPressIgnored = false;
    m_MouseMode = d.mode;
    switch (d.action) {
    // Sizing only shows the cursor and the band. No selection notification is sent and no timer
    // runs.
    case PressAction::SizeColumn:
        viewport()->setCursor(Qt::SizeHorCursor);
        StartSizing(true, point);
        return;
    case PressAction::SizeRow:
        viewport()->setCursor(Qt::SizeVerCursor);
        StartSizing(false, point);
        return;
    // A press on the selection only remembers the point. OnMouseMove starts the drag once the
    // pointer moves far enough.
    case PressAction::PrepareDrag:
        m_LastMousePoint = point;
        return;
    default:
        break;
    }

    // ITEMCHANGING goes out before the selection changes. The matching ITEMCHANGED is sent by the
    // release when the press was not ignored.
    SendMessageToParent(down.row, down.col, LVN_ITEMCHANGING);
    m_PrevSelectedCellMap.Clear();
    if (ctrl)
        m_PrevSelectedCellMap = m_SelectedCellMap;   // the old selection stays, the new one is added
    CCellID clicked = down;
    // Header clicks go to their own handlers and start no timer. Any other press selects from the
    // pressed cell and starts auto-scroll, so dragging past the window edge keeps selecting.
    if (d.action == PressAction::FixedRowClick) {
        OnFixedRowClick(clicked);
    } else if (d.action == PressAction::FixedColumnClick) {
        OnFixedColumnClick(clicked);
    } else {
        m_MouseMode = d.mode;
        OnSelecting(down);
        StartAutoScroll();
    }
    m_LastMousePoint = point;
}

// Sizing starts: the line gripped (hidden lines by the unhide rule), its
// origin, and the tracking line at the pointer.
void CGridCtrl::StartSizing(bool column, QPoint point)
{
    const int range = m_nResizeCaptureRange;
    const Axis axis = column ? ColumnAxis() : RowAxis();
    const auto pos = [column](QPoint p) { return column ? p.x() : p.y(); };
    int index = column ? m_LeftClickDownCell.col : m_LeftClickDownCell.row;

    QRect visible;
    GetVisibleNonFixedCellRange(&visible);
    const int last = axis.count - 1;
    const int visibleEnd = column ? visible.right() : visible.bottom();
    // A last line narrower than the capture range is hard to grip at its own border, so it is
    // taken when the pointer is within range of visibleEnd. For example, with range 3, last size
    // 2, pointer 398 and visibleEnd 400, |−2| < 3, so index becomes last.
    if (axis.size(last) < range && std::abs(pos(point) - visibleEnd) < range)
        index = last;

    const auto originOf = [&](int line, QPoint* start) {
        // Column origins are read in row 0; row origins are read in the pressed column.
        return column ? GetCellOrigin(0, line, start) : GetCellOrigin(line, m_LeftClickDownCell.col, start);
    };
    QPoint start;
    if (!originOf(index, &start))
        return;
    // nearEdge is true when the pointer lies within range of the line's start: with start 100,
    // pointer 102 and range 3, 2 < 3. GrippedLine then picks the line to size, applying the
    // hidden-line unhide flag. A negative answer starts no sizing.
    const bool nearEdge = pos(point) - pos(start) < range;
    const int gripped =
        gridinput::GrippedLine(axis, index, nearEdge, column ? m_bHiddenColUnhide : m_bHiddenRowUnhide, range);
    if (gripped < 0)
        return;
    if (gripped != index) {
        // When another line was gripped, its origin is fetched again, reading row origins in
        // column 0.
        const bool ok = column ? GetCellOrigin(0, gripped, &start) : GetCellOrigin(gripped, 0, &start);
        if (!ok)
            return;
    }
    (column ? m_LeftClickDownCell.col : m_LeftClickDownCell.row) = gripped;
    // Both the clamping during moves and the size set on release measure from this origin.
    m_nSizingOrigin = pos(start);
    MoveSizingBand(column, pos(point));
    m_LastMousePoint = point;
}

// Picks the pointer coordinate along the sized axis and lets ClampSizingPos bound it using the
// origin, the client extent, the fixed extent and the hide flag.
int CGridCtrl::ClampedSizingPos(bool column, QPoint point) const
{
    const QRect client = viewport()->rect();
    return column ? gridinput::ClampSizingPos(point.x(), m_nSizingOrigin, client.width(),
                                              int(GetFixedColumnWidth()), m_bAllowColHide)
                  : gridinput::ClampSizingPos(point.y(), m_nSizingOrigin, client.height(),
                                              int(GetFixedRowHeight()), m_bAllowRowHide);
}

// The tracking line: a 2-pixel band over the whole client area, a child of
// the viewport so that moving it repaints two strips and never the grid.
void CGridCtrl::MoveSizingBand(bool column, int pos)
{
    // The band is created once, on first use, as a child of the viewport, and is reused
    // afterwards. It is transparent to the mouse, so moves keep reaching the viewport beneath it.
    // Its fill uses the palette's text colour.
    if (!m_pSizingBand) {
        m_pSizingBand = new QWidget(viewport());
        m_pSizingBand->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_pSizingBand->setAutoFillBackground(true);
        QPalette pal = m_pSizingBand->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::WindowText));
        m_pSizingBand->setPalette(pal);
    }
    const QRect client = viewport()->rect();
    // For columns the band is a 2-pixel vertical strip spanning the client height; for rows it is
    // a horizontal strip spanning the width.
    m_pSizingBand->setGeometry(column ? QRect(pos, 0, 2, client.height()) : QRect(0, pos, client.width(), 2));
    m_pSizingBand->show();
    // Raising keeps the band above any other child of the viewport.
    m_pSizingBand->raise();
}

void CGridCtrl::HideSizingBand()
{
    // The band is only hidden, never deleted, so the next sizing reuses it.
    if (m_pSizingBand)
        m_pSizingBand->hide();
}

// ---- moves ---------------------------------------------------------------

void CGridCtrl::OnMouseMove(unsigned nFlags, QPoint point)
{
    // Moves outside the viewport are dropped unless a drag is running.
    if (m_MouseMode != MODE_DRAGGING && !viewport()->rect().contains(point))
        return;

    // The real button state decides, so a selection never goes on after the
    // button came up where the grid did not see it.
    if ((nFlags & gridinput::MK_LBUTTON) && m_MouseMode != MODE_IDLE) {
        // A press that landed outside the cells has nothing to extend, so only the last point is
        // tracked.
        if (!IsValid(m_LeftClickDownCell)) {
            m_LastMousePoint = point;
            return;
        }
        switch (m_MouseMode) {
        case MODE_SELECT_COLUMNS:
        case MODE_SELECT_ROWS:
        case MODE_SELECT_CELLS: {
            const CCellID cell = GetCellFromPt(point);
            // Off the cells the move is dropped entirely, and even the last point stays unchanged.
            if (!IsValid(cell))
                return;
            // Selection grows only when the pointer reaches a cell other than the focus. In cell
            // mode the focus never lands on a fixed cell while the selection still extends; row
            // and column modes may move it there.
            if (cell != m_idCurrentCell) {
                OnSelecting(cell);
                const bool fixed = cell.row < m_nFixedRows || cell.col < m_nFixedCols;
                if (!(m_MouseMode == MODE_SELECT_CELLS && fixed))
                    SetFocusCell(cell);
            }
            break;
        }
        // During sizing only the band moves; the new size is applied on release.
        case MODE_SIZING_ROW:
            MoveSizingBand(false, ClampedSizingPos(false, point));
            break;
        case MODE_SIZING_COLUMN:
            MoveSizingBand(true, ClampedSizingPos(true, point));
            break;
        case MODE_PREPARE_EDIT:
        case MODE_PREPARE_DRAG:
            // Only a real drag, not the jitter of a click, starts dragging.
            if ((point - m_LeftClickDownPoint).manhattanLength() >= QApplication::startDragDistance()) {
                // Switching to the drag mode means the release no longer opens the editor.
                m_MouseMode = MODE_PREPARE_DRAG;
                OnBeginDrag();
            }
            break;
        default:
            break;
        }
        m_LastMousePoint = point;
        return;
    }

    // Reaching here means no button is held or the mode is idle. A held mode left over from a
    // release the grid did not see is therefore ended, except a drag.
    if (IsHeldMode(m_MouseMode) && m_MouseMode != MODE_DRAGGING)
        AbandonMouseOperation();
    // Over a border there is no cell hover and no title tip.
    if (UpdateHoverMode(point)) {
        m_LastMousePoint = point;
        return;
    }

    // Cell hover runs in every case except virtual mode without title tips.
    if (!(m_bVirtualMode && !m_bTitleTips))
        HoverCell(point);
    m_LastMousePoint = point;
}

// The cursor while no button is held: the sizing cursors over the borders
// (true), else the cell's.
bool CGridCtrl::UpdateHoverMode(QPoint point)
{
    // Column borders are tested before row borders, in the same order as the press uses.
    if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
        if (m_MouseMode != MODE_OVER_COLUMN_BORDER) {
            viewport()->setCursor(Qt::SizeHorCursor);
            m_MouseMode = MODE_OVER_COLUMN_BORDER;
        }
    } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
        if (m_MouseMode != MODE_OVER_ROW_BORDER) {
            viewport()->setCursor(Qt::SizeVerCursor);
            m_MouseMode = MODE_OVER_ROW_BORDER;
        }
    } else {
        m_MouseMode = MODE_IDLE;
        // Off the borders the cell under the pointer picks the cursor.
        const CCellID id = m_bVirtualMode ? CCellID() : GetCellFromPt(point);
        CGridCellBase* cell = IsValid(id) ? GetCell(id.row, id.col) : nullptr;
        // The arrow is set when there is no cell or its OnSetCursor returns false.
        if (!cell || !cell->OnSetCursor())
            viewport()->setCursor(Qt::ArrowCursor);
    }
    // True means the pointer is over a border, and the caller stops there.
    return m_MouseMode != MODE_IDLE;
}

// The cell under a resting pointer: its hover hook, and the title tip when
// its text is cut off.
void CGridCtrl::HoverCell(QPoint point)
{
    // The tip's hover rect is compared in screen coordinates, so the point is mapped to global
    // first.
    if (m_TitleTip.isVisible() && !m_TitleTip.HoverRect().contains(viewport()->mapToGlobal(point)))
        m_TitleTip.Hide();
    const CCellID id = GetCellFromPt(point);
    if (!IsValid(id))
        return;
    CGridCellBase* cell = GetCell(id.row, id.col);
    if (!cell)
        return;
    cell->OnMouseOver();
    // The cell is looked up again after the hook and checked for null, so the tip uses whatever
    // object the grid holds at that moment.
    cell = GetCell(id.row, id.col);
    if (!m_bTitleTips || !cell || cell->GetTipText().isEmpty() || cell->IsEditing())
        return;
    QRect textRect, cellRect;
    // textRect starts as the cell rect and GetTipTextRect narrows it, while cellRect keeps the
    // whole cell. Any failure shows no tip.
    if (!GetCellRect(id.row, id.col, &textRect) || !cell->GetTipTextRect(&textRect)
        || !GetCellRect(id.row, id.col, &cellRect))
        return;
    m_TitleTip.Show(textRect, cell->GetTipText(), 0, &cellRect, cell->GetFont(), m_crTTipTextClr,
                    m_crTTipBackClr);
}

// ---- auto-scroll ---------------------------------------------------------

void CGridCtrl::StartAutoScroll()
{
    // Any earlier timer is killed first, so only one auto-scroll timer runs. If startTimer returns
    // 0, the timer ID stays 0.
    StopAutoScroll();
    m_nAutoScrollTimer = startTimer(int(m_nTimerInterval));
    m_nTimerID = m_nAutoScrollTimer ? AUTOSCROLL_TIMER_ID : 0;
}

void CGridCtrl::StopAutoScroll()
{
    if (m_nAutoScrollTimer)
        killTimer(m_nAutoScrollTimer);
    m_nAutoScrollTimer = 0;
    m_nTimerID = 0;
}

void CGridCtrl::timerEvent(QTimerEvent* event)
{
    // Only the auto-scroll timer goes to OnTimer; every other timer goes to the base class.
    if (m_nAutoScrollTimer && event->timerId() == m_nAutoScrollTimer)
        OnTimer(AUTOSCROLL_TIMER_ID);
    else
        QAbstractScrollArea::timerEvent(event);
}

void CGridCtrl::OnTimer(int nIDEvent)
{
    if (nIDEvent != AUTOSCROLL_TIMER_ID)
        return;
    // The cursor position is read on each tick rather than taken from the last event, so scrolling
    // goes on while the mouse rests outside the window.
    const gridinput::AutoScrollStep step =
        gridinput::AutoScrollFor(viewport()->mapFromGlobal(QCursor::pos()), viewport()->rect(),
                                 int(GetFixedRowHeight()), int(GetFixedColumnWidth()));
    // The arrow keys scroll and move the focus; the selection is left to the
    // mouse mode and extended to the cell at the window edge.
    if (step.vertical != gridinput::VK_NONE) {
        // The mode is not idle here, so MoveFocusByKey moves the focus and scrolls but leaves the
        // selection alone. The vertical step runs before the horizontal one, and a corner position
        // takes both.
        OnKeyDown(unsigned(step.vertical), 0, 0);
        OnSelecting(GetCellFromPt(step.verticalEdge));
    }
    if (step.horizontal != gridinput::VK_NONE) {
        OnKeyDown(unsigned(step.horizontal), 0, 0);
        OnSelecting(GetCellFromPt(step.horizontalEdge));
    }
}

// ---- button up, double click, right button --------------------------------

void CGridCtrl::OnLButtonUp(unsigned nFlags, QPoint point)
{
    (void)nFlags;
    // The timer is stopped only for a press that counted and set the capture flag.
    m_bLMouseButtonDown = false;
    if (m_bCaptured) {
        m_bCaptured = false;
        StopAutoScroll();
    }

    const CCellID focus = m_idCurrentCell;
    // The click point is made relative to the focus cell, not to the cell under the release.
    const QPoint relative = GetPointClicked(focus.row, focus.col, point);
    const CCellID down = m_LeftClickDownCell;
    switch (m_MouseMode) {
    // A press on the focus cell that never moved far enough to become a drag opens the editor on
    // release.
    case MODE_PREPARE_EDIT:
        OnEditCell(focus.row, focus.col, relative, GridEditStart::FromMouse());
        break;
    case MODE_PREPARE_DRAG:
        // A press on the selection released without a drag counts as a click. The cell gets
        // OnClick, then NM_CLICK is sent, and the selection is reset between ITEMCHANGING and
        // ITEMCHANGED.
        if (CGridCellBase* cell = GetCell(focus.row, focus.col))
            cell->OnClick(relative);
        SendMessageToParent(down.row, down.col, NM_CLICK);
        SendMessageToParent(down.row, down.col, LVN_ITEMCHANGING);
        ResetSelectedRange();
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, LVN_ITEMCHANGED);
        break;
    case MODE_SIZING_COLUMN:
    case MODE_SIZING_ROW: {
        const bool column = m_MouseMode == MODE_SIZING_COLUMN;
        HideSizingBand();
        QPoint start;
        // A size is set only when the release point differs from the press point, is not (0,0),
        // and the gripped line's origin is found.
        if (point != m_LeftClickDownPoint && point != QPoint(0, 0)
            && GetCellOrigin(down.row, down.col, &start)) {
            // The platform cannot hold the cursor in the band; the release
            // point is held there instead.
            const int pos = ClampedSizingPos(column, point);
            if (column)
                SetColumnWidth(down.col, gridinput::SizeFromRelease(pos, start.x(), m_bAllowColHide));
            else
                SetRowHeight(down.row, gridinput::SizeFromRelease(pos, start.y(), m_bAllowRowHide));
            // The total extent changed, so the scroll ranges are recomputed and the view
            // repainted.
            ResetScrollBars();
            viewport()->update();
        }
        break;
    }
    default:
        // Only a press that counted sends ITEMCHANGED, matching its ITEMCHANGING, followed by the
        // focus cell's OnClick and NM_CLICK for the pressed cell.
        if (!m_bPressIgnored) {
            SendMessageToParent(focus.row, focus.col, LVN_ITEMCHANGED);
            if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
                cell->OnClick(GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point));
            SendMessageToParent(down.row, down.col, NM_CLICK);
        }
        break;
    }
    // Every release ends in idle with the arrow cursor. mouseReleaseEvent may then restore a
    // border hover mode.
    m_MouseMode = MODE_IDLE;
    viewport()->setCursor(Qt::ArrowCursor);
    m_bPressIgnored = true;             // a release without its own press reports nothing
    // A command is posted only when the press was on a cell.
    if (IsValid(down))
        PostCommandToParent();
}

void CGridCtrl::OnLButtonDblClk(unsigned nFlags, QPoint point)
{
    (void)nFlags;
    const CCellID id = GetCellFromPt(point);
    if (!IsValid(id))
        return;
    // The double click counts as a press, so its trailing release reports the click.
    m_bPressIgnored = false;
    const int range = m_nResizeCaptureRange;
    QPoint start;
    // The hover mode set after the first release is still in place, which is what lets a double
    // click on a border fit the line.
    if (m_MouseMode == MODE_OVER_COLUMN_BORDER) {
        if (!GetCellOrigin(0, id.col, &start))
            return;
        // The near-start test picks the line through AutoSizeTarget. With start 100, x 101 and
        // range 3, 1 < 3 is near the start. A negative target sizes nothing.
        const int col = gridinput::AutoSizeTarget(ColumnAxis(), id.col, point.x() - start.x() < range);
        if (col < 0)
            return;
        AutoSizeColumn(col, m_nAutoSizeColumnStyle, true);
        viewport()->update();
    } else if (m_MouseMode == MODE_OVER_ROW_BORDER) {
        // Row origins here are read in the clicked column.
        if (!GetCellOrigin(id.row, id.col, &start))
            return;
        const int row = gridinput::AutoSizeTarget(RowAxis(), id.row, point.y() - start.y() < range);
        if (row < 0)
            return;
        AutoSizeRow(row, true);
        viewport()->update();
    } else if (m_MouseMode == MODE_IDLE) {
        const QPoint relative = GetPointClicked(id.row, id.col, point);
        const bool fixed = id.row < m_nFixedRows || id.col < m_nFixedCols;
        // The editor opens only for a non-fixed cell's text area, and only when the last press was
        // on a cell or the grid is in list mode. OnDblClick and NM_DBLCLK follow in every case,
        // fixed cells included.
        if (!fixed && InTextArea(id, point) && (IsValid(m_LeftClickDownCell) || m_bListMode))
            OnEditCell(id.row, id.col, relative, GridEditStart::FromMouse());
        if (CGridCellBase* cell = GetCell(id.row, id.col))
            cell->OnDblClick(relative);
        SendMessageToParent(id.row, id.col, NM_DBLCLK);
    }
}

void CGridCtrl::OnRButtonUp(unsigned nFlags, QPoint point)
{
    (void)nFlags;
    const CCellID id = GetCellFromPt(point);
    EndEditing();
    // Outside the cells, NM_RCLICK carries (-1, -1).
    if (!IsValid(id)) {
        SendMessageToParent(-1, -1, NM_RCLICK);
        return;
    }
    // The focus is cleared, then set clamped out of the fixed area. With one fixed row and one
    // fixed column, a right click on (0,3) focuses (1,3).
    SetFocusCell(-1, -1);
    SetFocusCell(std::max(id.row, m_nFixedRows), std::max(id.col, m_nFixedCols));
    // OnRClick and NM_RCLICK go to the clicked cell, not to the clamped focus.
    if (CGridCellBase* cell = GetCell(id.row, id.col))
        cell->OnRClick(GetPointClicked(id.row, id.col, point));
    SendMessageToParent(id.row, id.col, NM_RCLICK);
}

// ---- lost capture ----------------------------------------------------------

// The mouse operation ends where the grid can no longer follow the button:
// the timer stops and no selection, sizing or drag stays running.
void CGridCtrl::AbandonMouseOperation()
{
    // Can be called at any time, even with nothing running: every step simply resets state.
    StopAutoScroll();
    HideSizingBand();
    m_bCaptured = false;
    m_bLMouseButtonDown = false;
    if (IsHeldMode(m_MouseMode)) {
        m_MouseMode = MODE_IDLE;
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

// ---- Qt events ---------------------------------------------------------------

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    m_TitleTip.Hide();
    // Only the left button acts on press; the right button acts on release.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(MouseFlags(event->buttons(), event->modifiers()), event->position().toPoint());
    event->accept();
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Every move is forwarded, with or without a button held.
    OnMouseMove(MouseFlags(event->buttons(), event->modifiers()), event->position().toPoint());
    event->accept();
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const unsigned flags = MouseFlags(event->buttons(), event->modifiers());
    if (event->button() == Qt::LeftButton) {
        OnLButtonUp(flags, point);
        // Qt sends no move after the release, so the border under the
        // pointer is found now; a double click on it then fits the line.
        if (viewport()->rect().contains(point))
            UpdateHoverMode(point);
    } else if (event->button() == Qt::RightButton) {
        // The right button acts on release through OnRButtonUp.
        OnRButtonUp(flags, point);
    }
    event->accept();
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_TitleTip.Hide();
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(MouseFlags(event->buttons(), event->modifiers()), event->position().toPoint());
    event->accept();
}

void CGridCtrl::focusOutEvent(QFocusEvent* event)
{
    // Losing focus to a popup keeps the operation running; any other focus loss ends it.
    if (event->reason() != Qt::PopupFocusReason)
        AbandonMouseOperation();
    QAbstractScrollArea::focusOutEvent(event);
}

void CGridCtrl::hideEvent(QHideEvent* event)
{
    // A hidden grid cannot follow the mouse, so the operation ends and the tip is hidden.
    AbandonMouseOperation();
    m_TitleTip.Hide();
    QAbstractScrollArea::hideEvent(event);
}

bool CGridCtrl::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // Set at polish time, before the widget is shown.
        setAttribute(Qt::WA_InputMethodEnabled);    // composed text reaches inputMethodEvent
        break;
    case QEvent::ShortcutOverride:
        // Accepting the override makes Qt deliver the key as a key press to this grid instead of
        // firing the window's shortcut. HandleCommandKey then runs it.
        if (IsGridShortcut(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::WindowDeactivate:
        // After deactivation the release may go to another window, so the operation ends here.
        AbandonMouseOperation();
        m_TitleTip.Hide();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}
