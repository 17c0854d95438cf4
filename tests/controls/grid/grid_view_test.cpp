// The grid on screen: cell places, scroll bars and scrolling, and what a
// paint puts into the viewport (backgrounds, grid lines, hidden columns,
// selection, focus frame, fixed-cell edges, sort arrow), checked on pixels
// that are not text.
#include "GridViewSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

using namespace gridtest;

namespace {

class GridView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PinLook(); }
};

// Column widths here are 50 for the fixed column 0 and 60 for the rest, with rows of 20, so column
// 4 starts at 50 + 60 + 60 + 0 = 170, because the hidden column 3 adds nothing.
TEST_F(GridView, CellPlacesFollowHiddenColumnsAndScrolling)
{
    TestGrid grid(40, 6, 1, 1);
    Show(grid, {300, 200});
    grid.SetColumnWidth(0, 50);
    grid.SetColumnWidth(3, 0); // hidden

    QRect rect;
    ASSERT_TRUE(grid.GetCellRect(1, 1, &rect));
    EXPECT_EQ(rect, QRect(QPoint(50, 20), QPoint(109, 39)));
    ASSERT_TRUE(grid.GetCellRect(2, 4, &rect));
    EXPECT_EQ(rect.left(), 170) << "the hidden column 3 takes no pixel";
    EXPECT_EQ(grid.GetCellFromPt(QPoint(170, 25)), CCellID(1, 4)) << "a boundary pixel: the column starting there";
    EXPECT_EQ(grid.GetCellFromPt(QPoint(169, 25)), CCellID(1, 2));
    // With the flag off, a point over the fixed column yields column -1; with it on, the same
    // point yields the fixed column 0.
    EXPECT_EQ(grid.GetCellFromPt(QPoint(10, 25), false), CCellID(1, -1));
    EXPECT_EQ(grid.GetCellFromPt(QPoint(10, 25), true), CCellID(1, 0));
    // The clicked point comes back relative to the cell's top-left corner: (55, 27) minus (50, 20)
    // gives (5, 7).
    EXPECT_EQ(grid.GetPointClicked(1, 1, QPoint(55, 27)), QPoint(5, 7));

    // 45 pixels down: rows 1 and 2 (0..39) start before, row 3 starts at 40
    // before 45, so row 4 (at 60) is the first at or beyond.
    grid.SetScrollPos32(SB_VERT, 45);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().row, 4);
    EXPECT_FALSE(grid.GetCellRect(2, 1, &rect)) << "scrolled away";
    EXPECT_FALSE(grid.IsCellVisible(2, 1));
    ASSERT_TRUE(grid.GetCellRect(4, 1, &rect));
    EXPECT_EQ(rect.top(), 20) << "right under the fixed row";
    ASSERT_TRUE(grid.GetCellRect(0, 1, &rect));
    EXPECT_EQ(rect.top(), 0) << "fixed rows stay";

    QRect covered;
    const CCellRange visible = grid.GetVisibleNonFixedCellRange(&covered);
    EXPECT_EQ(visible.GetMinRow(), 4);
    // The first visible row sits at 20, under the fixed row, and the last pixel row is height - 1.
    // For example, a 180-pixel viewport gives 4 + 159 / 20 = 11, and row 11 covers 160..179.
    EXPECT_EQ(visible.GetMaxRow(), 4 + (grid.viewport()->height() - 20 - 1) / 20);
    // The rectangle handed back covers the whole viewport height, down to the bottom edge.
    EXPECT_EQ(covered.height(), grid.viewport()->height());
}

