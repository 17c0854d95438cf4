// Grid cells: drawing on the screen, printing and measuring. A cell's
// rectangle is inclusive (right = left + width - 1); the steps below work on
// its four edges, and a fill "grown by one pixel" covers the whole cell
// while a plain fill leaves the last column and row for the grid lines.
#include "GridCell.h"
#include "GridCtrl.h"
#include "GridPainting.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>

#include <algorithm>

using namespace gridpaint;

namespace {

// Edges of a cell rectangle as the drawing steps move them.
struct Edges {
    int l, t, r, b;
    explicit Edges(const QRect& rect) : l(rect.left()), t(rect.top()), r(rect.right()), b(rect.bottom()) {}
};

QColor SystemColour(const CGridCtrl* grid, QPalette::ColorRole role)
{
    return grid->palette().color(QPalette::Active, role);
}

QColor Resolve(GridColor own, GridColor fallback, const QColor& last)
{
    if (own != CLR_DEFAULT) return GridToQColor(own);
    if (fallback != CLR_DEFAULT) return GridToQColor(fallback);
    return last;
}

bool IsPrinting(const QPainter* p)
{
    return p->device() && p->device()->devType() == QInternal::Printer;
}

// The image of the cell, when the grid has an image list that holds it.
const QPixmap* CellImage(const CGridCellBase* cell)
{
    const CGridCtrl* grid = cell->GetGrid();
    const QList<QPixmap>* images = grid ? grid->GetImageList() : nullptr;
    const int index = cell->GetImage();
    if (!images || index < 0 || index >= images->size()) return nullptr;
    return &(*images)[index];
}

void DrawCellText(QPainter& p, const QString& text, const Edges& e, unsigned format)
{
    if (text.isEmpty() || e.r <= e.l || e.b <= e.t) return;
    const QRect box(e.l, e.t, e.r - e.l, e.b - e.t);
    const int flags = QtTextFlags(format);
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE)) {
        const QFontMetrics fm = p.fontMetrics();
        if (fm.horizontalAdvance(text) > box.width()) {
            p.drawText(box, flags, fm.elidedText(text, Qt::ElideRight, box.width()));
            return;
        }
    }
    p.drawText(box, flags, text);
}

// The raised border of a fixed cell: light along the top and left, dark
// along the right and bottom.
void DrawRaisedBorder(QPainter& p, const CGridCtrl* grid, const Edges& e)
{
    p.setPen(QPen(SystemColour(grid, QPalette::Light), 0));
    GdiPolyline(p, {QPoint(e.r, e.t), QPoint(e.l, e.t), QPoint(e.l, e.b)});
    p.setPen(QPen(SystemColour(grid, QPalette::Shadow), 0));
    GdiPolyline(p, {QPoint(e.r, e.t), QPoint(e.r, e.b), QPoint(e.l, e.b)});
}

// The smallest sort arrow still drawn as a triangle, in pixels.
constexpr int kMinSortArrow = 4;

} // namespace

bool CGridCellBase::Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd)
{
    CGridCtrl* grid = GetGrid();
    if (!grid || !pDC || rect.right() - rect.left() <= 0 || rect.bottom() - rect.top() <= 0) return false;
    PainterState saved(*pDC);
    const CGridCellBase* def = GetDefaultCell();
    if (!def) return false;

    Edges e(rect);
    const bool lines = grid->m_nGridLines != GVL_NONE;
    QColor text = Resolve(GetTextClr(), def->GetTextClr(), SystemColour(grid, QPalette::WindowText));
    QColor back = Resolve(GetBackClr(), def->GetBackClr(), SystemColour(grid, QPalette::Base));
    if (GetBackClr() != CLR_DEFAULT) bEraseBkgnd = true;

    if (IsFocused() || IsDropHighlighted()) {
        if (GetState() & STATE_SELECTED) {
            back = SystemColour(grid, QPalette::Highlight);
            text = SystemColour(grid, QPalette::HighlightedText);
            bEraseBkgnd = true;
        }
        ++e.r;
        ++e.b;
        if (bEraseBkgnd) GdiFill(*pDC, e.l, e.t, e.r, e.b, back);
        if (lines) {
            --e.r;
            --e.b;
        }
        if (grid->m_bFrameFocus) GdiFrame(*pDC, e.l, e.t, e.r, e.b, text);
        if (!lines) {
            --e.r;
            --e.b;
        }
        ++e.t;
        --e.r;
        --e.b;
    } else if (GetState() & STATE_SELECTED) {
        GdiFill(*pDC, e.l, e.t, e.r + 1, e.b + 1, SystemColour(grid, QPalette::Highlight));
        text = SystemColour(grid, QPalette::HighlightedText);
    } else if (bEraseBkgnd) {
        GdiFill(*pDC, e.l, e.t, e.r + 1, e.b + 1, back);
    }

    if ((GetState() & STATE_FIXED) && lines) {
        const CCellID focus = grid->GetFocusCell();
        if (grid->m_bTrackFocusCell && grid->IsValid(focus) && (focus.row == nRow || focus.col == nCol)) {
            // A sunken inner edge: dark along the top and left, light along
            // the bottom and right.
            ++e.r;
            ++e.b;
            pDC->setPen(QPen(SystemColour(grid, QPalette::Shadow), 0));
            GdiPolyline(*pDC, {QPoint(e.l, e.b - 1), QPoint(e.l, e.t), QPoint(e.r, e.t)});
            pDC->setPen(QPen(SystemColour(grid, QPalette::Light), 0));
            GdiPolyline(*pDC, {QPoint(e.l, e.b - 1), QPoint(e.r - 1, e.b - 1), QPoint(e.r - 1, e.t - 1)});
        } else {
            DrawRaisedBorder(*pDC, grid, e);
        }
        ++e.l;
        ++e.t;
        --e.r;
        --e.b;
    }

    if (!IsPrinting(pDC)) {
        const QFont font = GetFontObject();
        if (pDC->font() != font) pDC->setFont(font);
    }

    const int margin = int(GetMargin());
    e.l += margin;
    e.r -= margin;

    if (const QPixmap* image = CellImage(this)) {
        const int w = image->width() + 1, h = image->height() + 1;
        if (e.l + w <= e.r + 2 * margin && e.t + h <= e.b + 2 * margin) pDC->drawPixmap(e.l, e.t, *image);
    }

    if (nRow == 0 && grid->GetSortColumn() == nCol) {
        // The arrow is as high as a capital M less 4 pixels, fitted into the
        // cell but never smaller than a visible triangle.
        int n = pDC->fontMetrics().height() - 4;
        if (n >= e.b - e.t) n = e.b - e.t - 4;
        n = std::max(n, kMinSortArrow);
        if (e.l + n < e.r + 2 * margin) {
            const int y0 = e.b - n - 2;
            const int x0 = e.r - n;
            auto outline = [&](int d) {
                if (grid->GetSortAscending())
                    GdiPolyline(*pDC, {QPoint(x0 + d, y0 + n + d), QPoint(x0 + n / 2 + d, y0 + d),
                                       QPoint(x0 + n + d, y0 + n + d), QPoint(x0 + d, y0 + n + d)});
                else
                    GdiPolyline(*pDC, {QPoint(x0 + d, y0 + d), QPoint(x0 + n / 2 + d, y0 + n + d),
                                       QPoint(x0 + n + d, y0 + d), QPoint(x0 + d, y0 + d)});
            };
            pDC->setPen(QPen(SystemColour(grid, QPalette::Light), 0));
            outline(1);
            pDC->setPen(QPen(SystemColour(grid, QPalette::Dark), 0));
            outline(0);
            e.r -= n;
        }
    }

    QRect textRect(QPoint(e.l, e.t), QPoint(e.r, e.b));
    GetTextRect(&textRect);
    pDC->setPen(text);
    DrawCellText(*pDC, GetText(), Edges(textRect), GetFormat() | DT_NOPREFIX);
    return true;
}

