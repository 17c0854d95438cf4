// Grid control model: cells and their defaults, the shape of the table, and
// the invariants that every structural call keeps.
#include "GridLogic.h"
#include "GridTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>

#include <new>
#include <random>

namespace {

// ---- cells ------------------------------------------------------------------

TEST(GridCell, WithoutGridResolvesToNothing)
{
    // Without a grid the cell has no default cell to resolve through, so each inherited attribute
    // answers empty or zero, and a null text reads back as an empty string.
    CGridCell cell;
    cell.SetText(nullptr);
    EXPECT_EQ(cell.GetText(), QString(""));
    EXPECT_EQ(cell.GetFormat(), 0u);
    EXPECT_EQ(cell.GetMargin(), 0u);
    EXPECT_EQ(cell.GetFont(), nullptr);
    EXPECT_TRUE(cell.IsDefaultFont());
    EXPECT_EQ(cell.GetDefaultCell(), nullptr);
    EXPECT_EQ(cell.GetEditWnd(), nullptr);
}

TEST(GridCell, AttributesResolveThroughTheDefaultCellOfTheirFixedState)
{
    // One fixed row and one fixed column: (0, 0) is fixed both ways, (0, 1) is a fixed row, (1, 0)
    // is a fixed column and (1, 1) is neither.
    GridProbe grid(3, 3, 1, 1);
    struct Case { int row, col; bool fixedRow, fixedCol; };
    const Case cases[] = {{0, 0, true, true}, {0, 1, true, false}, {1, 0, false, true}, {1, 1, false, false}};
    // Give each default cell something of its own so a wrong choice shows.
    unsigned marker = 1;
    for (const Case& c : cases) {
        // DefCell hands out a const reference; the cast drops const only to set marker values.
        auto* def = const_cast<CGridDefaultCell*>(&grid.DefCell(c.fixedRow, c.fixedCol));
        // Markers 1 to 4 give formats 0x100 to 0x400 and margins 1 to 4, one pair for each default
        // cell.
        def->SetFormat(0x100 * marker);
        def->SetMargin(marker);
        ++marker;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        CGridCellBase* cell = grid.GetCell(c.row, c.col);
        const CGridDefaultCell& def = grid.DefCell(c.fixedRow, c.fixedCol);
        // Each cell answers with the default cell that matches its fixed-row and fixed-column
        // state.
        EXPECT_EQ(cell->GetDefaultCell(), &def);
        // unsigned(-1) makes format and margin come from the default cell, as the two checks after
        // it show.
        cell->SetFormat(unsigned(-1));
        cell->SetMargin(unsigned(-1));
        EXPECT_EQ(cell->GetFormat(), def.GetFormat());
        EXPECT_EQ(cell->GetMargin(), def.GetMargin());
        EXPECT_EQ(cell->GetFont(), def.GetFont());
        EXPECT_EQ(cell->GetTextClr(), CLR_DEFAULT); // resolved only when drawn
    }
    // The ordinary default cell has the window background, the fixed ones
    // the button face.
    EXPECT_EQ(grid.DefCell(false, false).GetBackClr(), grid.m_crWindowColour);
    EXPECT_EQ(grid.DefCell(true, false).GetBackClr(), grid.m_cr3DFace);
    EXPECT_EQ(grid.DefCell(true, true).GetTextClr(), grid.m_crWindowText);
}

TEST(GridCell, CopyHoldsEffectiveFormatAndMarginKeepsDefaultColoursAndFonts)
{
    GridProbe grid(2, 2, 0, 0);
    CGridCellBase* src = grid.GetCell(1, 1);
    src->SetText(QStringLiteral("abc"));
    src->SetFormat(unsigned(-1));
    src->SetData(42);
    src->SetImage(3);
    src->SetBackClr(GridRGB(1, 2, 3));

    CGridCell copy;
    // The copy takes the text, data, image and the background colour set on the source; the
    // source's format of -1 arrives as the value it resolves to.
    copy = *src;
    EXPECT_EQ(copy.GetText(), QString("abc"));
    EXPECT_EQ(copy.GetFormat(), grid.DefCell(false, false).GetFormat());
    copy.SetGrid(nullptr); // the format is now the copy's own value
    EXPECT_EQ(copy.GetFormat(), grid.DefCell(false, false).GetFormat());
    // The margin is resolved the same way, whereas the text colour stays CLR_DEFAULT and the font
    // stays the default one.
    EXPECT_EQ(copy.GetMargin(), grid.DefCell(false, false).GetMargin());
    EXPECT_EQ(copy.GetTextClr(), CLR_DEFAULT);
    EXPECT_EQ(copy.GetBackClr(), GridRGB(1, 2, 3));
    EXPECT_TRUE(copy.IsDefaultFont());
    EXPECT_EQ(copy.GetData(), 42);
    EXPECT_EQ(copy.GetImage(), 3);

    QFont own(QStringLiteral("Monospace"));
    own.setPixelSize(17);
    // A font of the source's own, by contrast, travels with the copy.
    src->SetFont(&own);
    CGridCell copy2;
    copy2 = *src;
    ASSERT_FALSE(copy2.IsDefaultFont());
    EXPECT_EQ(copy2.GetFont()->pixelSize(), 17);
}

TEST(GridCell, ResetKeepsTheCallersValueOnly)
{
    CGridCell cell;
    cell.SetData(7);
    cell.SetText(QStringLiteral("x"));
    cell.SetImage(2);
    cell.SetFormat(DT_RIGHT);
    cell.SetState(STATE_SELECTED | STATE_MODIFIED);
    cell.SetTextClr(GridRGB(9, 9, 9));
    const QFont f;
    cell.SetFont(&f);
    // Reset clears text, image (to -1), format (back to -1), state, colour and font, and keeps
    // only the data value 7.
    cell.Reset();
    EXPECT_EQ(cell.GetData(), 7);
    EXPECT_TRUE(cell.GetText().isEmpty());
    EXPECT_EQ(cell.GetImage(), -1);
    EXPECT_EQ(cell.GetFormat(), 0u); // -1 again, and no grid to resolve it
    EXPECT_EQ(cell.GetState(), 0u);
    EXPECT_EQ(cell.GetTextClr(), CLR_DEFAULT);
    EXPECT_TRUE(cell.IsDefaultFont());
}

TEST(GridCell, DefaultCellIsReadOnlyIgnoresStateAndDataAndSizesFromItsFont)
{
    CGridDefaultCell def;
    // SetState and SetData are ignored on a default cell: its state stays STATE_READONLY and its
    // data stays 0.
    def.SetState(STATE_SELECTED);
    def.SetData(5);
    EXPECT_EQ(def.GetState(), unsigned(STATE_READONLY));
    EXPECT_FALSE(def.IsReadOnly()); // the stored bits only
    EXPECT_EQ(def.GetData(), 0);
    // The format a default cell starts with: single line, vertically centred, an ellipsis at the
    // end and no prefix processing.
    EXPECT_EQ(def.GetFormat(), unsigned(DT_NOPREFIX | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER));

    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(20);
    // Setting a font sizes the cell: the width is twelve X with a space on each side, the height
    // is one and a half font heights, and the margin is one space.
    def.SetFont(&f);
    const QFontMetrics fm(f);
    EXPECT_EQ(def.GetWidth(), fm.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX ")));
    EXPECT_EQ(def.GetHeight(), fm.height() * 3 / 2);
    EXPECT_EQ(def.GetMargin(), unsigned(fm.horizontalAdvance(QStringLiteral(" "))));
    const int w = def.GetWidth();
    // A null font leaves the measured width as it was.
    def.SetFont(nullptr);
    EXPECT_EQ(def.GetWidth(), w);
}

TEST(GridCell, ADefaultCellAtTheMarkerDoesNotResolveThroughItself)
{
    GridProbe grid(2, 2, 1, 1);
    auto* def = const_cast<CGridDefaultCell*>(&grid.DefCell(false, false));
    // A default cell set to the -1 marker would resolve through itself; it answers 0 instead.
    def->SetFormat(unsigned(-1));
    def->SetMargin(unsigned(-1));
    EXPECT_EQ(def->GetFormat(), 0u);
    EXPECT_EQ(def->GetMargin(), 0u);
    grid.GetCell(1, 1)->SetFormat(unsigned(-1)); // a cell resolving through it ends there too
    EXPECT_EQ(grid.GetCell(1, 1)->GetFormat(), 0u);
}

TEST(GridCell, CellsStayCompact)
{
    // Half a million cells must stay within 128 heap bytes each beside the
    // text; the object is most of that.
    EXPECT_LE(sizeof(CGridCell), 88u);
}

// ---- shape --------------------------------------------------------------------

TEST(GridShape, NegativeCountsAreRefusedAndChangeNothing)
{
    GridProbe grid(4, 3, 1, 1);
    grid.SetItemText(2, 2, QStringLiteral("keep"));
    // Each negative count is refused with false and changes no count and no text.
    EXPECT_FALSE(grid.SetRowCount(-1));
    EXPECT_FALSE(grid.SetColumnCount(-2));
    EXPECT_FALSE(grid.SetFixedRowCount(-1));
    EXPECT_FALSE(grid.SetFixedColumnCount(-1));
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetColumnCount(), 3);
    EXPECT_EQ(grid.GetFixedRowCount(), 1);
    EXPECT_EQ(grid.GetFixedColumnCount(), 1);
    EXPECT_EQ(grid.GetItemText(2, 2), QString("keep"));
    // BrokenInvariant returns an empty string when its checks find nothing wrong.
    EXPECT_EQ(BrokenInvariant(grid), "");
}

TEST(GridShape, OutOfRangeAccessAnswersNothing)
{
    GridProbe grid(3, 3, 0, 0);
    // Cleared first, so a failed setter that still marked the grid would show at the end.
    grid.m_bModified = false;
    // -1 and the count are the first out-of-range indices on either side of each axis.
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}}) {
        EXPECT_FALSE(grid.SetItemText(r, c, QStringLiteral("x")));
        EXPECT_EQ(grid.GetCell(r, c), nullptr);
        EXPECT_EQ(grid.GetItemText(r, c), QString());
        EXPECT_EQ(grid.GetItemState(r, c), 0u);
    }
    // An out-of-range row height or column width answers -1, and a negative width is refused even
    // for an existing column.
    EXPECT_EQ(grid.GetRowHeight(3), -1);
    EXPECT_EQ(grid.GetColumnWidth(-1), -1);
    EXPECT_FALSE(grid.SetRowHeight(3, 10));
    EXPECT_FALSE(grid.SetColumnWidth(0, -1));
    EXPECT_FALSE(grid.GetModified());
}

