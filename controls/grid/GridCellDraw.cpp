// Grid cells: drawing, printing and text extent.
// PLACEHOLDER bodies, to be replaced by the cell drawing work.
#include "GridCell.h"
#include "GridCtrl.h"

#include <QFontMetrics>
#include <QPainter>

bool CGridCellBase::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd)
{
    (void)pDC; (void)nRow; (void)nCol; (void)rect; (void)bEraseBkgnd; // PLACEHOLDER
    return false;
}

bool CGridCellBase::GetTextRect(QRect* pRect)
{
    (void)pRect; // PLACEHOLDER
    return true;
}

QSize CGridCellBase::GetTextExtent(const QString& str, QPainter* pDC)
{
    (void)str; (void)pDC; // PLACEHOLDER
    return QSize(0, 0);
}

QSize CGridCellBase::GetCellExtent(QPainter* pDC)
{
    (void)pDC; // PLACEHOLDER
    return QSize(0, 0);
}

bool CGridCellBase::PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect)
{
    (void)pDC; (void)nRow; (void)nCol; (void)rect; // PLACEHOLDER
    return false;
}
