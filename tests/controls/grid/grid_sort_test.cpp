// Grid sorting, fixed-cell clicks and list mode.
#include "GridLogic.h"
#include "GridTestSupport.h"

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace {

// A grid with one fixed row and column: column 1 holds the keys, the fixed
// column the row's original index, each row its own height and lParam.
std::unique_ptr<GridProbe> GridOf(const std::vector<QString>& keys)
{
    // keys.size() body rows under one fixed heading row, in three columns. Column 2's data 100 + i
    // and the row height 10 + i let ExpectRowsIntact see whether whole rows moved together.
    auto grid = std::make_unique<GridProbe>(int(keys.size()) + 1, 3, 1, 1);
    grid->SetItemText(0, 1, QStringLiteral("heading"));
    for (int i = 0; i < int(keys.size()); ++i) {
        const int row = i + 1;
        grid->SetItemText(row, 0, QString::number(i));
        grid->SetItemText(row, 1, keys[size_t(i)]);
        grid->GetCell(row, 2)->SetData(100 + i);
        grid->SetRowHeight(row, 10 + i);
    }
    return grid;
}

std::vector<QString> Column(GridProbe& g, int col)
{
    std::vector<QString> out;
    // Body rows only, from the first non-fixed row down.
    for (int r = g.GetFixedRowCount(); r < g.GetRowCount(); ++r) out.push_back(g.GetItemText(r, col));
    return out;
}

// Every row still carries its own cells and height.
void ExpectRowsIntact(GridProbe& g, const std::vector<QString>& keys)
{
    for (int r = 1; r < g.GetRowCount(); ++r) {
        // Column 0 still holds the row's original index i, which fixes what its key, data and
        // height must be.
        const int i = g.GetItemText(r, 0).toInt();
        EXPECT_EQ(g.GetItemText(r, 1), keys[size_t(i)]);
        EXPECT_EQ(g.GetCell(r, 2)->GetData(), 100 + i);
        EXPECT_EQ(g.GetRowHeight(r), 10 + i);
    }
    // The fixed heading row must not take part in a sort.
    EXPECT_EQ(g.GetItemText(0, 1), QString("heading"));
    EXPECT_EQ(BrokenInvariant(g), "");
}

std::vector<QString> Strings(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* s : list) out.push_back(QString::fromLatin1(s));
    return out;
}

int NumericCompare(const CGridCellBase* a, const CGridCellBase* b, std::intptr_t)
{
    // Sign of the integer difference; for example, "9" against "10" gives -1.
    return a->GetText().toInt() - b->GetText().toInt();
}

TEST(GridSort, ByCharacterCodeBothWaysMovingWholeRows)
{
    // Character-code order puts digits before uppercase and uppercase before lowercase, so
    // ascending is 1, A, B, a, b and descending is its reverse.
    const auto keys = Strings({"b", "A", "a", "1", "B"});
    auto grid = GridOf(keys);
    EXPECT_TRUE(grid->SortTextItems(1, true));
    EXPECT_EQ(Column(*grid, 1), Strings({"1", "A", "B", "a", "b"}));
    ExpectRowsIntact(*grid, keys);
    EXPECT_TRUE(grid->SortTextItems(1, false));
    EXPECT_EQ(Column(*grid, 1), Strings({"b", "a", "B", "A", "1"}));
    ExpectRowsIntact(*grid, keys);
    // The sort mark keeps the last column and direction.
    EXPECT_EQ(grid->GetSortColumn(), 1);
    EXPECT_FALSE(grid->GetSortAscending());
}

TEST(GridSort, RandomSortedAndEqualKeysWithBuiltInAndCustomCompare)
{
    std::mt19937 rng(7);
    std::vector<QString> randomKeys;
    // 500 keys from 0 to 999, so many of them repeat.
    for (int i = 0; i < 500; ++i) randomKeys.push_back(QString::number(rng() % 1000));
    std::vector<QString> sortedKeys = randomKeys;
    std::sort(sortedKeys.begin(), sortedKeys.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    const std::vector<QString> equalKeys(300, QStringLiteral("same"));

    struct Case { const char* name; const std::vector<QString>* keys; bool numeric; };
    const Case cases[] = {
        {"random, text", &randomKeys, false}, {"random, numeric", &randomKeys, true},
        {"sorted, numeric", &sortedKeys, true}, {"sorted, text", &sortedKeys, false},
        {"all equal", &equalKeys, false},
    };
    for (const Case& c : cases)
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (ascending ? " ascending" : " descending"));
            auto grid = GridOf(*c.keys);
            // Null leaves the text cases to the grid's own comparison.
            grid->SetCompareFunction(c.numeric ? NumericCompare : nullptr);
            ASSERT_TRUE(grid->SortTextItems(1, ascending));
            const std::vector<QString> got = Column(*grid, 1);
            auto inOrder = [&](const QString& a, const QString& b) {
                const int cmp = c.numeric ? a.toInt() - b.toInt() : QString::compare(a, b);
                // Equal neighbours count as ordered either way, since repeated keys are expected.
                return ascending ? cmp <= 0 : cmp >= 0;
            };
            for (size_t i = 1; i < got.size(); ++i) ASSERT_TRUE(inOrder(got[i - 1], got[i])) << i;
            ExpectRowsIntact(*grid, *c.keys);
        }
}