TEST(GridShape, NewRowsTakeTheCellHeightNewColumnsTheFixedColumnWidth)
{
    GridProbe grid;
    auto* fixedCol = const_cast<CGridDefaultCell*>(&grid.DefCell(false, true));
    auto* plain = const_cast<CGridDefaultCell*>(&grid.DefCell(false, false));
    // The fixed-column and ordinary default cells get different widths so the choice shows: new
    // columns take 77, the fixed-column width, while new rows take the ordinary 19.
    fixedCol->SetWidth(77);
    plain->SetWidth(33);
    plain->SetHeight(19);
    grid.SetRowCount(2);
    grid.SetColumnCount(2);
    EXPECT_EQ(grid.GetColumnWidth(1), 77);
    EXPECT_EQ(grid.GetRowHeight(1), 19);
}

TEST(GridShape, FixedRowsBeyondTheRowCountGrowTheGridAndResetColours)
{
    GridProbe grid(1, 2, 0, 0);
    grid.GetCell(0, 1)->SetBackClr(GridRGB(1, 1, 1));
    // Three fixed rows on a one-row grid grow it to three rows. Every cell becomes fixed and
    // fixed-row, and its background goes back to CLR_DEFAULT, the one set on (0, 1) included.
    EXPECT_TRUE(grid.SetFixedRowCount(3));
    EXPECT_EQ(grid.GetRowCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(grid.GetItemState(r, c) & (STATE_FIXED | STATE_FIXEDROW), unsigned(STATE_FIXED | STATE_FIXEDROW));
            EXPECT_EQ(grid.GetCell(r, c)->GetBackClr(), CLR_DEFAULT);
        }
    // Rows that stop being fixed keep the fixed bit in fixed columns only.
    grid.SetFixedColumnCount(1);
    // Back to one fixed row: row 2 keeps FIXED with FIXEDCOL in column 0 and loses every fixed bit
    // in column 1.
    grid.SetFixedRowCount(1);
    EXPECT_EQ(grid.GetItemState(2, 0) & (STATE_FIXED | STATE_FIXEDROW | STATE_FIXEDCOL),
              unsigned(STATE_FIXED | STATE_FIXEDCOL));
    EXPECT_EQ(grid.GetItemState(2, 1) & (STATE_FIXED | STATE_FIXEDROW | STATE_FIXEDCOL), 0u);
    EXPECT_EQ(BrokenInvariant(grid), "");
}

