// Grid control: painting. Every paint repaints its area from scratch: the
// background areas first, then the cells in four passes (corner, fixed
// columns, fixed rows, body) with rectangles built while walking, then the
// grid lines of the body. Qt's backing store double-buffers the widget, so
// no off-screen bitmap of our own is needed, and "redraw at once" becomes a
// deferred update of the cell's rectangle (painting happens only inside
// paintEvent, and many redraws in a loop cost one paint).
#include "GridCtrl.h"

#include "GridPainting.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

using namespace gridpaint;

void CGridCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // OnDraw reads the area to paint from the painter's clip.
    painter.setClipRegion(event->region());
    OnDraw(&painter);
}

namespace {

// The area a paint covers: the painter's clip, else its whole device.
bool ClipBox(QPainter* pDC, QRect* box)
{
    if (!pDC || !pDC->device()) return false;
    *box = pDC->hasClipping() ? pDC->clipBoundingRect().toAlignedRect()
                              : QRect(0, 0, pDC->device()->width(), pDC->device()->height());
    return true;
}

} // namespace

void CGridCtrl::OnDraw(QPainter* pDC)
{
    QRect clip;
    if (!m_bAllowDraw || !ClipBox(pDC, &clip)) return;
    EraseBkgnd(pDC);

    const int fixedHeight = int(GetFixedRowHeight());
    const int fixedWidth = int(GetFixedColumnWidth());
    const CCellID topLeft = GetTopleftNonFixedCell();
    QRect visibleRect;
    const CCellRange visible = GetVisibleNonFixedCellRange(&visibleRect);
    const int minVisibleRow = topLeft.row, maxVisibleRow = visible.GetMaxRow();
    const int minVisibleCol = topLeft.col, maxVisibleCol = visible.GetMaxCol();
    if (m_bVirtualMode) SendCacheHintToParent(visible);

    // One pass: rows [row0, row1] from `top`, columns [col0, col1] from
    // `left` (the previous bottom and right edges), hidden ones skipped.
    auto pass = [&](int row0, int row1, int top, int col0, int col1, int left, bool clipTest) {
        int bottom = top;
        for (int row = row0; row <= row1; ++row) {
            const int height = GetRowHeight(row);
            if (height <= 0) continue;
            const int rowTop = bottom + 1;
            bottom = rowTop + height - 1;
            if (clipTest && rowTop > clip.bottom()) break;
            if (clipTest && bottom < clip.top()) continue;
            int right = left;
            for (int col = col0; col <= col1; ++col) {
                const int width = GetColumnWidth(col);
                if (width <= 0) continue;
                const int cellLeft = right + 1;
                right = cellLeft + width - 1;
                if (clipTest && cellLeft > clip.right()) break;
                if (clipTest && right < clip.left()) continue;
                CGridCellBase* cell = GetCell(row, col);
                if (!cell) continue;
                cell->SetCoords(row, col);
                cell->Draw(pDC, row, col, QRect(QPoint(cellLeft, rowTop), QPoint(right, bottom)), false);
            }
        }
    };
    pass(0, m_nFixedRows - 1, -1, 0, m_nFixedCols - 1, -1, false);                                 // corner
    pass(minVisibleRow, maxVisibleRow, fixedHeight - 1, 0, m_nFixedCols - 1, -1, true);            // fixed columns
    pass(0, m_nFixedRows - 1, -1, minVisibleCol, maxVisibleCol, fixedWidth - 1, true);             // fixed rows
    pass(minVisibleRow, maxVisibleRow, fixedHeight - 1, minVisibleCol, maxVisibleCol, fixedWidth - 1, true);

    // Grid lines over the body only; fixed cells draw their own edges.
    const int visibleRight = visibleRect.width();
    const int visibleBottom = visibleRect.height();
    pDC->save();
    pDC->setPen(QPen(GridToQColor(m_crGridLineColour), 0));
    if (m_nGridLines == GVL_VERT || m_nGridLines == GVL_BOTH) {
        int x = fixedWidth;
        for (int col = minVisibleCol; col <= maxVisibleCol; ++col) {
            const int width = GetColumnWidth(col);
            if (width <= 0) continue;
            x += width;
            GdiLine(*pDC, x - 1, fixedHeight, x - 1, visibleBottom);
        }
    }
    if (m_nGridLines == GVL_HORZ || m_nGridLines == GVL_BOTH) {
        int y = fixedHeight;
        for (int row = minVisibleRow; row <= maxVisibleRow; ++row) {
            const int height = GetRowHeight(row);
            if (height <= 0) continue;
            y += height;
            GdiLine(*pDC, fixedWidth, y - 1, visibleRight, y - 1);
        }
    }
    pDC->restore();
    if (m_bVirtualMode) SendCacheHintToParent(CCellRange(-1, -1, -1, -1));
}

