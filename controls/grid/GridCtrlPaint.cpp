// Grid control: painting.
// PLACEHOLDER bodies, to be replaced by the painting work.
#include "GridCtrl.h"

#include <QPaintEvent>
#include <QPainter>

void CGridCtrl::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(viewport());
    OnDraw(&painter);
}

void CGridCtrl::OnDraw(QPainter* pDC)
{
    EraseBkgnd(pDC); // PLACEHOLDER: background only
}

void CGridCtrl::EraseBkgnd(QPainter* pDC)
{
    pDC->fillRect(viewport()->rect(), GridToQColor(m_crGridBkColour)); // PLACEHOLDER
}

void CGridCtrl::Refresh()
{
    if (m_bAllowDraw) viewport()->update();
}

bool CGridCtrl::RedrawCell(int nRow, int nCol, QPainter* pDC)
{
    (void)pDC; // PLACEHOLDER: invalidates instead of drawing
    return InvalidateCellRect(nRow, nCol);
}

bool CGridCtrl::RedrawColumn(int nCol)
{
    if (nCol < 0 || nCol >= m_nCols) return false;
    if (m_bAllowDraw) viewport()->update(); // PLACEHOLDER
    return true;
}

bool CGridCtrl::RedrawRow(int nRow)
{
    if (nRow < 0 || nRow >= m_nRows) return false;
    if (m_bAllowDraw) viewport()->update(); // PLACEHOLDER
    return true;
}