TEST(GridShape, ShrinkingBelowTheFocusDropsItAndRemovedCellsLeaveTheSelection)
{
    GridProbe grid(10, 4, 1, 1);
    grid.SetFocusCell(8, 2);
    // Rows 5 to 9 by columns 1 to 3 make 15 selected cells. Cutting to 6 rows leaves the 3 cells
    // of row 5, and cutting to 2 columns leaves (5, 1) alone.
    grid.SetSelectedRange(5, 1, 9, 3);
    grid.SetRowCount(6);
    // The focus in row 8 goes with the removed rows.
    EXPECT_EQ(grid.GetFocusCell(), CCellID());
    EXPECT_EQ(grid.GetSelectedCount(), 3); // row 5, columns 1..3
    grid.SetColumnCount(2);
    EXPECT_EQ(grid.GetSelectedCount(), 1);
    EXPECT_EQ(BrokenInvariant(grid), "");
}

TEST(GridShape, SettingTextMarksCellAndGridAndDropsTheSortMarkOfItsColumn)
{
    GridProbe grid(4, 3, 1, 0);
    grid.SetModified(false); // also drops any sort mark
    // Sorting column 1 sets the sort mark that an edit in that column drops.
    grid.SortTextItems(1, true);
    ASSERT_EQ(grid.GetSortColumn(), 1);
    // An edit in column 2 marks both the cell and the grid as modified but keeps column 1's sort
    // mark.
    grid.SetItemText(2, 2, QStringLiteral("other column"));
    EXPECT_EQ(grid.GetSortColumn(), 1);
    EXPECT_TRUE(grid.GetItemState(2, 2) & STATE_MODIFIED);
    EXPECT_TRUE(grid.GetModified());
    grid.SetItemText(2, 1, QStringLiteral("sorted column"));
    EXPECT_EQ(grid.GetSortColumn(), -1);

    // With -1 for both row and column, the modified flag is cleared on every cell as well as on
    // the grid.
    grid.SetModified(false, -1, -1);
    EXPECT_FALSE(grid.GetModified());
    EXPECT_FALSE(grid.GetItemState(2, 2) & STATE_MODIFIED);
    EXPECT_FALSE(grid.GetItemState(2, 1) & STATE_MODIFIED);
}

