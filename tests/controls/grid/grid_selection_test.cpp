// Grid selection and focus: the semantics as tables, and a grid beyond the
// reach of 16-bit keys.
#include "GridTestSupport.h"

#include <functional>
#include <random>

namespace {

using Cells = std::set<std::pair<int, int>>;

// Cells of the inclusive block from (r0,c0) to (r1,c1); the set is empty when a minimum exceeds
// its maximum.
Cells Block(int r0, int c0, int r1, int c1)
{
    Cells out;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) out.insert({r, c});
    return out;
}

// Union of two cell sets; a is taken by value, extended and returned.
Cells Join(Cells a, const Cells& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Cells whose selected bit is set, which the invariant check ties to the set.
Cells SelectedCells(GridProbe& g)
{
    // Scans every cell, fixed ones included, through IsCellSelected. Cells whose bit is set still
    // show as unselected while selection is switched off.
    Cells out;
    for (int r = 0; r < g.GetRowCount(); ++r)
        for (int c = 0; c < g.GetColumnCount(); ++c)
            if (g.IsCellSelected(r, c)) out.insert({r, c});
    return out;
}

// One row of the table. The flags are applied to a fresh grid after its starting block is
// selected, then act runs, and expected is compared with the scan of selected cells.
struct SelectionCase {
    const char* name;
    bool listMode = false;
    bool singleRow = false;
    bool singleCol = false;
    std::function<void(GridProbe&)> act;
    Cells expected;
};

TEST(GridSelection, SemanticsTable)
{
    // A 10 x 6 grid with one fixed row and column; each case starts with
    // block (2,2)-(3,3) selected.
    const SelectionCase cases[] = {
        {"range replaces the selection", false, false, false,
         [](GridProbe& g) { g.SetSelectedRange(5, 1, 6, 2); }, Block(5, 1, 6, 2)},
        {"min above max only clears", false, false, false,
         [](GridProbe& g) { g.SetSelectedRange(2, 2, 1, 1); }, {}},
        {"negative bounds only clear", false, false, false,
         [](GridProbe& g) { g.SetSelectedRange(-1, -1, -1, -1); }, {}},
        {"range beyond the grid only clears", false, false, false,
         [](GridProbe& g) { g.SetSelectedRange(8, 1, 10, 2); }, {}},
        {"deselecting a block keeps the rest", false, false, false,
         [](GridProbe& g) { g.SetSelectedRange(3, 3, 9, 5, false, false); }, Cells{{2, 2}, {2, 3}, {3, 2}}},
        {"fixed-area bounds move to the first non-fixed cell", false, false, false,
         [](GridProbe& g) { g.SetSelectedRange(0, 0, 0, 0); }, Cells{{1, 1}}},
        {"kept selection comes back with a new range", false, false, false,
         [](GridProbe& g) {
             // A cell kept from an earlier selection and lying outside the new range; the new
             // range brings it back into the result.
             g.m_PrevSelectedCellMap.Insert(7, 4);
             g.SetSelectedRange(5, 1, 5, 1);
         },
         Cells{{5, 1}, {7, 4}}},
        {"kept selection not with a negative range", false, false, false,
         [](GridProbe& g) {
             g.m_PrevSelectedCellMap.Insert(7, 4);
             g.SetSelectedRange(-1, -1, -1, -1);
         },
         {}},
        {"kept selection not in list mode with single row", true, true, false,
         [](GridProbe& g) {
             g.m_PrevSelectedCellMap.Insert(7, 4);
             // Row 5 across columns 1 to 5, the whole body row.
             g.SetSelectedRange(5, 1, 5, 5);
         },
         Block(5, 1, 5, 5)},
        {"kept selection in list mode without single row", true, false, false,
         [](GridProbe& g) {
             g.m_PrevSelectedCellMap.Insert(7, 4);
             g.SetSelectedRange(5, 1, 5, 5);
         },
         Join(Block(5, 1, 5, 5), Cells{{7, 4}})},
        {"rows from the anchor", false, false, false,
         [](GridProbe& g) {
             // From the anchor's row 2 to the given row 5, across all body columns 1 to 5. The
             // starting block is replaced.
             g.m_SelectionStartCell = CCellID(2, 3);
             g.SelectRows(CCellID(5, 1));
         },
         Block(2, 1, 5, 5)},
        {"rows in list mode with single row: the row alone", true, true, false,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(2, 3);
             // Only the given row 5, whatever the anchor.
             g.SelectRows(CCellID(5, 1));
         },
         Block(5, 1, 5, 5)},
        {"rows in list mode without single row", true, false, false,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(2, 3);
             g.SelectRows(CCellID(5, 1));
         },
         Block(2, 1, 5, 5)},
        {"rows ignore a fixed row", false, false, false,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(2, 3);
             // Row 0 is fixed, so the call leaves the starting block as it is.
             g.SelectRows(CCellID(0, 1));
         },
         Block(2, 2, 3, 3)},
        {"columns from the anchor", false, false, false,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(4, 4);
             // Columns 4 down to 2, normalised to 2..4, over all body rows 1 to 9.
             g.SelectColumns(CCellID(0, 2));
         },
         Block(1, 2, 9, 4)},
        {"single column", false, false, true,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(4, 4);
             g.SelectColumns(CCellID(0, 2));
         },
         Block(1, 2, 9, 2)},
        {"cells between anchor and cell", false, false, false,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(6, 4);
             // Anchor (6,4) and cell (4,2) are normalised into the block (4,2)-(6,4).
             g.SelectCells(CCellID(4, 2));
         },
         Block(4, 2, 6, 4)},
        {"cells with no anchor clear", false, false, false,
         [](GridProbe& g) {
             // A default CCellID names no anchor.
             g.m_SelectionStartCell = CCellID();
             g.SelectCells(CCellID(4, 2));
         },
         {}},
        {"cells ignore the fixed area", false, false, false,
         [](GridProbe& g) {
             g.m_SelectionStartCell = CCellID(6, 4);
             g.SelectCells(CCellID(0, 2));
         },
         Block(2, 2, 3, 3)},
        {"select all", false, false, false, [](GridProbe& g) { g.SelectAllCells(); }, Block(1, 1, 9, 5)},
        {"mouse mode rows", false, false, false,
         [](GridProbe& g) {
             // In row mode, OnSelecting extends from anchor row 8 to row 9, over all body columns.
             g.m_SelectionStartCell = CCellID(8, 1);
             g.m_MouseMode = MODE_SELECT_ROWS;
             g.OnSelecting(CCellID(9, 3));
         },
         Block(8, 1, 9, 5)},
        {"mouse mode idle does nothing", false, false, false,
         [](GridProbe& g) {
             g.m_MouseMode = MODE_IDLE;
             g.OnSelecting(CCellID(9, 3));
         },
         Block(2, 2, 3, 3)},
        {"reset clears the selection and the kept one", false, false, false,
         [](GridProbe& g) {
             // Reset empties the kept map as well, so (7,4) does not return with the next range.
             g.m_PrevSelectedCellMap.Insert(7, 4);
             g.ResetSelectedRange();
             g.SetSelectedRange(5, 5, 5, 5);
         },
         Cells{{5, 5}}},
        {"selection switched off clears and refuses", false, false, false,
         [](GridProbe& g) {
             // Switching selection off clears the starting block and makes SelectAllCells do
             // nothing. Switching it back on restores nothing.
             g.SetSelectionEnabled(false);
             g.SelectAllCells();
             g.SetSelectionEnabled(true);
         },
         {}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own 10 x 6 grid with one fixed row and column, so no case sees
        // another's state.
        GridProbe grid(10, 6, 1, 1);
        grid.SetSelectedRange(2, 2, 3, 3);
        if (c.listMode) grid.SetListMode(true);
        // Turning list mode on empties the selection, so the starting block is selected again.
        if (c.listMode) grid.SetSelectedRange(2, 2, 3, 3); // list mode starts empty
        // These are set after the starting selection, so they affect only act.
        grid.m_bSingleRowSelection = c.singleRow;
        grid.m_bSingleColSelection = c.singleCol;
        c.act(grid);
        EXPECT_EQ(SelectedCells(grid), c.expected);
        // Each case also expects an empty string from BrokenInvariant.
        EXPECT_EQ(BrokenInvariant(grid), "");
    }
}

