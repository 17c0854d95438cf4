// Grid control: printing. Each page carries a header (the window's title
// and the application's name), the column headings (fixed rows), the row
// headings (fixed columns) of its rows, the body cells with grid lines, and
// a footer with the page number and the date. The page's logical units
// stand for screen pixels, so rows and columns keep their sizes and the
// whole page is scaled onto the paper; fonts are given in those units too,
// so text keeps its size whatever the printer's resolution.
#include "GridCtrl.h"

#include "GridPainting.h"
#include "GridPrintLogic.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <ctime>

using namespace gridlogic;

namespace {

// Height of the printer font, in the page's logical units.
constexpr int kPrinterFontHeight = 10;

// Returns a bold copy, so m_PrinterFont keeps its normal weight for the cells while the header and
// footer use the bold one.
QFont BoldOf(const QFont& font)
{
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    return bold;
}

void Line(QPainter* p, int x1, int y1, int x2, int y2)
{
    p->drawLine(QPoint(x1, y1), QPoint(x2, y2));
}

} // namespace

// Maps a logical rectangle onto the paper viewport that OnPrint sets; the rectangle starts at
// origin and has the size of m_sizePrintLogicalPage. Moving the origin therefore shifts the
// drawing without changing its scale. The origin is stored in m_ptPrintOrigin so later calls can
// offset from it. This needs the logical page size that OnBeginPrinting computes.
void CGridCtrl::SetPrintOrigin(QPainter* pDC, QPoint origin)
{
    m_ptPrintOrigin = origin;
    pDC->setWindow(QRect(origin, m_sizePrintLogicalPage));
}

// Must run before OnPrint. It fixes the printer font, the average character size, the paper and
// logical page sizes, the body height and width, and the page count that Print loops over. At a
// fixed scale the pages form a grid of row bands by column bands. Otherwise each row band is one
// page and every column is scaled onto it.
void CGridCtrl::OnBeginPrinting(QPainter* pDC, CGridPrintInfo* pInfo)
{
    if (!pDC || !pInfo || !pDC->device()) return;
    const QPaintDevice* printer = pDC->device();

    m_PrinterFont = QFont(QStringLiteral("Arial"));
    m_PrinterFont.setPixelSize(kPrinterFontHeight);
    m_PrinterFont.setWeight(QFont::Normal);
    const QFontMetrics fm(m_PrinterFont);
    // The average character width is the advance of these 52 letters divided by 52. For example,
    // an advance of 312 gives a width of 6, which the margins, counted in characters, then
    // multiply.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    m_sizePrintChar = QSize(fm.horizontalAdvance(letters) / 52, fm.height());
    m_sizePrintPaper = QSize(printer->width(), printer->height());

    PrintMetricsInput in;
    in.paperWidth = m_sizePrintPaper.width();
    in.paperHeight = m_sizePrintPaper.height();
    in.printerDpiX = printer->logicalDpiX();
    in.printerDpiY = printer->logicalDpiY();
    in.screenDpiX = logicalDpiX();
    in.screenDpiY = logicalDpiY();
    in.charWidth = m_sizePrintChar.width();
    in.lineHeight = m_sizePrintChar.height();
    in.leftMargin = m_nPrintLeftMargin;
    in.rightMargin = m_nPrintRightMargin;
    in.headerLines = m_nPrintHeaderLines;
    in.footerLines = m_nPrintFooterLines;
    in.gapLines = m_nPrintGap;
    in.fixedScale = m_bPrintFixedScale;
    in.totalWidth = GetVirtualWidth();
    in.fixedWidth = GetFixedColumnWidth();
    in.fixedHeight = GetFixedRowHeight();
    // ComputePrintMetrics turns the paper size, the resolutions, the margins and the header,
    // footer and gap lines into the logical page and the body area left for cells. The numbers
    // themselves are decided there.
    const PrintMetrics m = ComputePrintMetrics(in);
    m_sizePrintLogicalPage = QSize(int(m.logicalWidth), int(m.logicalHeight));
    m_nPrintBodyHeight = int(m.bodyHeight);
    m_nPrintBodyWidth = int(m.bodyWidth);

    // BandStarts splits the non-fixed rows into bands that fit the body height, and the number of
    // bands is taken as the number of pages down.
    int count = int(BandStarts(m_arRowHeights, m_nFixedRows, m_nPrintBodyHeight).size());
    m_nPrintPagesAcross = 1;
    if (m_bPrintFixedScale) {
        m_nPrintPagesAcross = int(BandStarts(m_arColWidths, m_nFixedCols, m_nPrintBodyWidth).size());
        // Pages across multiply the count, so 3 row bands by 2 column bands give 6 pages.
        count *= m_nPrintPagesAcross;
    }
    m_nPrintPageCount = count;
    pInfo->m_nMaxPage = count;
    pInfo->m_nCurPage = 1;
}