TEST(GridShape, ClearCellsOnAReadOnlyGridChangesNothing)
{
    GridProbe grid(3, 3, 1, 1);
    grid.SetItemText(1, 1, QStringLiteral("stays"));
    grid.m_bEditable = false;
    // With editing off, ClearCells empties nothing, even inside the range.
    grid.ClearCells(CCellRange(0, 0, 2, 2));
    EXPECT_EQ(grid.GetItemText(1, 1), QString("stays"));
    grid.m_bEditable = true;
    grid.ClearCells(CCellRange(1, 1, 5, 5)); // partly outside the grid
    EXPECT_EQ(grid.GetItemText(1, 1), QString());
}

TEST(GridShape, AutoSizeOverAnEmptyRowRangeHidesTheColumn)
{
    GridProbe grid(3, 2, 0, 0);
    EXPECT_TRUE(grid.AutoSizeColumn(1, GVS_HEADER)); // no fixed rows to measure
    // A width of 0 hides column 1.
    EXPECT_EQ(grid.GetColumnWidth(1), 0);
    EXPECT_FALSE(grid.AutoSizeColumn(1)); // hidden columns are left alone
    // Column 2 does not exist.
    EXPECT_FALSE(grid.AutoSizeColumn(2));
}

TEST(GridShape, ExpandWidthsToFitTable)
{
    struct Case {
        const char* name;
        std::vector<unsigned> widths;
        int firstCol;
        int client;
        std::vector<unsigned> expected;
    };
    // The difference is shared equally over the shown columns from firstCol on, and the rest is
    // handed out a pixel at a time from the left. A total of 410 must lose 10 over four columns: 2
    // each, and 1 more from the first two. A total of 30 must gain 5 over three: 1 each, and 1
    // more for the first two. In the hidden case the leftover pixel falls on the hidden column and
    // goes unused.
    const Case cases[] = {
        {"shrink with remainder", {40, 150, 120, 100}, 0, 400, {37, 147, 118, 98}},
        {"grow with remainder", {10, 10, 10}, 0, 35, {12, 12, 11}},
        {"fixed columns kept", {50, 10, 10}, 1, 100, {50, 25, 25}},
        {"a hidden column in the remainder walk leaves its pixel unused", {0, 10, 10}, 0, 25, {0, 12, 12}},
        {"nothing visible after first", {40, 0}, 1, 100, {40, 0}},
        {"over-wide: the narrow column stops at 1, the others take the rest", {500, 500, 2}, 0, 10, {4, 5, 1}},
        {"over-wide beyond 1 pixel each", {500, 500, 2}, 0, 2, {1, 1, 1}},
        {"over-wide after a fixed column", {30, 500, 3}, 1, 40, {30, 9, 1}},
        {"exact fit", {10, 20}, 0, 30, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gridlogic::ExpandWidthsToFit(c.widths, c.firstCol, c.client), c.expected);
    }
}