TEST(GridSort, EqualKeysAreNeverExchanged)
{
    const std::vector<QString> keys(64, QStringLiteral("k"));
    auto grid = GridOf(keys);
    grid->SortTextItems(1, true);
    // Every row must stay where it started, row r holding index r - 1.
    for (int r = 1; r < grid->GetRowCount(); ++r) EXPECT_EQ(grid->GetItemText(r, 0), QString::number(r - 1));
}

TEST(GridSort, NumericCompareAndNullCells)
{
    auto grid = GridOf(Strings({"100", "9", "10"}));
    // Numerically 9 < 10 < 100, whereas text order would put "10" and "100" before "9".
    EXPECT_TRUE(grid->SortItems(NumericCompare, 1, true));
    EXPECT_EQ(Column(*grid, 1), Strings({"9", "10", "100"}));
    CGridCell cell;
    // A null cell on either side compares equal.
    EXPECT_EQ(CGridCtrl::pfnCellTextCompare(nullptr, &cell, 0), 0);
    EXPECT_EQ(CGridCtrl::pfnCellTextCompare(&cell, nullptr, 0), 0);
}

TEST(GridSort, NothingToSortOrAColumnOutOfRange)
{
    auto one = GridOf(Strings({"only"}));
    // One body row is nothing to sort.
    EXPECT_FALSE(one->SortTextItems(1, true));

    auto grid = GridOf(Strings({"b", "a"}));
    grid->SetFocusCell(1, 1);
    grid->SetSelectedRange(1, 1, 2, 2);
    // Columns run 0 to 2, so column 3 and -1 change nothing: the sort mark stays -1, the 2 x 2
    // selection keeps its 4 cells and focus stays at (1,1).
    EXPECT_FALSE(grid->SortTextItems(3, true)); // no such column: nothing changes
    EXPECT_FALSE(grid->SortTextItems(-1, true));
    EXPECT_EQ(grid->GetSortColumn(), -1);
    EXPECT_EQ(grid->GetSelectedCount(), 4);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
    EXPECT_EQ(Column(*grid, 1), Strings({"b", "a"}));
    // Too few rows to sort: the mark is set and the selection cleared, but
    // nothing moves.
    one->SetSelectedRange(1, 1, 1, 2);
    // Column 2 exists, so the mark becomes 2 and the selection is cleared, yet with one body row
    // the call still reports false.
    EXPECT_FALSE(one->SortTextItems(2, false));
    EXPECT_EQ(one->GetSortColumn(), 2);
    EXPECT_EQ(one->GetSelectedCount(), 0);
    GridProbe empty;
    EXPECT_FALSE(empty.SortTextItems(0, true));
}

TEST(GridSort, FixedClicksSortAndSelect)
{
    auto grid = GridOf(Strings({"b", "c", "a"}));
    grid->m_bSortOnClick = true;
    CCellID heading(0, 1);
    // With sort-on-click on, a heading click sorts its column ascending and sets column-selection
    // mode. A second click on the same heading reverses the order.
    grid->OnFixedRowClick(heading);
    EXPECT_EQ(Column(*grid, 1), Strings({"a", "b", "c"}));
    EXPECT_EQ(grid->m_MouseMode, MODE_SELECT_COLUMNS);
    grid->OnFixedRowClick(heading);
    EXPECT_EQ(Column(*grid, 1), Strings({"c", "b", "a"}));
    CCellID other(0, 2);
    // Another heading starts again ascending, on its own column.
    grid->OnFixedRowClick(other);
    EXPECT_EQ(grid->GetSortColumn(), 2);
    EXPECT_TRUE(grid->GetSortAscending());

    CCellID corner(0, 0);
    // The corner selects all body cells: 3 rows by 2 columns.
    grid->OnFixedRowClick(corner);
    EXPECT_EQ(grid->m_MouseMode, MODE_SELECT_ALL);
    EXPECT_EQ(grid->GetSelectedCount(), 3 * 2);

    grid->ResetSelectedRange();
    // The anchor is on row 1, so a click on row 2's heading selects rows 1 and 2 over both body
    // columns: 4 cells.
    grid->m_SelectionStartCell = CCellID(1, 0);
    CCellID rowHead(2, 0);
    grid->OnFixedColumnClick(rowHead);
    EXPECT_EQ(grid->m_MouseMode, MODE_SELECT_ROWS);
    EXPECT_EQ(grid->GetSelectedCount(), 2 * 2);
    grid->OnFixedColumnClick(corner);
    EXPECT_EQ(grid->m_MouseMode, MODE_SELECT_ALL);

    grid->SetListMode(false); // switches row selection by fixed-column clicks off either way
    grid->m_MouseMode = MODE_IDLE;
    // After SetListMode(false), a row-heading click neither changes the mouse mode nor selects
    // anything.
    grid->OnFixedColumnClick(rowHead);
    EXPECT_EQ(grid->m_MouseMode, MODE_IDLE);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
}

