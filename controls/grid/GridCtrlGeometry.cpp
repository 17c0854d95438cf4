// Grid control: cell positions and scrolling. Coordinates are viewport
// pixels; cell rectangles are inclusive (right = left + width - 1). The two
// scroll bars hold pixel positions of the non-fixed area. Scrolling moves no
// pixels: the scrolled part is repainted.
#include "GridCtrl.h"

#include "GridGeometryLogic.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

using namespace gridlogic;

long CGridCtrl::GetFixedRowHeight() const
{
    return SumSizes(m_arRowHeights, 0, m_nFixedRows);
}

long CGridCtrl::GetFixedColumnWidth() const
{
    return SumSizes(m_arColWidths, 0, m_nFixedCols);
}

long CGridCtrl::GetVirtualHeight() const
{
    return SumSizes(m_arRowHeights, 0, m_nRows);
}

long CGridCtrl::GetVirtualWidth() const
{
    return SumSizes(m_arColWidths, 0, m_nCols);
}

int CGridCtrl::GetScrollPos32(int nBar, bool bGetTrackPos) const
{
    const QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    return bGetTrackPos ? bar->sliderPosition() : bar->value();
}

// The cached top-left is returned unless either index is negative or recalculation is forced, even
// if the bars have moved since. That is why every path in this file that moves a bar or resizes
// resets m_idTopLeftCell to CCellID(): the next call then recomputes it from both scroll
// positions.
CCellID CGridCtrl::GetTopleftNonFixedCell(bool bForceRecalculation)
{
    if (m_idTopLeftCell.row >= 0 && m_idTopLeftCell.col >= 0 && !bForceRecalculation) return m_idTopLeftCell;
    m_idTopLeftCell.col = TopLeftIndex(m_arColWidths, m_nFixedCols, GetScrollPos32(SB_HORZ));
    m_idTopLeftCell.row = TopLeftIndex(m_arRowHeights, m_nFixedRows, GetScrollPos32(SB_VERT));
    return m_idTopLeftCell;
}

// The range runs from the cached top-left to the last row and column that LastVisible finds past
// the fixed band, within the client height and width.
CCellRange CGridCtrl::GetVisibleNonFixedCellRange(QRect* pRect, bool bForceRecalculation)
{
    const QRect client = viewport()->rect();
    const CCellID topLeft = GetTopleftNonFixedCell(bForceRecalculation);
    const VisibleEnd rows = LastVisible(m_arRowHeights, topLeft.row, GetFixedRowHeight(), client.height());
    const VisibleEnd cols = LastVisible(m_arColWidths, topLeft.col, GetFixedColumnWidth(), client.width());
    // The area the visible cells cover: pixels 0..end-1 in each direction.
    if (pRect) *pRect = QRect(0, 0, int(cols.end), int(rows.end));
    return CCellRange(topLeft.row, topLeft.col, rows.last, cols.last);
}

bool CGridCtrl::GetCellOrigin(int nRow, int nCol, QPoint* p)
{
    if (!IsValid(nRow, nCol)) return false;
    CCellID topLeft;
    // The top-left is fetched only when the cell is non-fixed in at least one direction. For a
    // cell that is fixed both ways, topLeft keeps its default value, and Origin receives that
    // value.
    if (nRow >= m_nFixedRows || nCol >= m_nFixedCols) topLeft = GetTopleftNonFixedCell();
    long x = 0, y = 0;
    // If either axis fails, the whole origin fails: the caller gets false and *p is left
    // untouched.
    if (!Origin(m_arColWidths, m_nFixedCols, topLeft.col, nCol, &x)) return false;
    if (!Origin(m_arRowHeights, m_nFixedRows, topLeft.row, nRow, &y)) return false;
    if (p) *p = QPoint(int(x), int(y));
    return true;
}

bool CGridCtrl::GetCellRect(int nRow, int nCol, QRect* pRect)
{
    QPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin)) return false;
    // Rectangles are inclusive. An origin of (10, 20) with column width 50 and row height 18 gives
    // right 59 and bottom 37.
    if (pRect)
        *pRect = QRect(origin, QPoint(origin.x() + GetColumnWidth(nCol) - 1, origin.y() + GetRowHeight(nRow) - 1));
    return true;
}