TEST_F(GridView, ScrollBarsFollowTheViewport)
{
    // Virtual width 1000 with 100 fixed, a 500 x 300 client, rows that fit:
    // only the horizontal bar, range 899 with a page of 400.
    TestGrid grid(6, 10, 1, 1);
    // The last two arguments set rows of 20 and columns of 100. Ten columns make 1000 pixels, of
    // which 100 are fixed, so the scroll range is 1000 - 100 - 1 = 899 and the page is 500 - 100 =
    // 400.
    Show(grid, {500, 300}, 20, 100);
    // The bar state is 1 when only the horizontal bar is needed, 3 when both are and 0 when
    // neither is.
    EXPECT_EQ(grid.m_nBarState, 1);
    EXPECT_EQ(grid.m_nHScrollMax, 899);
    // The QScrollBar maximum is the range minus the page plus one: 899 - 400 + 1 = 500.
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 500);
    EXPECT_EQ(grid.horizontalScrollBar()->pageStep(), 400);
    EXPECT_EQ(grid.m_nVScrollMax, 0);
    EXPECT_TRUE(grid.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible()) << "a bar not needed is hidden, not disabled";

    // A viewport wide enough for all columns drops the horizontal bar, and
    // narrowing it brings the bar back.
    grid.resize(1000, 300);
    // Lets the resize reach the grid so it recomputes its bars before the state is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.m_nBarState, 0);
    EXPECT_EQ(grid.m_nHScrollMax, 0);
    grid.resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.m_nBarState, 1);
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 500);

    // More rows than fit: both bars.
    grid.SetRowCount(100);
    // The added rows get an explicit height of 20, so the vertical range below is exact.
    for (int r = 6; r < 100; ++r) grid.SetRowHeight(r, 20);
    EXPECT_EQ(grid.m_nBarState, 3);
    // 100 rows less the fixed one leave 99 scrolling rows of 20, which is 1980 pixels, so the last
    // scroll position is 1979.
    EXPECT_EQ(grid.m_nVScrollMax, 99 * 20 - 1);

    // Fixed rows taller than the client area: no bars at all.
    grid.SetFixedRowCount(20);
    // Twenty fixed rows of 20 take 400 pixels, more than the 300-pixel client, so nothing is left
    // to scroll.
    grid.ResetScrollBars();
    EXPECT_EQ(grid.m_nBarState, 0);
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
}

// Counts the paints the viewport gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Only counts the event: handing it on to the base filter lets the viewport still paint.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

TEST_F(GridView, LineScrollingSkipsHiddenColumnsAndStopsAtTheEnd)
{
    TestGrid grid(5, 12, 1, 1);
    // Non-fixed columns are 100, 100, 0 (hidden), 80, then 100 each. Position 200 therefore lies
    // right where the hidden column 3 begins.
    Show(grid, {400, 200}, 20, 100);
    grid.SetColumnWidth(0, 50);
    grid.SetColumnWidth(3, 0);
    grid.SetColumnWidth(4, 80);

    grid.SetScrollPos32(SB_HORZ, 200);
    ASSERT_EQ(grid.GetTopleftNonFixedCell().col, 3);
    // One line to the right steps over the zero-width column 3 and by the 80 pixels of column 4,
    // which puts column 5 at the top-left.
    grid.OnHScroll(SB_LINERIGHT);
    EXPECT_EQ(grid.GetScrollPos32(SB_HORZ), 280) << "the width of column 4, column 3 being hidden";
    EXPECT_EQ(grid.GetTopleftNonFixedCell().col, 5);
    grid.OnHScroll(SB_LINELEFT);
    EXPECT_EQ(grid.GetScrollPos32(SB_HORZ), 200);

    PaintCounter counter;
    // The filter is installed only now, so the paints from showing the grid are not counted.
    grid.viewport()->installEventFilter(&counter);
    grid.OnHScroll(SB_RIGHT);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    const int end = grid.GetScrollPos32(SB_HORZ);
    // Only paints caused by the next scroll, already at the end, are counted from here.
    counter.paints = 0;
    grid.OnHScroll(SB_LINERIGHT);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.GetScrollPos32(SB_HORZ), end);
    EXPECT_EQ(counter.paints, 0) << "nothing moved, nothing repainted";
    grid.viewport()->removeEventFilter(&counter);
}

TEST_F(GridView, TheBarsOwnButtonsStepByRows)
{
    TestGrid grid(100, 3, 1, 1);
    Show(grid, {300, 200}, 20, 60);
    // Row 1 becomes 35 high while the other rows stay 20, so each step shows which row's height
    // was used.
    grid.SetRowHeight(1, 35);
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 35) << "the height of the top row, not the bar's own step";
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The second step uses the 20 pixels of row 2, the new top row: 35 + 20 = 55.
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 55);
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
}