TEST(GridSort, ListModeClearsSelectionFocusAndSortMarkAndSortsOnAHeaderClick)
{
    auto grid = GridOf(Strings({"b", "c", "a"}));
    // The grid is sorted, focused and selected first, so turning list mode on has each of these to
    // clear.
    grid->SortTextItems(1, true);
    grid->SetFocusCell(2, 1);
    grid->SetSelectedRange(1, 1, 2, 2);
    grid->SetListMode(true);
    EXPECT_TRUE(grid->GetListMode());
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_EQ(grid->GetFocusCell(), CCellID());
    EXPECT_EQ(grid->GetSortColumn(), -1);

    grid->m_bSortOnClick = true;
    CCellID heading(0, 2);
    // Column 2 is otherwise empty, so an ascending sort moves "z" from row 1 to the last row, 3.
    grid->GetCell(1, 2)->SetText(QStringLiteral("z"));
    grid->OnFixedRowClick(heading);
    EXPECT_EQ(grid->GetItemText(3, 2), QString("z"));
    EXPECT_EQ(grid->GetSortColumn(), 2);
}

// Cells named by the row's original index (column 0), so they can be found
// wherever a sort has moved their row.
using RowCells = std::set<std::pair<std::string, int>>;

// The original index kept in column 0 of the row.
std::string Origin(GridProbe& g, int row) { return g.GetItemText(row, 0).toStdString(); }

// The cells whose selected bit is set.
RowCells SelectedBits(GridProbe& g)
{
    // Keyed by original row, so the result does not change when a sort only moves rows.
    RowCells out;
    for (int r = 0; r < g.GetRowCount(); ++r)
        for (int c = 0; c < g.GetColumnCount(); ++c)
            if (g.IsCellSelected(r, c)) out.insert({Origin(g, r), c});
    return out;
}

// The cells a selection set names.
RowCells Named(GridProbe& g, const CGridSelectionSet& set)
{
    RowCells out;
    // Iterating a selection set yields CCellIDs, named here by their rows' origins.
    for (const CCellID id : set) out.insert({Origin(g, id.row), id.col});
    return out;
}