CCellID CGridCtrl::GetCellFromPt(QPoint point, bool bAllowFixedCellCheck)
{
    const CCellID topLeft = GetTopleftNonFixedCell();
    // With the fixed-cell check off and no valid top-left, the point is not examined at all and an
    // invalid CCellID comes back.
    if (!bAllowFixedCellCheck && !IsValid(topLeft)) return CCellID();
    return CCellID(IndexFromCoord(m_arRowHeights, m_nFixedRows, topLeft.row, point.y(), bAllowFixedCellCheck),
                   IndexFromCoord(m_arColWidths, m_nFixedCols, topLeft.col, point.x(), bAllowFixedCellCheck));
}

QPoint CGridCtrl::GetPointClicked(int nRow, int nCol, const QPoint& point)
{
    QPoint origin;
    // The result is the point relative to the cell's origin, or (0, 0) when no origin can be
    // found.
    if (!GetCellOrigin(nRow, nCol, &origin)) return QPoint(0, 0);
    return point - origin;
}

bool CGridCtrl::IsCellVisible(int nRow, int nCol)
{
    if (!IsValid(nRow, nCol)) return false;
    const QRect client = viewport()->rect();
    CCellID topLeft;
    if (nRow >= m_nFixedRows || nCol >= m_nFixedCols) topLeft = GetTopleftNonFixedCell();
    // Visibility is judged by StartsInside on each axis against the client width and height. The
    // cut-off case is handled separately by EnsureVisible's second phase.
    return StartsInside(m_arColWidths, m_nFixedCols, topLeft.col, nCol, client.width())
        && StartsInside(m_arRowHeights, m_nFixedRows, topLeft.row, nRow, client.height());
}

void CGridCtrl::EnsureVisible(int nRow, int nCol)
{
    if (!m_bAllowDraw || !IsValid(nRow, nCol)) return;
    // The visible range is taken once, before any scrolling. The loops below count their steps
    // from this snapshot, not from the top-left as it moves. For example, with visible columns
    // 3..7 and target 10, up to three line steps are taken, one for each of columns 8, 9 and 10
    // that has a non-zero width.
    const CCellRange visible = GetVisibleNonFixedCellRange();

    // Each loop ends as soon as a step makes no progress (nothing left to
    // scroll, or a client area with no room), so it never runs forever.
    auto step = [this](int nBar, unsigned code) {
        const int before = GetScrollPos32(nBar);
        nBar == SB_HORZ ? OnHScroll(code) : OnVScroll(code);
        return GetScrollPos32(nBar) != before;
    };
    for (int col = visible.GetMaxCol() + 1; col <= nCol; ++col)
        if (GetColumnWidth(col) > 0 && !step(SB_HORZ, SB_LINERIGHT)) break;
    for (int col = visible.GetMinCol() - 1; col >= nCol && col >= 0; --col)
        if (GetColumnWidth(col) > 0 && !step(SB_HORZ, SB_LINELEFT)) break;
    for (int row = visible.GetMaxRow() + 1; row <= nRow; ++row)
        if (GetRowHeight(row) > 0 && !step(SB_VERT, SB_LINEDOWN)) break;
    for (int row = visible.GetMinRow() - 1; row >= nRow && row >= 0; --row)
        if (GetRowHeight(row) > 0 && !step(SB_VERT, SB_LINEUP)) break;

    // A cell cut off at the right or bottom edge is scrolled on until it
    // fits or reaches the fixed cells.
    QRect rect;
    if (!GetCellRect(nRow, nCol, &rect)) return;
    const QRect client = viewport()->rect();
    // The fixed-width condition stops scrolling once the cell's left edge reaches the fixed band.
    // Without it, a cell wider than the client would be scrolled out to the left.
    while (rect.right() > client.right() && rect.left() > GetFixedColumnWidth()) {
        if (!step(SB_HORZ, SB_LINERIGHT) || !GetCellRect(nRow, nCol, &rect)) break;
    }
    while (rect.bottom() > client.bottom() && rect.top() > GetFixedRowHeight()) {
        if (!step(SB_VERT, SB_LINEDOWN) || !GetCellRect(nRow, nCol, &rect)) break;
    }
}