// Sends a vertical wheel event of the given angle delta straight to the viewport at (20, 40).
// Following QWheelEvent, 120 is one notch and a positive delta turns the wheel away from the user.
void Wheel(CGridCtrl& grid, int delta)
{
    const QPoint pos(20, 40);
    QWheelEvent event(pos, grid.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid.viewport(), &event);
}

TEST_F(GridView, WheelScrollsLinesOrPages)
{
    TestGrid grid(200, 3, 1, 1);
    Show(grid, {300, 200}, 20, 60);
    grid.m_nRowsPerWheelNotch = 3;
    // One notch down at three rows per notch moves the top-left row from 1 to 4.
    Wheel(grid, -120);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().row, 4) << "three rows down";
    Wheel(grid, 120);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().row, 1);
    grid.m_nRowsPerWheelNotch = 1;
    // At one row per notch, 40 is a third of a notch.
    Wheel(grid, 40);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().row, 1) << "less than a line scrolls nothing";
    Wheel(grid, 40);
    Wheel(grid, 40);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().row, 0 + 1) << "three small steps up at the top: nothing to scroll";
    Wheel(grid, -40);
    Wheel(grid, -40);
    Wheel(grid, -40);
    EXPECT_EQ(grid.GetTopleftNonFixedCell().row, 2) << "three small steps make one line";
    // Back at the top before page scrolling is tried.
    grid.SetScrollPos32(SB_VERT, 0);

    grid.m_nRowsPerWheelNotch = gridlogic::kWheelPageScroll;
    Wheel(grid, -240);
    // A page is the viewport height less the fixed row of 20.
    const int page = grid.viewport()->height() - 20;
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 2 * page) << "two pages";
}

TEST_F(GridView, EnsureVisibleScrollsUntilTheCellFits)
{
    TestGrid grid(100, 20, 1, 1);
    Show(grid, {300, 200}, 20, 60);
    // A cell already in view: no scrolling.
    grid.EnsureVisible(2, 2);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
    EXPECT_EQ(grid.GetScrollPos32(SB_HORZ), 0);

    // The row cut off at the bottom edge is scrolled until it fits.
    const int client = grid.viewport()->height();
    // For example, a client of 190 gives 1 + 170 / 20 = 9; row 9 spans 180..199 and so crosses the
    // bottom edge at 189.
    const int cut = 1 + (client - 20) / 20; // first row whose bottom is past the edge
    QRect rect;
    ASSERT_TRUE(grid.GetCellRect(cut, 1, &rect));
    ASSERT_GT(rect.bottom(), client - 1);
    grid.EnsureVisible(cut, 1);
    ASSERT_TRUE(grid.GetCellRect(cut, 1, &rect));
    EXPECT_LE(rect.bottom(), client - 1);

    // The far corner cell forces scrolling on both axes at once.
    grid.EnsureVisible(99, 19);
    ASSERT_TRUE(grid.GetCellRect(99, 19, &rect));
    EXPECT_TRUE(grid.viewport()->rect().contains(rect));
}

TEST_F(GridView, EnsureVisibleEndsOnAViewportWithoutRoom)
{
    TestGrid grid(100, 20, 1, 1);
    Show(grid, {300, 200}, 20, 60);
    // A zero-sized grid leaves no room for any cell, so the test passes simply by EnsureVisible
    // returning.
    grid.resize(0, 0);
    QCoreApplication::processEvents();
    grid.EnsureVisible(99, 19); // returns: it used to loop for ever here
    SUCCEED();
}

// ---- painting -------------------------------------------------------------

TEST_F(GridView, AnEmptyGridIsAllBackground)
{
    TestGrid grid;
    Show(grid, {120, 80});
    const QImage image = Grab(grid);
    // Samples every seventh pixel in both directions; each one must be the plain background
    // colour.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) ASSERT_EQ(Pixel(image, x, y), kDark) << x << "," << y;
}