TEST(GridSort, ARangeSortKeepsSelectionFocusAndAnchorOnTheRowsThatMoved)
{
    // Rows 1..6 hold "f".."a"; the sort orders a part of them.
    struct Case {
        const char* name;
        int low, high;
        std::function<void(GridProbe&)> select;
    };
    // In each case rows low to high are sorted; a high of -1 stands for the last row, 6.
    const Case cases[] = {
        {"block inside the range", 1, 6, [](GridProbe& g) { g.SetSelectedRange(2, 1, 3, 2); }},
        {"block across the range's end", 2, 4, [](GridProbe& g) { g.SetSelectedRange(3, 1, 6, 1); }},
        {"scattered cells, last row by -1", 3, -1,
         [](GridProbe& g) {
             g.SetItemState(1, 2, STATE_SELECTED);
             g.SetItemState(4, 1, STATE_SELECTED);
             g.SetItemState(6, 2, STATE_SELECTED);
         }},
        {"kept selection as well", 1, 6,
         [](GridProbe& g) {
             g.SetSelectedRange(5, 1, 5, 2);
             g.m_PrevSelectedCellMap.Insert(1, 1);
             g.m_PrevSelectedCellMap.Insert(4, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto keys = Strings({"f", "e", "d", "c", "b", "a"});
        auto grid = GridOf(keys);
        // Focus at (4,2) and anchor at (5,1) are set before each case's selection, and both must
        // follow their rows through the sort.
        grid->SetFocusCell(4, 2);
        grid->m_SelectionStartCell = CCellID(5, 1);
        c.select(*grid);
        // Recorded by original row before the sort, so they can be compared after it.
        const RowCells selected = SelectedBits(*grid), kept = Named(*grid, grid->m_PrevSelectedCellMap);
        ASSERT_EQ(Named(*grid, grid->m_SelectedCellMap), selected);
        ASSERT_EQ(grid->GetFocusCell(), CCellID(4, 2));
        const std::string focusRow = Origin(*grid, 4), anchorRow = Origin(*grid, grid->m_SelectionStartCell.row);

        ASSERT_TRUE(grid->SortRowRange(nullptr, 1, true, 0, c.low, c.high));
        const int last = c.high == -1 ? 6 : c.high;
        // The keys are distinct, so the sorted part must be strictly increasing.
        for (int r = c.low + 1; r <= last; ++r) ASSERT_LT(grid->GetItemText(r - 1, 1), grid->GetItemText(r, 1));
        // The selected bits moved with their cells; the set follows them.
        EXPECT_EQ(SelectedBits(*grid), selected);
        EXPECT_EQ(Named(*grid, grid->m_SelectedCellMap), selected);
        EXPECT_EQ(Named(*grid, grid->m_PrevSelectedCellMap), kept);
        EXPECT_EQ(Origin(*grid, grid->GetFocusCell().row), focusRow);
        EXPECT_EQ(grid->GetFocusCell().col, 2);
        EXPECT_EQ(Origin(*grid, grid->m_SelectionStartCell.row), anchorRow);
        ExpectRowsIntact(*grid, keys);

        // What is selected next replaces exactly what the sort left.
        grid->m_PrevSelectedCellMap.Clear();
        grid->SetSelectedRange(1, 1, 1, 1);
        EXPECT_EQ(grid->SelectedKeys(), (std::set<std::pair<int, int>>{{1, 1}}));
        EXPECT_EQ(BrokenInvariant(*grid), "");
    }
}

// McIlroy's adversary: values are fixed only as the sort asks about them,
// always so that the pivot is as bad as it can be. A sort that recursed
// into both parts would go as deep as the input is long.
struct Adversary {
    // value holds each item's frozen value. gas, equal to n, marks an item not yet fixed and is
    // above any frozen value, since solid counts up from 0 to at most n - 1.
    std::vector<int> value;
    int gas;
    int solid = 0;
    int candidate = 0;
    explicit Adversary(int n) : value(size_t(n)), gas(n) { std::fill(value.begin(), value.end(), gas); }
    int Compare(int x, int y)
    {
        // When both sides are unfixed, one is frozen to the next solid value: x if it was the
        // previous candidate, otherwise y.
        if (value[size_t(x)] == gas && value[size_t(y)] == gas) value[size_t(x == candidate ? x : y)] = solid++;
        // A side still unfixed becomes the candidate. The returned difference makes an unfixed
        // item larger than every fixed one.
        if (value[size_t(x)] == gas) candidate = x;
        else if (value[size_t(y)] == gas) candidate = y;
        return value[size_t(x)] - value[size_t(y)];
    }
};

// Passed to the thread through void*: ascending goes in, and ok comes back after the join.
struct AdversarialRun {
    bool ascending;
    bool ok = false;
};

void* SortAdversarially(void* arg)
{
    auto* run = static_cast<AdversarialRun*>(arg);
    const int n = 10000;
    Adversary adv(n);
    std::vector<int> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) items[size_t(i)] = i;
    // Items start in identity order. The key lambda yields item ids, and both the comparison and
    // the check below look values up by id.
    gridlogic::SortRows(
        0, n - 1, run->ascending, [&](int row) { return items[size_t(row)]; },
        [&](int a, int b) { return adv.Compare(a, b); },
        [&](int a, int b) { std::swap(items[size_t(a)], items[size_t(b)]); });
    run->ok = true;
    // The sort passes when the frozen values, read in final order, are nondecreasing, or
    // nonincreasing when descending.
    for (int i = 1; i < n; ++i) {
        const int a = adv.value[size_t(items[size_t(i - 1)])], b = adv.value[size_t(items[size_t(i)])];
        run->ok = run->ok && (run->ascending ? a <= b : a >= b);
    }
    return nullptr;
}

TEST(GridSort, DepthStaysSmallOnTheWorstOrder)
{
    // 64 KB of stack: a recursion as deep as the input (descending drives
    // the adversary into the first part, which is no tail call) would
    // overflow it.
    for (bool ascending : {true, false}) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        pthread_t thread;
        AdversarialRun run{ascending};
        // pthread_create returns 0 on success, and the join waits for the sort to finish before
        // run.ok is read.
        ASSERT_EQ(pthread_create(&thread, &attr, SortAdversarially, &run), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(run.ok) << (ascending ? "ascending" : "descending");
    }
}

} // namespace