TEST(GridSelection, SelectedRangeBoundsTheSelectionOrIsInvalidWhenEmpty)
{
    GridProbe grid(10, 6, 1, 1);
    // With nothing selected, the range's minimum sits at the row and column counts and its maximum
    // at -1, which makes it invalid.
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(10, 6, -1, -1));
    EXPECT_FALSE(grid.GetSelectedCellRange().IsValid());
    // (4,2) is replaced by the next range and drops out of the bound. The kept (7,5) stays in, so
    // the bound spans (2,3) to (7,5).
    grid.SetSelectedRange(4, 2, 4, 2);
    grid.m_PrevSelectedCellMap.Insert(7, 5);
    grid.SetSelectedRange(2, 3, 2, 3);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(2, 3, 7, 5));
}

TEST(GridSelection, DisabledSelectionReportsNothingSelected)
{
    GridProbe grid(4, 4, 1, 1);
    grid.SetSelectedRange(1, 1, 2, 2);
    grid.m_bEnableSelection = false; // set directly, as the grid's users do
    // The state bit stays set, yet IsCellSelected reports false. SelectAllCells leaves the 2 x 2
    // block as it was, and CanSelectAll refuses.
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
    EXPECT_TRUE(grid.GetItemState(1, 1) & STATE_SELECTED);
    grid.SelectAllCells();
    EXPECT_EQ(grid.GetSelectedCount(), 4);
    EXPECT_FALSE(grid.CanSelectAll());
}