bool CGridCellBase::GetTextRect(QRect* pRect)
{
    if (const QPixmap* image = CellImage(this)) pRect->setLeft(pRect->left() + image->width() + int(GetMargin()) + 1);
    return true;
}

QSize CGridCellBase::GetTextExtent(const QString& str, QPainter* pDC)
{
    const QFont font = GetFontObject();
    const QFontMetrics fm = pDC && pDC->device() ? QFontMetrics(font, pDC->device()) : QFontMetrics(font);
    const unsigned format = GetFormat();
    QSize size;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        int widest = 0;
        for (const QString& line : str.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
        size = fm.boundingRect(QRect(0, 0, widest + 1, 0), QtTextFlags(format | DT_NOPREFIX), str).size();
    } else {
        size = QSize(fm.horizontalAdvance(str), fm.height());
    }
    const int margin = int(GetMargin());
    return QSize(size.width() + 4 * margin, size.height() + 2 * margin);
}

QSize CGridCellBase::GetCellExtent(QPainter* pDC)
{
    const QSize text = GetTextExtent(GetText(), pDC);
    QSize image(0, 0);
    if (const QPixmap* pixmap = CellImage(this)) image = QSize(pixmap->width() + 1, pixmap->height() + 1);
    return QSize(text.width() + image.width(), std::max(text.height(), image.height()));
}

bool CGridCellBase::PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect)
{
    (void)nRow;
    (void)nCol;
    CGridCtrl* grid = GetGrid();
    if (!grid || !pDC || rect.right() - rect.left() <= 0 || rect.bottom() - rect.top() <= 0) return false;
    PainterState saved(*pDC);
    Edges e(rect);

    QColor text(Qt::black);
    if (grid->m_bPrintColours) {
        const CGridCellBase* def = GetDefaultCell();
        if (!def) return false;
        GridColor back = GetBackClr();
        if (IsFixed()) {
            if (back == CLR_DEFAULT) back = def->GetBackClr();
        } else if (back == def->GetBackClr()) {
            back = CLR_DEFAULT;
        }
        text = Resolve(GetTextClr(), def->GetTextClr(), QColor(Qt::black));
        // A two-colour printer prints every colour darker than mid-grey as
        // black: text without a background is scaled down per channel.
        if (pDC->device() && pDC->device()->colorCount() == 2 && back == CLR_DEFAULT)
            text = QColor(int(text.red() * 0.3), int(text.green() * 0.59), int(text.blue() * 0.11));
        if (back != CLR_DEFAULT) GdiFill(*pDC, e.l, e.t, e.r + 1, e.b + 1, GridToQColor(back));
    }

    // Printed text is measured in the page's logical units, which stand for
    // screen pixels: a point size would grow with the printer's resolution.
    QFont font = GetFontObject();
    if (font.pixelSize() <= 0) {
        const int dpi = std::max(grid->logicalDpiY(), 1);
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * dpi / 72.0)));
    }
    pDC->setFont(font);

    if (IsFixed() && grid->m_nGridLines != GVL_NONE) {
        DrawRaisedBorder(*pDC, grid, e);
        ++e.l;
        ++e.t;
        --e.r;
        --e.b;
    }
    const int margin = int(GetMargin());
    e.l += margin;
    e.r -= margin;
    if (const QPixmap* image = CellImage(this)) {
        pDC->drawPixmap(e.l, e.t, *image);
        e.l += margin + image->width();
    }
    pDC->setPen(text);
    DrawCellText(*pDC, GetText(), e, GetFormat() | DT_NOPREFIX);
    return true;
}