// Prints page pInfo->m_nCurPage by moving the logical origin once for each region in turn: header,
// row headings, column headings, body and footer. Along the way it sets m_nPrintRow,
// m_nPrintRowEnd, m_nPrintFirstCol and m_nPrintColEnd, which PrintRows and PrintColumnHeadings
// read. It does nothing until OnBeginPrinting has set a logical page.
void CGridCtrl::OnPrint(QPainter* pDC, CGridPrintInfo* pInfo)
{
    if (!pDC || !pInfo || m_sizePrintLogicalPage.isEmpty()) return;
    pDC->save();
    pDC->setFont(m_PrinterFont);
    pDC->setPen(QPen(Qt::black, 0));
    // The viewport covers the whole paper, so together with the window from SetPrintOrigin the
    // logical page is scaled onto it.
    pDC->setViewport(QRect(QPoint(0, 0), m_sizePrintPaper));
    const int charWidth = m_sizePrintChar.width();
    const int lineHeight = m_sizePrintChar.height();
    const int marginsWidth = (m_nPrintLeftMargin + m_nPrintRightMargin) * charWidth;
    const int fixedHeight = int(GetFixedRowHeight());
    const int fixedWidth = int(GetFixedColumnWidth());
    // The window starts left of 0 by the left margin's width, which places logical x 0 just inside
    // the margin.
    SetPrintOrigin(pDC, QPoint(-charWidth * m_nPrintLeftMargin, 0));

    const int headerHeight = m_nPrintHeaderLines * lineHeight;
    // The header box is the logical page's width minus both margins.
    pInfo->m_rectDraw = QRect(0, 0, m_sizePrintLogicalPage.width() - marginsWidth, headerHeight);
    PrintHeader(pDC, pInfo);

    // Logical y 0 now lies below the header, the gap and the headings.
    SetPrintOrigin(pDC, m_ptPrintOrigin - QPoint(0, headerHeight + m_nPrintGap * lineHeight + fixedHeight));

    // The page's band of rows and, at a fixed scale, its band of columns.
    const PagePlace place = PlaceOfPage(pInfo->m_nCurPage, m_nPrintPagesAcross);
    // The band picked by the page's place gives the half-open row range [first, end) shared by
    // PrintRows and the body loop. A body height of 0 or less makes the range empty.
    const BandSpan rows = SpanOfBand(BandStarts(m_arRowHeights, m_nFixedRows, m_nPrintBodyHeight), place.band, m_nRows);
    m_nPrintRow = rows.first;
    m_nPrintRowEnd = m_nPrintBodyHeight > 0 ? rows.end : rows.first;
    // Without a fixed scale, every non-fixed column is printed on each page.
    BandSpan cols{m_nFixedCols, m_nCols};
    if (m_bPrintFixedScale)
        cols = SpanOfBand(BandStarts(m_arColWidths, m_nFixedCols, m_nPrintBodyWidth), place.across, m_nCols);
    m_nPrintFirstCol = cols.first;
    m_nPrintColEnd = m_nPrintBodyWidth > 0 ? cols.end : cols.first;

    // Row headings come first, in the fixed columns from logical x 0, with y 0 lying below the
    // column headings.
    PrintRows(pDC, pInfo);

    // Column headings right under the gap, over the corner on the first
    // page across.
    SetPrintOrigin(pDC, m_ptPrintOrigin + QPoint(0, fixedHeight));
    const int firstCol = m_nPrintFirstCol;
    // PrintFixedRowCells measures against m_nPrintBodyWidth from x 0, and here x 0 is the start of
    // the fixed columns. The limit is widened by their width for this call and narrowed again
    // after it.
    m_nPrintBodyWidth += fixedWidth;
    if (m_nPrintFirstCol == m_nFixedCols) m_nPrintFirstCol = 0;
    PrintColumnHeadings(pDC, pInfo);
    m_nPrintBodyWidth -= fixedWidth;
    m_nPrintFirstCol = firstCol;

    // The body right of the row headings and below the column headings.
    SetPrintOrigin(pDC, m_ptPrintOrigin - QPoint(fixedWidth, fixedHeight));
    // A page whose band starts past the last row prints no body and no footer; only the outer save
    // is undone.
    if (m_nPrintRow >= m_nRows) {
        pDC->restore();
        return;
    }

    // The inner save lets the clip below be dropped before the footer is drawn.
    pDC->save();
    // A row or column taller or wider than the body is printed cut off.
    pDC->setClipRect(QRect(0, 0, std::max(m_nPrintBodyWidth, 0) + 1, std::max(m_nPrintBodyHeight, 0) + 1));
    // Rectangles are inclusive, and bottom starts at -1 so the first row's top is 0. A row 20
    // units high spans 0..19, and the next row starts at 20.
    int bottom = -1;
    bool firstRow = true;
    for (int row = m_nPrintRow; row < m_nPrintRowEnd; ++row) {
        const int height = GetRowHeight(row);
        if (height <= 0) continue;
        const int top = bottom + 1;
        bottom = top + height - 1;
        int right = -1;
        for (int col = m_nPrintFirstCol; col < m_nPrintColEnd; ++col) {
            const int width = GetColumnWidth(col);
            if (width <= 0) continue;
            const int left = right + 1;
            right = left + width - 1;
            const QRect rect(QPoint(left, top), QPoint(right, bottom));
            if (CGridCellBase* cell = GetCell(row, col)) cell->PrintCell(pDC, row, col, rect);
            // firstRow lets PrintCellLines start the page's first row at its own top. The first
            // cell of that row also draws the line just above it.
            PrintCellLines(pDC, rect, row, col, firstRow, col == m_nPrintFirstCol && firstRow);
        }
        firstRow = false;
    }
    pDC->restore();

    // The footer takes the last lines of the logical page.
    const int footerHeight = m_nPrintFooterLines * lineHeight;
    pInfo->m_rectDraw = QRect(0, 0, m_sizePrintLogicalPage.width() - marginsWidth, footerHeight);
    // The window's y is the footer height minus the page height, which puts logical 0 that far
    // below the page's top. For a 1000-unit page with a 30-unit footer, y is -970, so the footer
    // box 0..29 fills the page's last 30 units.
    SetPrintOrigin(pDC, QPoint(-charWidth * m_nPrintLeftMargin, footerHeight - m_sizePrintLogicalPage.height()));
    PrintFooter(pDC, pInfo);
    SetPrintOrigin(pDC, QPoint(0, 0));
    pDC->restore();
}