TEST(GridFocus, MovesOffTheFixedAreaAndMarksOneCell)
{
    struct Case { const char* name; int row, col; CCellID expected; };
    // Row 4 is one past the last row of the 4 x 4 grid. A fixed-row cell moves down to row 1 in
    // its own column.
    const Case cases[] = {
        {"fixed corner goes to the first body cell", 0, 0, {1, 1}},
        {"fixed row keeps its column", 0, 3, {1, 3}},
        {"no focus", -1, -1, {}},
        {"outside the grid is no focus", 4, 1, {}},
        {"a body cell", 2, 2, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridProbe grid(4, 4, 1, 1);
        // Focus starts at (3,3), so every case must get (3,3) back as the previous focus.
        grid.SetFocusCell(3, 3);
        const CCellID prev = grid.SetFocusCell(c.row, c.col);
        EXPECT_EQ(prev, CCellID(3, 3));
        EXPECT_EQ(grid.GetFocusCell(), c.expected);
        EXPECT_EQ(BrokenInvariant(grid), "");
    }
    // All rows fixed: a fixed cell has no body cell to move to.
    GridProbe allFixed(2, 2, 2, 0);
    // Two rows, both fixed, and no fixed column: focusing (0,0) leaves no focus at all.
    allFixed.SetFocusCell(0, 0);
    EXPECT_EQ(allFixed.GetFocusCell(), CCellID());
    // A third row adds a body row; the grid must stay consistent with no focus set.
    allFixed.SetRowCount(3);
    EXPECT_EQ(BrokenInvariant(allFixed), "");
}

TEST(GridFocus, SameCellAgainChangesNothing)
{
    GridProbe grid(4, 4, 1, 1);
    grid.SetFocusCell(2, 2);
    // STATE_MODIFIED is added first. Setting the same cell again returns it as the previous focus
    // and keeps STATE_FOCUSED on it.
    grid.GetCell(2, 2)->SetState(grid.GetCell(2, 2)->GetState() | STATE_MODIFIED);
    EXPECT_EQ(grid.SetFocusCell(2, 2), CCellID(2, 2));
    EXPECT_TRUE(grid.GetItemState(2, 2) & STATE_FOCUSED);
}

TEST(GridSelection, CellsSixtyFiveThousandRowsApartAreIndependent)
{
    // With a 16-bit row in the key, rows 1 and 65,537 would share one entry.
    GridProbe grid(70000, 2, 0, 0);
    // Rows 1 and 65537 differ by exactly 65536. Both cells must count, and the bounding range must
    // reach row 65537.
    grid.SetItemState(1, 1, STATE_SELECTED);
    grid.SetItemState(65537, 1, STATE_SELECTED);
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 65537, 1));

    // With the last flag false the call deselects, so only row 65537's cell goes.
    grid.SetSelectedRange(65537, 1, 65537, 1, false, false);
    EXPECT_TRUE(grid.IsCellSelected(1, 1));
    EXPECT_FALSE(grid.IsCellSelected(65537, 1));
    // SelectedKeys lists the set's contents as (row, col) pairs, so the set itself must hold only
    // (1,1).
    EXPECT_EQ(grid.SelectedKeys(), (std::set<std::pair<int, int>>{{1, 1}}));

    grid.SetItemState(65537, 1, STATE_SELECTED);
    // Reset clears both cells, and the count drops to 0.
    grid.ResetSelectedRange();
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
    EXPECT_FALSE(grid.IsCellSelected(65537, 1));
    EXPECT_EQ(grid.GetSelectedCount(), 0);
}