TEST(GridShape, ExpandColumnsToFitUsesTheViewportAndKeepsFixedColumnsWhenAsked)
{
    // Four columns, all of them fixed.
    GridProbe grid(2, 4, 0, 4);
    grid.resize(300, 200);
    for (int c = 0; c < 4; ++c) grid.SetColumnWidth(c, 20);
    grid.ExpandColumnsToFit(false); // every column fixed: nothing to do
    EXPECT_EQ(grid.GetColumnWidth(0), 20);
    // With true the fixed columns are stretched too, until the widths sum to the viewport's width.
    grid.ExpandColumnsToFit(true);
    long sum = 0;
    for (int c = 0; c < 4; ++c) sum += grid.GetColumnWidth(c);
    EXPECT_EQ(sum, grid.viewport()->width());
}

// ---- font and palette ---------------------------------------------------------

TEST(GridShape, FontChangeResizesDefaultsNotExistingRows)
{
    GridProbe grid(2, 2, 0, 0);
    // Row 1's height from before the font change.
    const int oldHeight = grid.GetRowHeight(1);
    QFont f(QStringLiteral("DejaVu Sans"));
    // pixelSize is -1 for a font sized in points, so 30 is used then; otherwise the pixel size is
    // doubled.
    f.setPixelSize(grid.font().pixelSize() > 0 ? grid.font().pixelSize() * 2 : 30);
    grid.setFont(f);
    const QFontMetrics fm(f);
    EXPECT_EQ(grid.DefCell(false, false).GetWidth(), fm.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX ")));
    EXPECT_EQ(grid.DefCell(true, true).GetHeight(), fm.height() * 3 / 2);
    // Existing rows keep their height, while a row added afterwards takes the height from the new
    // font.
    EXPECT_EQ(grid.GetRowHeight(1), oldHeight);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.GetRowHeight(2), fm.height() * 3 / 2);
}

TEST(GridShape, PaletteChangeMovesFollowingColoursKeepsCallersColours)
{
    GridProbe grid(2, 2, 1, 1);
    auto* fixed = const_cast<CGridDefaultCell*>(&grid.DefCell(true, false));
    fixed->SetTextClr(GridRGB(1, 2, 3)); // the caller's own
    QPalette pal = grid.palette();
    pal.setColor(QPalette::WindowText, QColor(10, 20, 30));
    pal.setColor(QPalette::Base, QColor(200, 201, 202));
    // The palette's WindowText and Base become the ordinary default cell's text and background
    // colours, but the text colour the caller set on the fixed-row default cell stays.
    grid.setPalette(pal);
    EXPECT_EQ(grid.DefCell(false, false).GetTextClr(), GridRGB(10, 20, 30));
    EXPECT_EQ(grid.DefCell(false, false).GetBackClr(), GridRGB(200, 201, 202));
    EXPECT_EQ(grid.DefCell(true, false).GetTextClr(), GridRGB(1, 2, 3));
    EXPECT_EQ(grid.m_crWindowText, GridRGB(10, 20, 30));
}

// ---- editor bookkeeping and destruction ---------------------------------------