// Each test gets a fresh 4 x 4 grid with one fixed row and one fixed column. Column 1 covers x
// 40..89, the hidden column 2 takes no pixel, column 3 covers 90..149, and row r covers 20r..20r +
// 19. Focus tracking starts off so that the headings keep their raised look.
class GridPaint : public GridView {
protected:
    void SetUp() override
    {
        // Columns 40 (fixed), 50, hidden, 60; rows of 20; no texts.
        grid = std::make_unique<TestGrid>(4, 4, 1, 1);
        grid->m_bTrackFocusCell = false;
        Show(*grid, {300, 200}, 20, 60);
        grid->SetColumnWidth(0, 40);
        grid->SetColumnWidth(1, 50);
        grid->SetColumnWidth(2, 0);
        // Repaints after the width changes so the first grab shows them.
        grid->Refresh();
    }
    std::unique_ptr<TestGrid> grid;
};

TEST_F(GridPaint, BackgroundsAndGridLinesAtTheComputedPixels)
{
    const QImage image = Grab(*grid);
    EXPECT_EQ(Pixel(image, 60, 30), kBase) << "cell (1, 1)";
    EXPECT_EQ(Pixel(image, 60, 10), kButton) << "fixed row";
    EXPECT_EQ(Pixel(image, 20, 30), kButton) << "fixed column";
    // The last pixel of each cell holds the grid line: 89 for column 1, 149 for column 3 and 39
    // for row 1.
    EXPECT_EQ(Pixel(image, 89, 30), kGridLine) << "vertical line ending column 1";
    EXPECT_EQ(Pixel(image, 149, 30), kGridLine) << "vertical line ending column 3";
    EXPECT_EQ(Pixel(image, 60, 39), kGridLine) << "horizontal line ending row 1";
    EXPECT_EQ(Pixel(image, 90, 30), kBase) << "column 3 starts where the hidden one would";
    EXPECT_EQ(Pixel(image, 200, 30), kDark) << "right of the last column";
    EXPECT_EQ(Pixel(image, 60, 120), kDark) << "below the last row";
    // A fixed cell's raised edge: light on top, dark at the bottom.
    EXPECT_EQ(Pixel(image, 60, 0), kLight);
    EXPECT_EQ(Pixel(image, 60, 19), kShadow);

    grid->m_nGridLines = GVL_HORZ;
    // Only the grab taken after Refresh is checked.
    QImage horizontal = Grab(*grid);
    grid->Refresh();
    horizontal = Grab(*grid);
    EXPECT_EQ(Pixel(horizontal, 89, 30), kBase) << "no vertical lines";
    EXPECT_EQ(Pixel(horizontal, 60, 39), kGridLine);

    grid->m_nGridLines = GVL_NONE;
    grid->Refresh();
    const QImage none = Grab(*grid);
    EXPECT_EQ(Pixel(none, 89, 30), kBase);
    EXPECT_EQ(Pixel(none, 60, 39), kBase);
}

TEST_F(GridPaint, SelectionFocusAndOwnBackground)
{
    // Cell (2, 1) covers x 40..89 and y 40..59. The focus cell (3, 3) covers x 90..149 and y
    // 60..79.
    grid->SetSelectedRange(2, 1, 2, 1);
    grid->SetFocusCell(3, 3);
    grid->GetCell(1, 3)->SetBackClr(GridRGB(0, 160, 0));
    grid->Refresh();
    const QImage image = Grab(*grid);

    EXPECT_EQ(Pixel(image, 60, 50), kHighlight) << "a selected cell is highlighted though not erased";
    EXPECT_EQ(Pixel(image, 120, 30), QColor(0, 160, 0)) << "an own background is always filled";
    // The focus frame of (3, 3): one pixel inside the cell, clear of the lines.
    EXPECT_EQ(Pixel(image, 90, 70), kText);
    EXPECT_EQ(Pixel(image, 148, 70), kText);
    EXPECT_EQ(Pixel(image, 120, 60), kText);
    EXPECT_EQ(Pixel(image, 120, 78), kText);
    EXPECT_EQ(Pixel(image, 120, 70), kBase);
    EXPECT_EQ(Pixel(image, 149, 70), kGridLine);

    // Without grid lines the frame takes the line pixels.
    grid->m_nGridLines = GVL_NONE;
    grid->Refresh();
    const QImage noLines = Grab(*grid);
    // With no lines, the frame moves out to x 149 and y 79, the last pixels of the cell.
    EXPECT_EQ(Pixel(noLines, 149, 70), kText);
    EXPECT_EQ(Pixel(noLines, 120, 79), kText);
}