TEST(GridSelection, SetKeysHoldWholeRowsAndColumns)
{
    // Key and CellOf must round-trip each pair, from (0,0) up to the largest int in both row and
    // column.
    for (auto [r, c] : {std::pair{0, 0}, {65536, 0}, {0, 65536}, {70000, 123456}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
        const auto key = CGridSelectionSet::Key(r, c);
        EXPECT_EQ(CGridSelectionSet::CellOf(key), CCellID(r, c));
    }
    // Cells 65536 apart in row or in column must get distinct keys.
    EXPECT_NE(CGridSelectionSet::Key(1, 1), CGridSelectionSet::Key(65537, 1));
    EXPECT_NE(CGridSelectionSet::Key(1, 1), CGridSelectionSet::Key(1, 65537));
}

TEST(GridSelection, ExtendingALargeSelectionKeepsItsCells)
{
    // 2000 body rows and 50 body columns. Extending the block by one row gives 1001 * 50 = 50050
    // cells. Moving its top from row 1 to row 500 leaves rows 500 to 1001, 502 * 50 = 25100 cells,
    // with row 499 unselected.
    GridProbe grid(2001, 51, 1, 1);
    grid.SetSelectedRange(1, 1, 1000, 50);
    grid.SetSelectedRange(1, 1, 1001, 50);
    EXPECT_EQ(grid.GetSelectedCount(), 1001 * 50);
    grid.SetSelectedRange(500, 1, 1001, 50);
    EXPECT_EQ(grid.GetSelectedCount(), 502 * 50);
    EXPECT_FALSE(grid.IsCellSelected(499, 1));
    EXPECT_EQ(BrokenInvariant(grid), "");
}

} // namespace

namespace {

TEST(GridVirtualSelection, KeysStayInsideTheGridUnderRandomCalls)
{
    // One owner is shared by the grids of all six seeds and outlives each of them.
    RecordingOwner owner;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        // Uniform over lo..hi, both ends included.
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        GridProbe grid;
        grid.SetNotify(&owner);
        grid.SetVirtualMode(true);
        for (int step = 0; step < 300; ++step) {
            // Counts are read before each call, so picked bounds reach -1 and the count itself,
            // one past the last index. Calls therefore get out-of-range input as well as valid
            // input.
            const int rows = grid.GetRowCount(), cols = grid.GetColumnCount();
            switch (pick(0, 7)) {
            case 0: grid.SetRowCount(pick(0, 30)); break;
            case 1: grid.SetColumnCount(pick(0, 8)); break;
            case 2: grid.SetFixedRowCount(pick(0, 3)); break;
            case 3: grid.SetFixedColumnCount(pick(0, 3)); break;
            case 4: grid.SetSelectedRange(pick(-1, rows), pick(-1, cols), pick(-1, rows), pick(-1, cols)); break;
            case 5: grid.SetFocusCell(pick(-1, rows), pick(-1, cols)); break;
            case 6: grid.SelectAllCells(); break;
            case 7: grid.ResetSelectedRange(); break;
            }
            // In virtual mode no row data is held, while the height and width arrays follow the
            // row and column counts through every change.
            ASSERT_TRUE(grid.m_RowData.empty());
            ASSERT_EQ(int(grid.m_arRowHeights.size()), grid.GetRowCount());
            ASSERT_EQ(int(grid.m_arColWidths.size()), grid.GetColumnCount());
            // After any call, every selected key must be a valid cell outside the fixed rows and
            // columns, even when the counts have shrunk under it.
            for (const auto& [r, c] : grid.SelectedKeys()) {
                ASSERT_TRUE(grid.IsValid(r, c)) << "seed " << seed << " step " << step;
                ASSERT_GE(r, grid.GetFixedRowCount());
                ASSERT_GE(c, grid.GetFixedColumnCount());
            }
            const CCellID focus = grid.GetFocusCell();
            // Focus is either none or a valid cell.
            ASSERT_TRUE(focus == CCellID() || grid.IsValid(focus)) << "seed " << seed << " step " << step;
        }
    }
}

} // namespace

#include "GridLogic.h"