bool CGridCtrl::InvalidateCellRect(int nRow, int nCol)
{
    // Nothing is repainted, and false is returned, when drawing is off or the cell is invalid or
    // not visible.
    if (!m_bAllowDraw || !IsValid(nRow, nCol) || !IsCellVisible(nRow, nCol)) return false;
    QRect rect;
    if (!GetCellRect(nRow, nCol, &rect)) return false;
    viewport()->update(rect);
    return true;
}

bool CGridCtrl::InvalidateCellRect(const CCellRange& range)
{
    if (!m_bAllowDraw || !IsValid(range)) return false;
    const CCellRange visible = GetVisibleNonFixedCellRange();
    // The shown part of [min, max] along one axis, as start and end pixels:
    // fixed entries always show, non-fixed ones between top-left and last.
    auto span = [](const Sizes& sizes, int nFixed, int topLeft, int last, int min, int max, long* from, long* to) {
        // Example, with nFixed 1, top-left 5 and last 9: the range 2..3 becomes min 5 and max 0,
        // so min > max and nothing is repainted. The range 0..12 becomes 0..9.
        if (min >= nFixed && min < topLeft) min = topLeft;
        if (max >= nFixed && max < topLeft) max = nFixed - 1;
        if (max >= nFixed && max > last) max = last;
        if (min > max) return false;
        long start = 0, end = 0;
        if (!Origin(sizes, nFixed, topLeft, min, &start) || !Origin(sizes, nFixed, topLeft, max, &end)) return false;
        *from = start;
        *to = end + long(sizes[size_t(max)]);
        return true;
    };
    long left = 0, right = 0, top = 0, bottom = 0;
    if (!span(m_arColWidths, m_nFixedCols, visible.GetMinCol(), visible.GetMaxCol(), range.GetMinCol(),
              range.GetMaxCol(), &left, &right)
        || !span(m_arRowHeights, m_nFixedRows, visible.GetMinRow(), visible.GetMaxRow(), range.GetMinRow(),
                 range.GetMaxRow(), &top, &bottom))
        return false;
    viewport()->update(QRect(int(left), int(top), int(right - left), int(bottom - top)));
    return true;
}

void CGridCtrl::ResetScrollBars()
{
    // The cache is cleared even when drawing is off, so a later top-left lookup never uses
    // positions from before the reset.
    m_idTopLeftCell = CCellID();
    if (!m_bAllowDraw) return;

    // The area as it would be without bars: the scroll area's inside, with
    // the room of the bars that are switched on given back.
    QScrollBar* hbar = horizontalScrollBar();
    QScrollBar* vbar = verticalScrollBar();
    const int barWidth = vbar->sizeHint().width();
    const int barHeight = hbar->sizeHint().height();
    QSize full = maximumViewportSize();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) full.rwidth() += barWidth;
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) full.rheight() += barHeight;
    // An empty area leaves the bars, their ranges and m_nBarState as they were.
    if (full.width() <= 0 || full.height() <= 0) return;

    ScrollBarInput in;
    in.clientWidth = full.width();
    in.clientHeight = full.height();
    in.fixedWidth = GetFixedColumnWidth();
    in.fixedHeight = GetFixedRowHeight();
    in.virtualWidth = GetVirtualWidth();
    in.virtualHeight = GetVirtualHeight();
    in.barWidth = barWidth;
    in.barHeight = barHeight;
    const ScrollBarLayout bars = ComputeScrollBars(in);

    // Showing or hiding a bar resizes the viewport at once; that resize
    // comes back into resizeEvent and is ignored there while we are here.
    const bool wasInSize = m_bInOnSize;
    m_bInOnSize = true;
    auto show = [this](Qt::Orientation o, bool on) {
        const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (o == Qt::Horizontal) {
            if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
        } else if (verticalScrollBarPolicy() != policy) {
            setVerticalScrollBarPolicy(policy);
        }
    };
    show(Qt::Horizontal, bars.showHorz);
    show(Qt::Vertical, bars.showVert);
    // Bit 1 records the horizontal bar and bit 2 the vertical one.
    m_nBarState = (bars.showHorz ? 1 : 0) | (bars.showVert ? 2 : 0);
    // These maxima are what ScrollAxisTo passes to ComputeScroll as axis.max.
    m_nHScrollMax = int(bars.hMax);
    m_nVScrollMax = int(bars.vMax);

    // A range 0..max with page P reaches max - P + 1; the bar clamps its
    // position into the new range itself.
    hbar->setPageStep(int(std::max(bars.hPage, 1L)));
    hbar->setRange(0, int(LastScrollPosition(bars.hMax, bars.hPage)));
    vbar->setPageStep(int(std::max(bars.vPage, 1L)));
    vbar->setRange(0, int(LastScrollPosition(bars.vMax, bars.vPage)));
    m_bInOnSize = wasInSize;
    // setRange may clamp the value and move the view, so any top-left computed during the range
    // change is dropped again.
    m_idTopLeftCell = CCellID();
}