// An editor that reports when it loses the focus, as the in-place editor
// does, but only while the grid still names it its editor.
class ReportingEditor : public QLineEdit {
public:
    // Parented to the grid's viewport, so it is destroyed with the grid.
    ReportingEditor(CGridCtrl* grid, int* reports) : QLineEdit(grid->viewport()), m_grid(grid), m_reports(reports) {}

protected:
    void focusOutEvent(QFocusEvent* e) override
    {
        // Counts only while the grid still names this widget its editor, so a grid that lets go of
        // it first adds nothing to the count.
        if (m_grid->GetInPlaceEditor() == this) ++*m_reports;
        QLineEdit::focusOutEvent(e);
    }

private:
    CGridCtrl* m_grid;
    int* m_reports;
};

TEST(GridEditorBookkeeping, StructuralChangesCancelTheEditorSilently)
{
    int reports = 0;
    QWidget window;
    // The grid is a child of the window, which deletes it when the test does not.
    auto* grid = new GridProbe(5, 3, 1, 1, &window);
    window.show();
    auto* editor = new ReportingEditor(grid, &reports);
    auto* cell = static_cast<CGridCell*>(grid->GetCell(2, 1));
    // Cell (2, 1) then reports this editor as its edit window, and its neighbour reports none.
    grid->SetInPlaceEditor(CCellID(2, 1), editor);
    editor->show();
    editor->setFocus();
    EXPECT_EQ(cell->GetEditWnd(), editor);
    EXPECT_EQ(grid->GetCell(2, 2)->GetEditWnd(), nullptr);

    // Cutting to 2 rows removes the edited row 2. The grid drops both the editor and the edit
    // cell, and the editor's count stays 0.
    grid->SetRowCount(2); // removes the edited row
    EXPECT_EQ(grid->GetInPlaceEditor(), nullptr);
    EXPECT_EQ(grid->GetEditCell(), CCellID());
    EXPECT_EQ(reports, 0);
}

TEST(GridEditorBookkeeping, DestroyingTheGridWithAFocusedEditorReportsNothing)
{
    int reports = 0;
    QWidget window;
    auto* grid = new GridProbe(5, 3, 1, 1, &window);
    window.show();
    auto* editor = new ReportingEditor(grid, &reports);
    grid->SetInPlaceEditor(CCellID(2, 1), editor);
    editor->show();
    editor->setFocus();
    // The editor, a child of the viewport, goes with the grid; deleting the grid while the editor
    // has focus must count no report.
    delete grid;
    EXPECT_EQ(reports, 0);
}

// ---- invariants under random structural calls ---------------------------------