// Drops the printer font by resetting it to a default QFont.
void CGridCtrl::OnEndPrinting(QPainter* pDC, CGridPrintInfo* pInfo)
{
    (void)pDC;
    (void)pInfo;
    m_PrinterFont = QFont();
}

// Every cell draws its bottom and right edges, but its top only on row 0 and its left only in
// column 0, so neighbours share lines. Horizontal lines start one unit to the left, except in
// column 0, to meet the vertical line. Vertical lines start one unit higher, except on the grid's
// or the page's first row, so they never rise above the page's top. firstCellOfPage adds a line
// one unit above the cell.
void CGridCtrl::PrintCellLines(QPainter* pDC, const QRect& rect, int row, int col, bool firstRowOfPage,
                               bool firstCellOfPage)
{
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    if (m_nGridLines == GVL_HORZ || m_nGridLines == GVL_BOTH) {
        const int from = col == 0 ? l : l - 1;
        Line(pDC, from, b, r, b);
        if (row == 0) Line(pDC, from, t, r, t);
        if (firstCellOfPage) Line(pDC, from, t - 1, r, t - 1);
    }
    if (m_nGridLines == GVL_VERT || m_nGridLines == GVL_BOTH) {
        const int from = (firstRowOfPage || row == 0) ? t : t - 1;
        Line(pDC, r, from, r, b);
        if (col == 0) Line(pDC, l, from, l, b);
    }
}