bool CGridCtrl::SetScrollPos32(int nBar, int nPos, bool bRedraw)
{
    (void)bRedraw; // the bars always redraw themselves
    m_idTopLeftCell = CCellID();
    QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    // setValue can run scrollContentsBy and other value-change handlers synchronously. The second
    // reset drops any top-left they computed against a half-updated state.
    bar->setValue(nPos);
    m_idTopLeftCell = CCellID();
    return true;
}

void CGridCtrl::ScrollAxisTo(int nBar, unsigned nSBCode)
{
    // An open editor sits at its cell's old pixel rectangle, and scrolling moves no pixels, so
    // editing ends before the view moves.
    EndEditing();
    m_TitleTip.Hide();

    const bool horizontal = nBar == SB_HORZ;
    // The position and the top-left are captured before the move; the ScrolledIfMoved and
    // ScrolledIfTopLeftMoved cases compare against them.
    const int pos = GetScrollPos32(nBar);
    const CCellID topLeft = GetTopleftNonFixedCell();
    const QRect client = viewport()->rect();
    const Sizes& sizes = horizontal ? m_arColWidths : m_arRowHeights;
    const int nFixed = horizontal ? m_nFixedCols : m_nFixedRows;
    const int first = horizontal ? topLeft.col : topLeft.row;
    const long fixedExtent = horizontal ? GetFixedColumnWidth() : GetFixedRowHeight();

    ScrollAxis axis;
    axis.pos = pos;
    axis.max = horizontal ? m_nHScrollMax : m_nVScrollMax;
    axis.topLeft = first;
    axis.nFixed = nFixed;
    axis.lineForward = LineForwardStep(sizes, first);
    axis.lineBack = LineBackStep(sizes, nFixed, first);
    // The page is the client extent minus the fixed band. For example, a client height of 400 with
    // 25 pixels of fixed rows gives 375.
    axis.page = (horizontal ? client.width() : client.height()) - fixedExtent;
    axis.trackPos = GetScrollPos32(nBar, true);
    const ScrollStep s = ComputeScroll(nSBCode, axis);
    if (!s.move) return;

    // The bar's own signal would repaint everything; the rules below decide.
    const bool wasScrolling = m_bScrollingFromCode;
    // The flag is saved and restored rather than cleared, so a nested call leaves an outer call's
    // setting intact. The new position, a long, is clamped into the bar's int range.
    m_bScrollingFromCode = true;
    SetScrollPos32(nBar, int(std::clamp(s.newPos, 0L, long(INT_MAX))));
    m_bScrollingFromCode = wasScrolling;
    // With drawing off the position still changes; only the repaint is skipped.
    if (!m_bAllowDraw) return;

    // The scrolled part: right of the fixed columns at full height, or
    // below the fixed rows at full width.
    const QRect scrolled = horizontal ? QRect(int(fixedExtent), 0, client.width() - int(fixedExtent), client.height())
                                      : QRect(0, int(fixedExtent), client.width(), client.height() - int(fixedExtent));
    switch (s.repaint) {
    case Repaint::None:
        break;
    case Repaint::Scrolled:
        viewport()->update(scrolled);
        break;
    case Repaint::ScrolledIfMoved:
        if (GetScrollPos32(nBar) != pos) viewport()->update(scrolled);
        break;
    case Repaint::ScrolledIfTopLeftMoved:
        if (GetTopleftNonFixedCell() != topLeft) viewport()->update(scrolled);
        break;
    case Repaint::All:
        viewport()->update();
        break;
    }
}