void CGridCtrl::EraseBkgnd(QPainter* pDC)
{
    QRect clip;
    if (!ClipBox(pDC, &clip)) return;
    auto colour = [this](const CGridDefaultCell* def) {
        const GridColor c = def->GetBackClr();
        return c == CLR_DEFAULT ? palette().color(QPalette::Base) : GridToQColor(c);
    };
    const QColor corner = colour(&m_defCornerCell);
    const QColor fixedRow = colour(&m_defFixedRowCell);
    const QColor fixedCol = colour(&m_defFixedColCell);
    const QColor normal = colour(&m_defCell);
    const QColor background = GridToQColor(m_crGridBkColour);

    QRect visibleRect;
    GetVisibleNonFixedCellRange(&visibleRect);
    const int vr = visibleRect.width(), vb = visibleRect.height();
    const int fw = int(GetFixedColumnWidth()), fh = int(GetFixedRowHeight());
    // The clip box with exclusive right and bottom, as the areas below.
    const int cl = clip.left(), ct = clip.top(), cr = clip.right() + 1, cb = clip.bottom() + 1;

    if (cl < fw && ct < fh) GdiFill(*pDC, cl, ct, fw, fh, corner);
    if (cl < fw && ct < vb) GdiFill(*pDC, cl, ct, fw, vb, fixedCol);
    if (ct < fh && cr > fw && cl < vr) GdiFill(*pDC, fw - 1, ct, vr, fh, fixedRow);
    const int il = std::max(cl, 0), it = std::max(ct, 0), ir = std::min(cr, vr), ib = std::min(cb, vb);
    if (il < ir && it < ib) GdiFill(*pDC, std::max(il, fw), std::max(it, fh), ir, ib, normal);
    if (vr < cr) GdiFill(*pDC, vr, ct, cr, cb, background);
    if (vb < cb && cl < vr) GdiFill(*pDC, cl, vb, vr, cb, background);
}

void CGridCtrl::Refresh()
{
    if (m_bAllowDraw) viewport()->update();
}

bool CGridCtrl::RedrawCell(int nRow, int nCol, QPainter* pDC)
{
    QRect rect;
    if (!m_bAllowDraw || !IsCellVisible(nRow, nCol) || !GetCellRect(nRow, nCol, &rect)) return false;
    if (!pDC) {
        // Painting happens in paintEvent only; the cell is repainted there.
        viewport()->update(rect);
        return true;
    }
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell) return true;
    if (nRow < m_nFixedRows || nCol < m_nFixedCols) return cell->Draw(pDC, nRow, nCol, rect, true);

    const bool drawn = cell->Draw(pDC, nRow, nCol, rect, true);
    pDC->save();
    pDC->setPen(QPen(GridToQColor(m_crGridLineColour), 0));
    if (m_nGridLines == GVL_HORZ || m_nGridLines == GVL_BOTH)
        GdiLine(*pDC, rect.left(), rect.bottom(), rect.right() + 1, rect.bottom());
    if (m_nGridLines == GVL_VERT || m_nGridLines == GVL_BOTH)
        GdiLine(*pDC, rect.right(), rect.top(), rect.right(), rect.bottom() + 1);
    pDC->restore();
    return drawn;
}

bool CGridCtrl::RedrawColumn(int nCol)
{
    if (nCol < 0 || nCol >= m_nCols || !m_bAllowDraw) return false;
    if (m_nRows == 0) return true;
    // The column's shown part is updated once; the answer says whether every
    // row of it is on screen (rows scrolled away or hidden give false).
    const QRect client = viewport()->rect();
    QPoint origin;
    const int topRow = m_nFixedRows > 0 ? 0 : GetTopleftNonFixedCell().row;
    if (!GetCellOrigin(topRow, nCol, &origin) || origin.x() >= client.width()) return false;
    viewport()->update(QRect(origin.x(), 0, GetColumnWidth(nCol), client.height()));

    const CCellID topLeft = GetTopleftNonFixedCell();
    bool all = topLeft.row <= m_nFixedRows && GetColumnWidth(nCol) > 1 && IsCellVisible(m_nRows - 1, nCol);
    for (int row = 0; all && row < m_nRows; ++row) all = GetRowHeight(row) > 1;
    return all;
}

bool CGridCtrl::RedrawRow(int nRow)
{
    if (nRow < 0 || nRow >= m_nRows || !m_bAllowDraw) return false;
    const QRect client = viewport()->rect();
    QPoint origin;
    const int firstCol = m_nFixedCols > 0 ? 0 : GetTopleftNonFixedCell().col;
    if (!GetCellOrigin(nRow, firstCol, &origin) || origin.y() >= client.height()) return false;
    viewport()->update(QRect(0, origin.y(), client.width(), GetRowHeight(nRow)));
    return true;
}
