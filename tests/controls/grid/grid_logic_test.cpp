// Pure arithmetic of the grid's placement, scrolling, clipboard text and
// print pages, as tables.
#include "GridClipboardLogic.h"
#include "GridGeometryLogic.h"
#include "GridPrintLogic.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

using namespace gridlogic;

namespace {

// ---- placement along one axis ---------------------------------------------

// One fixed column of 50, then 60, a hidden one, 70 and 80.
const Sizes kCols{50, 60, 0, 70, 80};

// Positions count from the end of the fixed columns. Column 1 spans 0 to 60, the hidden column 2
// starts and ends at 60, column 3 spans 60 to 130 and column 4 spans 130 to 210. The answer is the
// first column starting at or after the position, or the last column when none does.
TEST(GridAxis, TopLeftIndexIsFirstEntryStartingAtOrBeyondThePosition)
{
    struct Case { long pos; int expected; };
    const Case cases[] = {
        {0, 1},     // nothing scrolled
        {1, 2},     // column 1 starts before 1; the hidden column 2 starts at 60
        {60, 2},    // the hidden column starts exactly there
        {61, 4},    // the hidden column and column 3 are passed
        {130, 4},
        {100000, 4},// never beyond the last column
    };
    for (const Case& c : cases) EXPECT_EQ(TopLeftIndex(kCols, 1, c.pos), c.expected) << "pos " << c.pos;
    // With only the fixed column the answer is 1, the column count; with no columns at all it is
    // 0.
    EXPECT_EQ(TopLeftIndex(Sizes{50}, 1, 0), 1) << "no non-fixed column: the count";
    EXPECT_EQ(TopLeftIndex(Sizes{}, 0, 10), 0);
}

// Each case gives the top-left column, the index asked for, whether it is shown and its x. With
// top-left 1, column 4 starts at 50 + 60 + 0 + 70 = 180. With top-left 3, columns 1 and 2 are
// scrolled away, so column 3 starts right after the fixed 50.
TEST(GridAxis, OriginsSkipHiddenEntriesAndScrolledOnes)
{
    struct Case { int topLeft, index; bool ok; long pos; };
    const Case cases[] = {
        {1, 0, true, 0},   {1, 1, true, 50},  {1, 2, true, 110}, {1, 3, true, 110}, {1, 4, true, 180},
        {3, 0, true, 0},   {3, 1, false, 0},  {3, 2, false, 0},  {3, 3, true, 50},  {3, 4, true, 120},
        {1, -1, false, 0}, {1, 5, false, 0},
    };
    for (const Case& c : cases) {
        // Seeded with -7 so that a call returning true without writing the position fails the
        // check.
        long pos = -7;
        EXPECT_EQ(Origin(kCols, 1, c.topLeft, c.index, &pos), c.ok) << c.topLeft << "/" << c.index;
        if (c.ok) { EXPECT_EQ(pos, c.pos) << c.topLeft << "/" << c.index; }
    }
}

// With top-left 1, column 1 covers 50 to 109, column 3 covers 110 to 179 and column 4 covers 180
// to 259. The hidden column 2 covers no pixel, so 110 goes to column 3, and 260 is past the end.
TEST(GridAxis, ABoundaryPixelBelongsToTheEntryStartingThere)
{
    struct Case { int topLeft; long coord; bool allowFixed; int expected; };
    const Case cases[] = {
        {1, -1, true, -1},
        {1, 0, true, 0},
        {1, 49, true, 0},
        {1, 49, false, -1},  // inside the fixed columns without the fixed check
        {1, 50, false, 1},
        {1, 109, true, 1},
        {1, 110, true, 3},   // the hidden column 2 takes no pixel
        {1, 179, true, 3},
        {1, 180, true, 4},
        {1, 259, true, 4},
        {1, 260, true, -1},  // past the last column
        {3, 50, true, 3},
        {3, 120, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexFromCoord(kCols, 1, c.topLeft, c.coord, c.allowFixed), c.expected)
            << c.topLeft << "/" << c.coord;
}

// Columns are laid out from 50, the fixed width. From column 1 they end at 110, 110, 180 and 260,
// so a client end of 180 shows column 3 exactly, and 181 shows one pixel of column 4 with the end
// clipped to 181.
TEST(GridAxis, VisibleEndIsClippedToTheClientArea)
{
    struct Case { int first; long clientEnd; int last; long end; };
    const Case cases[] = {
        {1, 500, 4, 260},  // everything fits: ends where the columns end
        {1, 180, 3, 180},  // column 3 ends exactly at the edge
        {1, 181, 4, 181},  // column 4 is cut off
        {3, 100, 3, 100},
        {5, 500, 4, 50},   // nothing from `first` on
    };
    for (const Case& c : cases) {
        const VisibleEnd v = LastVisible(kCols, c.first, 50, c.clientEnd);
        EXPECT_EQ(v.last, c.last) << c.first << "/" << c.clientEnd;
        EXPECT_EQ(v.end, c.end) << c.first << "/" << c.clientEnd;
    }
    // StartsInside asks whether a column's origin lies before the client end. Column 3 starts at
    // 110, inside 111. Column 4 starts at 180, on the edge of 180. Column 1 with top-left 3 has no
    // origin at all.
    EXPECT_TRUE(StartsInside(kCols, 1, 1, 3, 111));
    EXPECT_FALSE(StartsInside(kCols, 1, 1, 4, 180)) << "starts on the edge";
    EXPECT_FALSE(StartsInside(kCols, 1, 3, 1, 1000)) << "scrolled away";
}

// LineForwardStep is the width of the first shown column from the top-left one on. LineBackStep is
// the width of the nearest shown column before the top-left one, and never that of a fixed column.
TEST(GridAxis, LineStepsSkipHiddenEntries)
{
    const Sizes cols{50, 60, 70, 0, 80, 90};
    EXPECT_EQ(LineForwardStep(cols, 3), 80) << "hidden top-left column 3: the width of column 4";
    EXPECT_EQ(LineForwardStep(cols, 1), 60);
    EXPECT_EQ(LineForwardStep(Sizes{50, 60, 0, 0}, 2), 0) << "only hidden columns left: no progress";
    EXPECT_EQ(LineBackStep(cols, 1, 5), 80);
    EXPECT_EQ(LineBackStep(cols, 1, 4), 70) << "the hidden column before is skipped";
    EXPECT_EQ(LineBackStep(cols, 1, 1), 0) << "nothing before the first non-fixed column";
}

// ---- scroll bars -------------------------------------------------------------

TEST(GridScrollBars, RangesFollowTheViewport)
{
    struct Case {
        const char* name;
        ScrollBarInput in;
        bool fixedFill, showH, showV;
        long hMax, hPage, vMax, vPage, hLast, vLast;
    };
    // In the first case, hMax 899 is the 1000 of columns less the fixed 100 and less one, hPage
    // 400 is the client's 500 less the fixed 100, and the last position is 899 - 400 + 1 = 500. In
    // the third case the vertical bar takes 14 from the width, which leaves 486, less than 495; so
    // a horizontal bar appears with page 486 and last position 494 - 486 + 1 = 9.
    const Case cases[] = {
        {"width 1000, fixed 100, client 500 x 300, no vertical scrolling",
         {500, 300, 100, 20, 1000, 200, 14, 14}, false, true, false, 899, 400, 0, 0, 500, 0},
        {"everything fits", {500, 300, 100, 20, 400, 300, 14, 14}, false, false, false, 0, 0, 0, 0, 0, 0},
        {"vertical bar forces the horizontal one", {500, 300, 0, 0, 495, 1000, 14, 14},
         false, true, true, 494, 486, 999, 286, 9, 714},
        {"horizontal bar forces the vertical one", {500, 300, 0, 0, 1000, 295, 14, 14},
         false, true, true, 999, 500, 294, 286, 500, 9},
        {"fixed rows taller than the client area", {500, 300, 100, 300, 1000, 5000, 14, 14},
         true, false, false, 0, 0, 0, 0, 0, 0},
        {"fixed columns as wide as the client area", {500, 300, 500, 20, 1000, 5000, 14, 14},
         true, false, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ScrollBarLayout l = ComputeScrollBars(c.in);
        EXPECT_EQ(l.fixedFill, c.fixedFill) << c.name;
        EXPECT_EQ(l.showHorz, c.showH) << c.name;
        EXPECT_EQ(l.showVert, c.showV) << c.name;
        EXPECT_EQ(l.hMax, c.hMax) << c.name;
        EXPECT_EQ(l.hPage, c.hPage) << c.name;
        EXPECT_EQ(l.vMax, c.vMax) << c.name;
        EXPECT_EQ(l.vPage, c.vPage) << c.name;
        // The last reachable position is max - page + 1, and 0 when both are 0.
        EXPECT_EQ(LastScrollPosition(l.hMax, l.hPage), c.hLast) << c.name;
        EXPECT_EQ(LastScrollPosition(l.vMax, l.vPage), c.vLast) << c.name;
    }
}

TEST(GridScrollBars, RequestsMoveTheScrollPosition)
{
    // One axis at position 100 of 899 with top-left 3; each case changes only the position and the
    // top-left.
    ScrollAxis base;
    base.pos = 100;
    base.max = 899;
    base.topLeft = 3;
    base.nFixed = 1;
    base.lineForward = 80;
    base.lineBack = 70;
    base.page = 400;
    base.trackPos = 333;
    struct Case { const char* name; unsigned code; long pos; int topLeft; bool move; long newPos; Repaint repaint; };
    // Line down moves by lineForward (100 + 80 = 180), and line up moves by lineBack (100 - 70 =
    // 30) but not below 0. A page is 400, clamped to 0 and 899. The thumb codes jump to the track
    // position 333. Line up at top-left 1 stays put even though the position is 100.
    const Case cases[] = {
        {"line down", SB_LINEDOWN, 100, 3, true, 180, Repaint::ScrolledIfMoved},
        {"line down at the maximum", SB_LINEDOWN, 899, 3, false, 0, Repaint::None},
        {"line up", SB_LINEUP, 100, 3, true, 30, Repaint::Scrolled},
        {"line up not below 0", SB_LINEUP, 50, 3, true, 0, Repaint::Scrolled},
        {"line up at the first non-fixed column", SB_LINEUP, 100, 1, false, 0, Repaint::None},
        {"line up at 0", SB_LINEUP, 0, 3, false, 0, Repaint::None},
        {"page down", SB_PAGEDOWN, 100, 3, true, 500, Repaint::Scrolled},
        {"page down clamped", SB_PAGEDOWN, 800, 3, true, 899, Repaint::Scrolled},
        {"page up clamped", SB_PAGEUP, 100, 3, true, 0, Repaint::Scrolled},
        {"page up at 0", SB_PAGEUP, 0, 3, false, 0, Repaint::None},
        {"thumb track", SB_THUMBTRACK, 100, 3, true, 333, Repaint::ScrolledIfTopLeftMoved},
        {"thumb position", SB_THUMBPOSITION, 100, 3, true, 333, Repaint::ScrolledIfTopLeftMoved},
        {"top", SB_TOP, 100, 3, true, 0, Repaint::All},
        {"top at 0", SB_TOP, 0, 3, false, 0, Repaint::None},
        {"bottom", SB_BOTTOM, 100, 3, true, 899, Repaint::All},
        {"end scroll", SB_ENDSCROLL, 100, 3, false, 0, Repaint::None},
    };
    for (const Case& c : cases) {
        ScrollAxis a = base;
        a.pos = c.pos;
        a.topLeft = c.topLeft;
        const ScrollStep s = ComputeScroll(c.code, a);
        EXPECT_EQ(s.move, c.move) << c.name;
        // newPos is checked only when the step moves.
        if (c.move) { EXPECT_EQ(s.newPos, c.newPos) << c.name; }
        EXPECT_EQ(s.repaint, c.repaint) << c.name;
    }
}

TEST(GridScrollBars, WheelArithmeticIsSignedAndCarriesSmallSteps)
{
    int carry = 0;
    // A delta of 120 is one notch: 120 with three lines a notch gives 3 steps and -120 gives -3.
    // carry holds the rest of a delta too small for a step.
    EXPECT_EQ(WheelSteps(120, 3, carry), 3);
    EXPECT_EQ(WheelSteps(-120, 3, carry), -3) << "a turn down is negative, not a huge unsigned count";
    // With kWheelPageScroll, -240 gives -2, one step for each of the two notches.
    EXPECT_EQ(WheelSteps(-240, kWheelPageScroll, carry), -2);
    EXPECT_EQ(carry, 0);
    // Touchpads send small steps; three of 40 make one line.
    EXPECT_EQ(WheelSteps(40, 1, carry), 0);
    EXPECT_EQ(WheelSteps(40, 1, carry), 0);
    EXPECT_EQ(WheelSteps(40, 1, carry), 1);
    EXPECT_EQ(carry, 0);
    // A turn the other way drops the rest of the last one.
    EXPECT_EQ(WheelSteps(100, 1, carry), 0);
    EXPECT_EQ(WheelSteps(-100, 1, carry), 0);
    // The -100 drops the earlier 100 instead of cancelling it, so carry ends at -100 rather than
    // 0.
    EXPECT_EQ(carry, -100);
}

// ---- clipboard text ------------------------------------------------------------

QString Join(const QStringList& cells, int cols, const CCellRange& range, const std::vector<bool>& selected,
             const std::vector<int>& hiddenRows = {}, const std::vector<int>& hiddenCols = {})
{
    auto contains = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    // JoinCellTexts gets the range, one test for shown rows, one for shown columns and a callback
    // that appends a cell's text.
    return JoinCellTexts(
        range, [&](int r) { return !contains(hiddenRows, r); }, [&](int c) { return !contains(hiddenCols, c); },
        [&](int r, int c, QString& out) {
            // cells is stored row by row, so (r, c) is at index r * cols + c.
            const int i = r * cols + c;
            // An unselected cell appends nothing and so leaves an empty field.
            if (selected[size_t(i)]) out += cells[i];
        });
}

TEST(GridClipboardText, CopyIsRectangularTabAndLineFeedSeparated)
{
    const QStringList two{"1", "2", "3", "4"};
    EXPECT_EQ(Join(two, 2, {0, 0, 1, 1}, {true, true, true, true}), QStringLiteral("1\t2\n3\t4"));
    EXPECT_EQ(Join(QStringList{"a", "x", "y", "b"}, 2, {0, 0, 1, 1}, {true, false, false, true}),
              QStringLiteral("a\t\n\tb"));
    const QStringList three{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    const std::vector<bool> all(9, true);
    EXPECT_EQ(Join(three, 3, {0, 0, 2, 2}, all, {}, {1}), QStringLiteral("a\tc\nd\tf\ng\ti"))
        << "a hidden column leaves no empty field";
    // With row 2 and column 2 hidden, the output is two lines of two fields.
    EXPECT_EQ(Join(three, 3, {0, 0, 2, 2}, all, {2}, {2}), QStringLiteral("a\tb\nd\te"))
        << "hidden last row and column leave no separator behind";
    EXPECT_EQ(Join(QStringList{"1,5", "x\ty"}, 2, {0, 0, 0, 1}, {true, true}), QStringLiteral("1,5\tx\ty"))
        << "texts are written as they are";
}

// Copies each field view into an owning QString, so the lines compare directly with the expected
// QStringLists.
std::vector<QStringList> Split(const QString& text, bool own)
{
    std::vector<QStringList> out;
    for (const PasteLine& line : SplitPasteText(text, own)) {
        QStringList fields;
        for (QStringView f : line) fields << f.toString();
        out.push_back(fields);
    }
    return out;
}

TEST(GridClipboardText, PasteSplitsLinesAndFields)
{
    using L = std::vector<QStringList>;
    struct Case { const char* name; QString text; bool own; L expected; };
    // Foreign text is trimmed, so " 1 , 2 \t 3 " gives three fields, and trailing separators add
    // no field. Empty text is one empty line, not none. The own format keeps commas and spaces and
    // drops only a CR before the line feed.
    const Case cases[] = {
        {"comma separates foreign fields", "a,b", false, L{{"a", "b"}}},
        {"tab and CR LF", "a\tb\r\nc", false, L{{"a", "b"}, {"c"}}},
        {"fields are trimmed", " 1 , 2 \t 3 ", false, L{{"1", "2", "3"}}},
        {"empty field between separators", "a,,b", false, L{{"a", "", "b"}}},
        {"separator at the end adds no field", "a,\nb\t", false, L{{"a"}, {"b"}}},
        {"empty line keeps its place", "a\n\nb", false, L{{"a"}, {}, {"b"}}},
        {"empty text is one empty line", "", false, L{{}}},
        {"own format splits at tabs only", "1,5\t x ", true, L{{"1,5", " x "}}},
        {"own format drops only the CR at the line end", " a \r\nb", true, L{{" a "}, {"b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.own), c.expected) << c.name;
}

// ---- print pages -----------------------------------------------------------------

TEST(GridPrintPages, BandsKeepRowsOnOnePageAndNeverLoseOne)
{
    struct Case { const char* name; Sizes sizes; int first; long body; std::vector<int> starts; };
    // BandStarts gives the first row of each page band; row 0, of size 20, is the fixed row
    // outside the body. Rows fill a body until the next row would pass it, so in the first case 10
    // + 10 + 10 fills 30 and the second band starts at row 4. In the hidden-rows case, rows 2 and
    // 3 take no height and stay with the first page.
    const Case cases[] = {
        {"three rows a page", {20, 10, 10, 10, 10, 10}, 1, 30, {1, 4}},
        {"a row ending exactly at the body stays", {20, 10, 10, 10}, 1, 20, {1, 3}},
        {"a row one past the body moves on", {20, 10, 11}, 1, 20, {1, 2}},
        {"a row taller than the body gets its own page", {20, 5, 50, 5}, 1, 20, {1, 2, 3}},
        {"tall first row", {20, 50, 5, 5}, 1, 20, {1, 2}},
        {"hidden rows never start a page", {20, 20, 0, 0, 5}, 1, 20, {1, 4}},
        {"no body rows: one page", {20}, 1, 20, {1}},
        {"no room: one page", {20, 10, 10}, 1, 0, {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(BandStarts(c.sizes, c.first, c.body), c.starts) << c.name;

    // Bands start at rows 1, 4 and 7 over 9 rows. Band 0 is rows 1 to 3, band 2 runs to the row
    // count 9, and band 3 does not exist and comes back with first 9.
    const std::vector<int> starts{1, 4, 7};
    EXPECT_EQ(SpanOfBand(starts, 0, 9).first, 1);
    EXPECT_EQ(SpanOfBand(starts, 0, 9).end, 4);
    EXPECT_EQ(SpanOfBand(starts, 2, 9).end, 9);
    EXPECT_EQ(SpanOfBand(starts, 3, 9).first, 9) << "no such band: empty";
}

TEST(GridPrintPages, PagesRunAcrossFirstThenDown)
{
    struct Case { int page, across, band, place; };
    // Pages are numbered from 1: the band is (page - 1) / across and the place is (page - 1) %
    // across. So page 4 of three across is band 1, place 0, and page 5 of one across is band 4.
    const Case cases[] = {{1, 3, 0, 0}, {2, 3, 0, 1}, {3, 3, 0, 2}, {4, 3, 1, 0}, {6, 3, 1, 2}, {5, 1, 4, 0}};
    for (const Case& c : cases) {
        const PagePlace p = PlaceOfPage(c.page, c.across);
        EXPECT_EQ(p.band, c.band) << c.page << "/" << c.across;
        EXPECT_EQ(p.across, c.place) << c.page << "/" << c.across;
    }
}

TEST(GridPrintPages, MetricsOfThePage)
{
    PrintMetricsInput fit;
    fit.paperWidth = 767;
    fit.paperHeight = 1097;
    fit.charWidth = 6;
    fit.lineHeight = 12;
    fit.totalWidth = 1000;
    fit.fixedWidth = 50;
    fit.fixedHeight = 20;
    const PrintMetrics m = ComputePrintMetrics(fit);
    // The logical width 1048 is the 1000 of columns plus these 48. The logical height keeps the
    // paper's aspect: 1048 * 1097 / 767 is about 1498.9, rounded to 1499.
    EXPECT_EQ(m.marginsWidth, 48);
    EXPECT_EQ(m.logicalWidth, 1048) << "all columns and the margins";
    EXPECT_EQ(m.logicalHeight, 1499) << "the paper's aspect, rounded";
    // The body height is the logical height less six line heights and the 20 of fixed rows. The
    // body width is the logical width less the 50 of fixed columns and the 48 of margins, which is
    // 950.
    EXPECT_EQ(m.bodyHeight, 1499 - 6 * 12 - 20);
    EXPECT_EQ(m.bodyWidth, 1048 - 50 - 48);

    PrintMetricsInput fixed = fit;
    // With fixedScale the page no longer follows the width of the columns. 574 by 821 keeps the
    // paper's aspect: 574 * 13699 / 9583 is about 820.5, rounded up.
    fixed.fixedScale = true;
    fixed.paperWidth = 9583;
    fixed.paperHeight = 13699;
    fixed.printerDpiX = fixed.printerDpiY = 1200;
    const PrintMetrics f = ComputePrintMetrics(fixed);
    EXPECT_EQ(f.logicalWidth, 574) << "screen pixels at three quarters, integer steps";
    EXPECT_EQ(f.logicalHeight, 821);
}

} // namespace