void CGridCtrl::OnHScroll(unsigned nSBCode)
{
    ScrollAxisTo(SB_HORZ, nSBCode);
}

void CGridCtrl::OnVScroll(unsigned nSBCode)
{
    ScrollAxisTo(SB_VERT, nSBCode);
}

void CGridCtrl::OnScrollBarAction(int nBar, int action)
{
    unsigned code = SB_ENDSCROLL;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    // Any other action, such as SliderNoAction, is not passed on to the grid.
    default: return;
    }
    // The bar has already moved its slider by its own step; the grid takes
    // the step from its rows and columns instead.
    QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    if (code != SB_THUMBTRACK) bar->setSliderPosition(bar->value());
    ScrollAxisTo(nBar, code);
    bar->setSliderPosition(bar->value());
}

unsigned CGridCtrl::GetMouseScrollLines()
{
    const int lines = QApplication::wheelScrollLines();
    // If the platform reports zero or fewer lines, 3 is used.
    return lines > 0 ? unsigned(lines) : 3u;
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    // The guard belongs to this grid: showing a bar resizes the viewport
    // from inside ResetScrollBars, and that resize is ignored.
    if (m_bInOnSize) return;
    // The connections are made once, on the first resize. Connecting again on later resizes would
    // run each bar action more than once.
    if (!m_bScrollBarsWired) {
        m_bScrollBarsWired = true;
        connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
                [this](int action) { OnScrollBarAction(SB_HORZ, action); });
        connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
                [this](int action) { OnScrollBarAction(SB_VERT, action); });
    }
    m_DropTarget.Register(this);
    // The guard is set only around the base resize and cleared before ResetScrollBars, which sets
    // and restores it itself.
    m_bInOnSize = true;
    EndEditing();
    QAbstractScrollArea::resizeEvent(event);
    m_bInOnSize = false;
    ResetScrollBars();
}

void CGridCtrl::scrollContentsBy(int dx, int dy)
{
    (void)dx;
    (void)dy;
    // dx and dy are not used, because every position is read back from the bars. The cache is
    // always cleared. A full repaint happens only for moves that did not come from ScrollAxisTo.
    m_idTopLeftCell = CCellID();
    if (!m_bScrollingFromCode && m_bAllowDraw) viewport()->update();
}

void CGridCtrl::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        // A purely horizontal wheel event is ignored, so Qt passes it on to the parent widget.
        event->ignore();
        return;
    }
    const bool pages = m_nRowsPerWheelNotch == kWheelPageScroll;
    int steps = WheelSteps(delta, m_nRowsPerWheelNotch, m_nWheelCarry);
    // The step count is limited to the row count, or to 1 for an empty grid, in each direction.
    steps = std::clamp(steps, -std::max(m_nRows, 1), std::max(m_nRows, 1));
    // A positive delta, turning the wheel away from the user, scrolls up by lines or by pages.
    const unsigned code = steps > 0 ? (pages ? SB_PAGEUP : SB_LINEUP) : (pages ? SB_PAGEDOWN : SB_LINEDOWN);
    for (int i = 0; i < std::abs(steps); ++i) {
        const int before = GetScrollPos32(SB_VERT);
        OnVScroll(code);
        // The loop stops at the first step that does not move the bar, so the remaining steps are
        // dropped at either end of the range.
        if (GetScrollPos32(SB_VERT) == before) break;
    }
    event->accept();
}