TEST(GridInvariants, HoldAfterEverySeededRandomStep)
{
    // Twelve fixed seeds of 300 steps each. The failure message names the seed, step and
    // operation, so a failing run can be replayed.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Counts of 0 can be picked, so empty grids are exercised too.
        GridProbe grid(pick(0, 8), pick(0, 6), 0, 0);
        for (int step = 0; step < 300; ++step) {
            const int op = pick(0, 17);
            const int rows = grid.GetRowCount(), cols = grid.GetColumnCount();
            // r and c run from -1 to the count, one past each end.
            const int r = pick(-1, rows), c = pick(-1, cols);
            switch (op) {
            case 0: grid.SetRowCount(pick(-1, 25)); break;
            case 1: grid.SetColumnCount(pick(-1, 10)); break;
            case 2: grid.SetFixedRowCount(pick(-1, 4)); break;
            case 3: grid.SetFixedColumnCount(pick(-1, 4)); break;
            // All items are deleted in about one of six picks of this operation.
            case 4: if (pick(0, 5) == 0) grid.DeleteAllItems(); break;
            case 5: grid.SetItemText(r, c, QString::number(pick(0, 9))); break;
            case 6:
                // A copy of the cell replaces it through SetCell, and the test then deletes the
                // old cell itself.
                if (CGridCellBase* old = grid.GetCell(r, c)) {
                    auto* fresh = new CGridCell;
                    *fresh = *old;
                    grid.SetCell(r, c, fresh);
                    delete old;
                }
                break;
            case 7: grid.SortTextItems(pick(-1, cols), pick(0, 1) == 1); break;
            // std::max keeps the range valid on an empty grid, because uniform_int_distribution
            // needs lo <= hi.
            case 8: grid.SetFocusCell(pick(0, std::max(rows - 1, 0)), pick(0, std::max(cols - 1, 0))); break;
            // The corners may be out of range, and the last argument is true three times in four.
            case 9: grid.SetSelectedRange(pick(-1, rows), pick(-1, cols), pick(-1, rows), pick(-1, cols), false, pick(0, 3) != 0); break;
            case 10:
                // A made-up selection start and a mouse mode from 1 to 4 drive OnSelecting the way
                // mouse moves would.
                grid.m_SelectionStartCell = CCellID(pick(0, rows), pick(0, cols));
                grid.m_MouseMode = pick(1, 4);
                grid.OnSelecting(CCellID(r, c));
                break;
            case 11: grid.SetListMode(pick(0, 1) == 1); grid.m_bSingleRowSelection = pick(0, 1) == 1; break;
            case 12: grid.SetSelectionEnabled(pick(0, 3) != 0); break;
            case 13: grid.ResetSelectedRange(); break;
            case 14: grid.SetModified(pick(0, 1) == 1, pick(-1, rows), pick(-1, cols)); break;
            case 15: // the mouse keeps only non-fixed cells
                grid.m_PrevSelectedCellMap.Insert(pick(grid.GetFixedRowCount(), rows), pick(grid.GetFixedColumnCount(), cols));
                break;
            case 16: grid.SelectAllCells(); break;
            case 17: grid.ValidateAndModifyCellContents(r, c, QString::number(pick(0, 3))); break;
            }
            const std::string broken = BrokenInvariant(grid);
            ASSERT_EQ(broken, "") << "seed " << seed << " step " << step << " op " << op;
        }
    }
}

} // namespace