// Prints one heading row from nStartColumn onward. rect carries its right edge across calls, so a
// second call continues where the first one stopped. Printing stops at a non-fixed column past the
// page's band, or when a cell would end past m_nPrintBodyWidth. bFirst is shared across all
// heading rows.
void CGridCtrl::PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, QRect& rect, QPainter* pDC,
                                   bool& bFirst)
{
    bool printedBody = false;
    for (int col = nStartColumn; col < nStopColumn; ++col) {
        const int width = GetColumnWidth(col);
        if (width <= 0) continue;
        // Non-fixed columns beyond m_nPrintColEnd belong to the next page across.
        if (col >= m_nPrintColEnd && col >= m_nFixedCols) return;
        rect.setLeft(rect.right() + 1);
        rect.setRight(rect.left() + width - 1);
        // A heading stays on the page while it ends inside the body; the
        // first body column of the page prints even when it is wider.
        if (rect.right() + 1 > m_nPrintBodyWidth && (col < m_nFixedCols || printedBody)) return;
        if (col >= m_nFixedCols) printedBody = true;
        if (CGridCellBase* cell = GetCell(row, col)) cell->PrintCell(pDC, row, col, rect);
        PrintCellLines(pDC, rect, row, col, row == 0, false);
        // Only the first cell printed in the headings also gets a line on its left, one unit
        // outside the cell.
        if (bFirst && (m_nGridLines == GVL_VERT || m_nGridLines == GVL_BOTH))
            Line(pDC, rect.left() - 1, rect.top(), rect.left() - 1, rect.bottom());
        bFirst = false;
    }
}

// Stacks the fixed rows downward from logical y 0, restarting each row at x 0. When the page's
// first column lies past the fixed columns, the fixed columns are printed first so the corner
// repeats, and the page's columns then follow on the same rect.
void CGridCtrl::PrintColumnHeadings(QPainter* pDC, CGridPrintInfo* pInfo)
{
    (void)pInfo;
    pDC->save();
    pDC->setFont(m_PrinterFont);
    QRect rect(0, 0, 0, 0);
    rect.setBottom(-1);
    bool first = true;
    for (int row = 0; row < m_nFixedRows; ++row) {
        const int height = GetRowHeight(row);
        if (height <= 0) continue;
        rect.setTop(rect.bottom() + 1);
        rect.setBottom(rect.top() + height - 1);
        rect.setRight(-1);
        if (m_nPrintFirstCol >= m_nFixedCols) PrintFixedRowCells(0, m_nFixedCols, row, rect, pDC, first);
        PrintFixedRowCells(m_nPrintFirstCol, m_nCols, row, rect, pDC, first);
    }
    pDC->restore();
}

