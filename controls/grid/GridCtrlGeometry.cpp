// Grid control: cell positions and scrolling.
// PLACEHOLDER bodies, to be replaced by the geometry work: they do nothing
// or answer "nothing there".
#include "GridCtrl.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

long CGridCtrl::GetFixedRowHeight() const
{
    long h = 0;
    for (int i = 0; i < m_nFixedRows; ++i) h += GetRowHeight(i);
    return h;
}

long CGridCtrl::GetFixedColumnWidth() const
{
    long w = 0;
    for (int i = 0; i < m_nFixedCols; ++i) w += GetColumnWidth(i);
    return w;
}

long CGridCtrl::GetVirtualHeight() const
{
    long h = 0;
    for (unsigned v : m_arRowHeights) h += long(v);
    return h;
}

long CGridCtrl::GetVirtualWidth() const
{
    long w = 0;
    for (unsigned v : m_arColWidths) w += long(v);
    return w;
}

CCellID CGridCtrl::GetTopleftNonFixedCell(bool bForceRecalculation)
{
    (void)bForceRecalculation; // PLACEHOLDER
    return CCellID(m_nFixedRows, m_nFixedCols);
}

CCellRange CGridCtrl::GetVisibleNonFixedCellRange(QRect* pRect, bool bForceRecalculation)
{
    (void)pRect; (void)bForceRecalculation; // PLACEHOLDER: everything counts as visible
    return CCellRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1);
}

bool CGridCtrl::GetCellOrigin(int nRow, int nCol, QPoint* p)
{
    (void)nRow; (void)nCol; (void)p; // PLACEHOLDER
    return false;
}

bool CGridCtrl::GetCellRect(int nRow, int nCol, QRect* pRect)
{
    (void)nRow; (void)nCol; (void)pRect; // PLACEHOLDER
    return false;
}

CCellID CGridCtrl::GetCellFromPt(QPoint point, bool bAllowFixedCellCheck)
{
    (void)point; (void)bAllowFixedCellCheck; // PLACEHOLDER
    return CCellID();
}

QPoint CGridCtrl::GetPointClicked(int nRow, int nCol, const QPoint& point)
{
    (void)nRow; (void)nCol; // PLACEHOLDER
    return point;
}

bool CGridCtrl::IsCellVisible(int nRow, int nCol)
{
    return IsValid(nRow, nCol); // PLACEHOLDER
}

void CGridCtrl::EnsureVisible(int nRow, int nCol)
{
    (void)nRow; (void)nCol; // PLACEHOLDER
}

bool CGridCtrl::InvalidateCellRect(int nRow, int nCol)
{
    if (!IsValid(nRow, nCol)) return false;
    if (m_bAllowDraw) viewport()->update(); // PLACEHOLDER: the whole area
    return true;
}

bool CGridCtrl::InvalidateCellRect(const CCellRange& range)
{
    if (!IsValid(range)) return false;
    if (m_bAllowDraw) viewport()->update(); // PLACEHOLDER: the whole area
    return true;
}

void CGridCtrl::ResetScrollBars()
{
    m_idTopLeftCell = CCellID(); // PLACEHOLDER: no scroll bars yet
}

bool CGridCtrl::SetScrollPos32(int nBar, int nPos, bool bRedraw)
{
    (void)nBar; (void)nPos; (void)bRedraw; // PLACEHOLDER
    m_idTopLeftCell = CCellID();
    return true;
}

void CGridCtrl::OnHScroll(unsigned nSBCode)
{
    (void)nSBCode; // PLACEHOLDER
}

void CGridCtrl::OnVScroll(unsigned nSBCode)
{
    (void)nSBCode; // PLACEHOLDER
}

unsigned CGridCtrl::GetMouseScrollLines()
{
    const int lines = QApplication::wheelScrollLines();
    return lines > 0 ? unsigned(lines) : 3u;
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event); // PLACEHOLDER
}

void CGridCtrl::scrollContentsBy(int dx, int dy)
{
    (void)dx; (void)dy; // PLACEHOLDER
    m_idTopLeftCell = CCellID();
    viewport()->update();
}

void CGridCtrl::wheelEvent(QWheelEvent* event)
{
    QAbstractScrollArea::wheelEvent(event); // PLACEHOLDER
}