namespace {

// ---- growth that runs out of memory ---------------------------------------------

// Cells from this factory run out after a given number.
struct FailingFactory {
    // Cells still to hand out before failing.
    int left;
    CGridCellBase* operator()()
    {
        // Post-decrement: FailingFactory{7} makes seven cells and throws std::bad_alloc on the
        // eighth.
        if (left-- <= 0) throw std::bad_alloc();
        return new CGridCell;
    }
};

TEST(GridShape, AFailedGrowthLeavesEveryRowAsLongAsTheColumnCount)
{
    GridProbe grid(5, 3, 1, 1);
    grid.SetItemText(2, 2, QStringLiteral("kept"));
    grid.SetDefaultCellFactory(FailingFactory{7}); // 5 rows need 10 new cells for 2 columns
    // The growth fails, the column count stays 3 and the text is kept.
    EXPECT_FALSE(grid.SetColumnCount(5));
    EXPECT_EQ(grid.GetColumnCount(), 3);
    EXPECT_EQ(grid.GetItemText(2, 2), QString("kept"));
    EXPECT_EQ(BrokenInvariant(grid), "");

    grid.SetDefaultCellFactory(FailingFactory{3 * 2 + 1}); // two whole rows and one cell
    EXPECT_FALSE(grid.SetRowCount(10));
    // Growing from 5 to 10 rows of 3 cells, the seven cells finish rows 5 and 6. The single cell
    // made for row 7 is not kept, so 7 rows remain.
    EXPECT_EQ(grid.GetRowCount(), 7); // the completed rows stay
    EXPECT_EQ(BrokenInvariant(grid), "");

    // With no failing factory, the growth that failed before now succeeds.
    grid.SetDefaultCellFactory(nullptr);
    EXPECT_TRUE(grid.SetColumnCount(5));
    EXPECT_EQ(BrokenInvariant(grid), "");
}

// ---- sizing to contents -------------------------------------------------------------

// A cell that measures its text as 10 pixels per character and 5 per line.
class MeasuredCell : public CGridCell {
public:
    // For example, "header" measures 60 wide and "data" 40; "x\ny" measures 30 wide, since the
    // line feed counts as a character, and 10 high.
    QSize GetCellExtent(QPainter*) override { return QSize(int(GetText().size()) * 10, 5 * (1 + int(GetText().count('\n')))); }
};

TEST(GridShape, AutoSizeMeasuresTheRowsItsStyleNames)
{
    struct Case { const char* name; unsigned style; unsigned defaultStyle; int width; };
    // The header row holds "header", 60 wide, and the data rows hold "data" and "x\ny", of which
    // "data" is the wider at 40. GVS_DEFAULT takes m_nAutoSizeColumnStyle, here GVS_DATA.
    const Case cases[] = {
        {"header rows", GVS_HEADER, GVS_BOTH, 60},
        {"data rows", GVS_DATA, GVS_BOTH, 40},
        {"both", GVS_BOTH, GVS_HEADER, 60},
        {"0 takes the grid's style", GVS_DEFAULT, GVS_DATA, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridProbe grid;
        // The factory makes every new cell a MeasuredCell, so the rows and columns added after it
        // measure by that cell's rule.
        grid.SetDefaultCellFactory([] { return new MeasuredCell; });
        grid.SetRowCount(4);
        grid.SetColumnCount(2);
        grid.SetFixedRowCount(1);
        grid.SetItemText(0, 1, QStringLiteral("header"));
        grid.SetItemText(2, 1, QStringLiteral("data"));
        grid.SetItemText(3, 1, QStringLiteral("x\ny"));
        grid.m_nAutoSizeColumnStyle = c.defaultStyle;
        EXPECT_TRUE(grid.AutoSizeColumn(1, c.style));
        EXPECT_EQ(grid.GetColumnWidth(1), c.width);
    }
    GridProbe grid;
    grid.SetDefaultCellFactory([] { return new MeasuredCell; });
    grid.SetRowCount(2);
    grid.SetColumnCount(3);
    grid.SetItemText(1, 2, QStringLiteral("a\nb"));
    EXPECT_TRUE(grid.AutoSizeRow(1));
    // Two lines of 5 make 10, the tallest cell of row 1; the empty cells measure 5.
    EXPECT_EQ(grid.GetRowHeight(1), 10);
    grid.SetRowHeight(1, 0);
    EXPECT_FALSE(grid.AutoSizeRow(1)); // hidden rows stay hidden
}

// ---- the Edit menu --------------------------------------------------------------------

TEST(GridEditCommands, EnabledByTheGridsOwnRules)
{
    GridProbe grid(4, 4, 1, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("a\tb"));
    // Copy is off with nothing selected, and Paste is off with no focus cell, even with text on
    // the clipboard.
    EXPECT_FALSE(grid.IsEditCommandEnabled(EditCommand::Copy));
    EXPECT_FALSE(grid.IsEditCommandEnabled(EditCommand::Paste)); // no focus cell
    EXPECT_TRUE(grid.IsEditCommandEnabled(EditCommand::SelectAll));
    grid.SetSelectedRange(1, 1, 1, 1);
    grid.SetFocusCell(1, 1);
    EXPECT_TRUE(grid.IsEditCommandEnabled(EditCommand::Copy));
    EXPECT_TRUE(grid.IsEditCommandEnabled(EditCommand::Cut));
    EXPECT_TRUE(grid.IsEditCommandEnabled(EditCommand::Paste));
    // A read-only focus cell turns Paste off.
    grid.GetCell(1, 1)->SetState(grid.GetCell(1, 1)->GetState() | STATE_READONLY);
    EXPECT_FALSE(grid.IsEditCommandEnabled(EditCommand::Paste));
    // Without editing, Cut is off but Copy stays on.
    grid.m_bEditable = false;
    EXPECT_FALSE(grid.IsEditCommandEnabled(EditCommand::Cut));
    EXPECT_TRUE(grid.IsEditCommandEnabled(EditCommand::Copy));
    // With selection off, Select All and Copy are off too.
    grid.SetSelectionEnabled(false);
    EXPECT_FALSE(grid.IsEditCommandEnabled(EditCommand::SelectAll));
    EXPECT_FALSE(grid.IsEditCommandEnabled(EditCommand::Copy));

    int changes = 0;
    QObject::connect(&grid, &CGridCtrl::selectionChanged, [&] { ++changes; });
    grid.SetSelectionEnabled(true);
    // Select All on a 4 x 4 grid with one fixed row and one fixed column selects the 3 x 3
    // non-fixed cells, and selectionChanged fires at least once over these two calls.
    grid.RunEditCommand(EditCommand::SelectAll);
    EXPECT_EQ(grid.GetSelectedCount(), 9);
    EXPECT_GE(changes, 1);
}

} // namespace