// Prints the fixed columns for the page's rows one column at a time, each restarting at y 0. Rows
// are stacked the same way as in the body loop, so the headings stay level with their rows.
void CGridCtrl::PrintRows(QPainter* pDC, CGridPrintInfo* pInfo)
{
    (void)pInfo;
    pDC->save();
    pDC->setFont(m_PrinterFont);
    int right = -1;
    for (int col = 0; col < m_nFixedCols; ++col) {
        const int width = GetColumnWidth(col);
        if (width <= 0) continue;
        const int left = right + 1;
        right = left + width - 1;
        int bottom = -1;
        bool firstRow = true;
        for (int row = m_nPrintRow; row < m_nPrintRowEnd; ++row) {
            const int height = GetRowHeight(row);
            if (height <= 0) continue;
            const int top = bottom + 1;
            bottom = top + height - 1;
            const QRect rect(QPoint(left, top), QPoint(right, bottom));
            if (CGridCellBase* cell = GetCell(row, col)) cell->PrintCell(pDC, row, col, rect);
            PrintCellLines(pDC, rect, row, col, firstRow, firstRow);
            firstRow = false;
        }
    }
    pDC->restore();
}

// The centre text is the title of the nearest ancestor whose title is not empty; the right text is
// the application's display name. The rule is drawn at top plus height, one unit below the box's
// inclusive bottom.
void CGridCtrl::PrintHeader(QPainter* pDC, CGridPrintInfo* pInfo)
{
    const QString right = QGuiApplication::applicationDisplayName();
    QString centre;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (!w->windowTitle().isEmpty()) {
            centre = w->windowTitle();
            break;
        }
    }
    const QRect& box = pInfo->m_rectDraw;
    pDC->save();
    pDC->setFont(BoldOf(m_PrinterFont));
    pDC->setPen(QPen(Qt::black, 0));
    if (!centre.isEmpty()) pDC->drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, centre);
    if (!right.isEmpty()) pDC->drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, right);
    Line(pDC, box.left(), box.top() + box.height(), box.left() + box.width(), box.top() + box.height());
    pDC->restore();
}

// The left text shows the current and last page numbers, the right text the time of printing. The
// rule runs along the box's top, between the body and the footer.
void CGridCtrl::PrintFooter(QPainter* pDC, CGridPrintInfo* pInfo)
{
    const QString left = QStringLiteral("Page %1 of %2").arg(pInfo->m_nCurPage).arg(pInfo->m_nMaxPage);
    const QString right = PrintDateTimeText();
    const QRect& box = pInfo->m_rectDraw;
    pDC->save();
    pDC->setPen(QPen(Qt::black, 0));
    Line(pDC, box.left(), box.top(), box.left() + box.width(), box.top());
    pDC->setFont(BoldOf(m_PrinterFont));
    if (!left.isEmpty()) pDC->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, left);
    if (!right.isEmpty()) pDC->drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, right);
    pDC->restore();
}

// Formats local time with strftime's %c, the locale's date-and-time form. strftime returns 0 when
// the text does not fit in 128 bytes, which gives an empty string that PrintFooter skips.
QString CGridCtrl::PrintDateTimeText() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128] = {};
    const std::size_t n = std::strftime(text, sizeof text, "%c", &local);
    return QString::fromLocal8Bit(text, qsizetype(n));
}

// Runs a whole print job: OnBeginPrinting sets the page count, and each page after the first asks
// for a new sheet, stopping if that fails. OnPrint draws each page and OnEndPrinting runs at the
// end. The method returns false for a null printer or a painter that cannot begin, and otherwise
// the result of ending the painter.
bool CGridCtrl::Print(QPrinter* pPrinter)
{
    if (!pPrinter) return false;
    QPainter painter;
    if (!painter.begin(pPrinter)) return false;
    CGridPrintInfo info;
    info.m_pPrinter = pPrinter;
    OnBeginPrinting(&painter, &info);
    for (int page = 1; page <= info.m_nMaxPage; ++page) {
        if (page > 1 && !pPrinter->newPage()) break;
        info.m_nCurPage = page;
        OnPrint(&painter, &info);
    }
    OnEndPrinting(&painter, &info);
    return painter.end();
}