namespace {

// Expands the parts into cells. insert reports false for a cell seen before, so overlapping parts
// fail the test.
Cells CellsOf(const std::vector<CCellRange>& parts)
{
    Cells out;
    for (const CCellRange& p : parts) {
        const Cells block = Block(p.GetMinRow(), p.GetMinCol(), p.GetMaxRow(), p.GetMaxCol());
        for (const auto& cell : block) EXPECT_TRUE(out.insert(cell).second) << "parts overlap";
    }
    return out;
}

TEST(GridSelection, RangeMinusLeavesExactlyTheCellsOutsideTheOther)
{
    // a covers rows 2 to 6 and columns 3 to 7. The others include an equal range, an inner one,
    // crossing and covering ones, disjoint ones, a one-row and a one-column band, a corner cell
    // and an invalid range.
    const CCellRange a(2, 3, 6, 7);
    const CCellRange others[] = {
        {2, 3, 6, 7}, {3, 4, 5, 6}, {0, 0, 3, 9}, {5, 5, 9, 9}, {2, 3, 7, 7}, {1, 1, 1, 1},
        {4, 0, 4, 20}, {0, 5, 20, 5}, {-1, -1, -1, -1}, {6, 7, 6, 7}, {9, 9, 20, 20},
    };
    for (const CCellRange& b : others) {
        Cells expected;
        // Brute force: every cell of a not inside b; an invalid b removes nothing.
        for (const auto& cell : Block(2, 3, 6, 7))
            if (!b.IsValid() || !b.InRange(cell.first, cell.second)) expected.insert(cell);
        const std::vector<CCellRange> parts = gridlogic::RangeMinus(a, b);
        // At most four parts. For example, b = (3,4)-(5,6) is a hole in the middle and leaves
        // strips above, below, left and right of it.
        EXPECT_LE(parts.size(), 4u);
        for (const CCellRange& p : parts) EXPECT_TRUE(p.IsValid());
        EXPECT_EQ(CellsOf(parts), expected) << b.GetMinRow() << "," << b.GetMinCol() << " - " << b.GetMaxRow()
                                            << "," << b.GetMaxCol();
    }
}

// Every cell's state, and the keys: what two grids must agree on.
std::vector<unsigned> States(GridProbe& g)
{
    // Row-major list of every cell's state. In virtual mode every entry is 0, so there the twins
    // are compared by their keys alone.
    std::vector<unsigned> out;
    for (int r = 0; r < g.GetRowCount(); ++r)
        for (int c = 0; c < g.GetColumnCount(); ++c) out.push_back(g.m_bVirtualMode ? 0u : g.GetItemState(r, c));
    return out;
}

// A grid moved from range to range by touching only the changed cells ends
// every step exactly as a twin that walks the whole selection each time,
// through drags (extend, shrink, move), Ctrl-kept selections, deselected
// blocks, single cells set by hand, new rows, sorting and list mode.
TEST(GridSelection, MovingTheRangeMatchesSelectingItWhole)
{
    // Both storage modes, eight seeds each, 400 random steps per seed.
    for (const bool virtualMode : {false, true}) {
        for (unsigned seed = 1; seed <= 8; ++seed) {
            std::mt19937 rng(seed);
            auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            GridProbe moved, whole;
            // Both twins are built the same way: 40 x 12 with one fixed row and one fixed column.
            for (GridProbe* g : {&moved, &whole}) {
                g->SetVirtualMode(virtualMode);
                g->SetRowCount(40);
                g->SetColumnCount(12);
                g->SetFixedRowCount(1);
                g->SetFixedColumnCount(1);
            }
            CCellRange range(5, 3, 10, 6);
            for (int step = 0; step < 400; ++step) {
                const int op = pick(0, 19);
                // Applies one operation to both twins. moved keeps the range remembered from its
                // last call, while whole loses it first and so must walk the whole range.
                auto both = [&](auto&& act) {
                    act(moved);
                    whole.m_PlainSelectedRange = CCellRange(); // the whole walk, every time
                    act(whole);
                };
                // Operations 0 to 11 drag, 12 keeps the current selection, 13 drops the kept one,
                // 14 deselects a block, 15 sets one cell's bit, 16 changes the row count, 17 sets
                // list mode, and 18 sorts. The rest, including 18 in virtual mode, select rows.
                if (op < 12) {
                    // A drag step: one bound moves a little, now and then the range jumps.
                    const int rows = moved.GetRowCount(), cols = moved.GetColumnCount();
                    int b[4] = {range.GetMinRow(), range.GetMinCol(), range.GetMaxRow(), range.GetMaxCol()};
                    if (op == 0) {
                        b[0] = pick(-1, rows); b[1] = pick(-1, cols); b[2] = pick(-1, rows); b[3] = pick(-1, cols);
                    } else {
                        // One bound moves by up to 3 either way. It may cross the opposite bound
                        // or leave the grid, and range keeps that value into later steps.
                        b[pick(0, 3)] += pick(-3, 3);
                    }
                    range = CCellRange(b[0], b[1], b[2], b[3]);
                    both([&](GridProbe& g) { g.SetSelectedRange(range, false, true); });
                } else if (op == 12) {
                    both([](GridProbe& g) { g.m_PrevSelectedCellMap = g.m_SelectedCellMap; });
                } else if (op == 13) {
                    both([](GridProbe& g) { g.m_PrevSelectedCellMap.Clear(); });
                } else if (op == 14) {
                    const int r0 = pick(0, 20), c0 = pick(0, 6);
                    const CCellRange block(r0, c0, r0 + pick(0, 5), c0 + pick(0, 4));
                    both([&](GridProbe& g) { g.SetSelectedRange(block, false, false); });
                } else if (op == 15) {
                    // The row count stays at least 20 and the column count at 12, so these picks
                    // are body cells.
                    const int r = pick(1, moved.GetRowCount() - 1), c = pick(1, moved.GetColumnCount() - 1);
                    const bool on = pick(0, 1);
                    both([&](GridProbe& g) {
                        g.SetItemState(r, c, on ? g.GetItemState(r, c) | STATE_SELECTED
                                                : g.GetItemState(r, c) & ~unsigned(STATE_SELECTED));
                    });
                } else if (op == 16) {
                    const int rows = pick(20, 50);
                    both([&](GridProbe& g) { g.SetRowCount(rows); });
                } else if (op == 17) {
                    const bool list = pick(0, 1), single = pick(0, 1);
                    both([&](GridProbe& g) {
                        g.SetListMode(list);
                        g.m_bSingleRowSelection = single;
                    });
                } else if (op == 18 && !virtualMode) {
                    // Rows move under the selection, which moves with them.
                    const int row = pick(1, 30);
                    both([&](GridProbe& g) {
                        // Writing the step number into column 2 of one row changes its key, so the
                        // sort of rows 1 to the last row has rows to move. Ascending and
                        // descending alternate by step.
                        g.SetItemText(row, 2, QString::number(step));
                        g.SortRowRange(nullptr, 2, step % 2 == 0, 0, 1, -1);
                    });
                } else {
                    const CCellID anchor(pick(1, 30), 2), cell(pick(1, 30), 3);
                    both([&](GridProbe& g) {
                        g.m_SelectionStartCell = anchor;
                        g.SelectRows(cell, false, true);
                    });
                }
                // After every step both twins must hold the same keys and cell states; the message
                // names the step where they split.
                ASSERT_EQ(moved.SelectedKeys(), whole.SelectedKeys())
                    << "virtual " << virtualMode << " seed " << seed << " step " << step << " op " << op;
                ASSERT_EQ(States(moved), States(whole))
                    << "virtual " << virtualMode << " seed " << seed << " step " << step << " op " << op;
            }
        }
    }
}

// From a plain drag, the result is the one a fresh grid gets by selecting
// the final range once.
TEST(GridSelection, ADragEndsAsTheFinalRangeSelectedOnce)
{
    std::mt19937 rng(7);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One grid takes 300 small bound moves. After each move, a fresh grid selects only that step's
    // range.
    GridProbe dragged(60, 15, 1, 1);
    CCellRange range(10, 4, 20, 8);
    for (int step = 0; step < 300; ++step) {
        int b[4] = {range.GetMinRow(), range.GetMinCol(), range.GetMaxRow(), range.GetMaxCol()};
        // One bound moves by up to 2 either way, so the range extends, shrinks or shifts like a
        // drag.
        b[pick(0, 3)] += pick(-2, 2);
        range = CCellRange(b[0], b[1], b[2], b[3]);
        dragged.SetSelectedRange(range, false, true);
        GridProbe fresh(60, 15, 1, 1);
        fresh.SetSelectedRange(range, false, true);
        ASSERT_EQ(dragged.SelectedKeys(), fresh.SelectedKeys()) << "step " << step;
        ASSERT_EQ(States(dragged), States(fresh)) << "step " << step;
        ASSERT_EQ(BrokenInvariant(dragged), "") << "step " << step;
    }
}

} // namespace