TEST_F(GridPaint, FocusTrackingSinksTheFocusRowsHeadings)
{
    grid->m_bTrackFocusCell = true;
    grid->SetFocusCell(3, 3);
    grid->Refresh();
    const QImage image = Grab(*grid);
    // Focus column 3's heading is drawn sunk, with shadow on its top row, while column 1's heading
    // keeps the light top edge.
    EXPECT_EQ(Pixel(image, 120, 0), kShadow) << "heading of the focus column: dark on top";
    EXPECT_EQ(Pixel(image, 60, 0), kLight) << "other headings stay raised";
}

// Counts the pixels of the given colour in the area; QRect right and bottom are inclusive, so the
// edges are counted too.
int CountColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += Pixel(image, x, y) == colour;
    return n;
}

TEST_F(GridPaint, SortArrowOnlyInTheSortedHeading)
{
    // Column 3's heading inset by 2 on each side, which keeps the raised edge and the grid line
    // out of the count.
    const QRect heading(QPoint(92, 2), QPoint(147, 17));
    EXPECT_EQ(CountColour(Grab(*grid), heading, kDark), 0);
    grid->m_nSortColumn = 3;
    grid->Refresh();
    const QImage image = Grab(*grid);
    EXPECT_GT(CountColour(image, heading, kDark), 5) << "the arrow's outline";
    EXPECT_EQ(CountColour(image, QRect(QPoint(42, 2), QPoint(87, 17)), kDark), 0) << "other headings";

    // In a very low heading the arrow keeps a visible size.
    grid->SetRowHeight(0, 9);
    grid->Refresh();
    EXPECT_GT(CountColour(Grab(*grid), QRect(QPoint(92, 1), QPoint(147, 7)), kDark), 3);
}

TEST_F(GridPaint, DrawRestoresThePainterAndRefusesAnEmptyRectangle)
{
    QImage image(50, 30, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.setPen(Qt::red);
    CGridCellBase* cell = grid->GetCell(1, 1);
    // A rectangle one pixel wide is refused: Draw returns false and the magenta under it stays
    // untouched.
    EXPECT_FALSE(cell->Draw(&painter, 1, 1, QRect(QPoint(5, 5), QPoint(5, 20)), true));
    EXPECT_EQ(QColor(image.pixel(5, 10)), QColor(Qt::magenta));
    EXPECT_TRUE(cell->Draw(&painter, 1, 1, QRect(QPoint(0, 0), QPoint(39, 19)), true));
    // After a successful Draw, the pen set before the call is back in the painter.
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
}

TEST_F(GridPaint, TextExtentCountsMargins)
{
    CGridCellBase* cell = grid->GetCell(1, 1);
    const QFontMetrics fm(cell->GetFontObject());
    const int m = int(cell->GetMargin());
    // Width counts four margins and height two. For example, a margin of 2 and an advance of 20
    // give a width of 28.
    EXPECT_EQ(cell->GetTextExtent(QStringLiteral("abc")),
              QSize(fm.horizontalAdvance(QStringLiteral("abc")) + 4 * m, fm.height() + 2 * m));
    cell->SetFormat(DT_WORDBREAK);
    const QString text = QStringLiteral("ab\nlonger line");
    const QSize wrapped = cell->GetTextExtent(text);
    // With word breaking, the widest line sets the width and each line adds one line spacing to
    // the height.
    EXPECT_EQ(wrapped.width(), fm.horizontalAdvance(QStringLiteral("longer line")) + 4 * m);
    EXPECT_EQ(wrapped.height(), 2 * fm.lineSpacing() + 2 * m);
}

} // namespace
