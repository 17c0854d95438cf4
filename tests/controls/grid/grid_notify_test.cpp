// What the grid tells its owner: the order of notifications as data, the
// refusal of checked sets, the owner fallback, the queued click command and
// virtual mode.
#include "GridTestSupport.h"

#include <QCoreApplication>
#include <QWidget>

#include <functional>

namespace {

// Clears what the owner has seen before acting, so only the notifications caused by the act are
// returned and compared, never those from building or setting up the fixture.
std::vector<Seen> Recorded(RecordingOwner& owner, const std::function<void()>& act)
{
    owner.seen.clear();
    act();
    return owner.seen;
}

// A grid wired to a recording owner, with cell (2,2) holding "old" and the grid not modified, so
// each case starts from the same known state.
struct Fixture {
    GridProbe grid{6, 4, 1, 1};
    RecordingOwner owner;
    Fixture()
    {
        // Hands the owner a pointer back to the grid it is answering for.
        owner.grid = &grid;
        grid.SetNotify(&owner);
        grid.SetItemText(2, 2, QStringLiteral("old"));
        // Resets the flag that the setup write raised, so later checks of the modified state
        // reflect only what the test itself did.
        grid.SetModified(false);
    }
};

// Each case is a setup, an act and the exact sequence of (code, row, col) the owner must receive;
// an empty sequence means the grid sent nothing at all.
TEST(GridNotify, OrderOfNotificationsTable)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        std::function<void(Fixture&)> act;
        std::vector<Seen> expected;
    };
    // In "select all", the change-pending notice names the left-click-down cell (3,1) and the
    // changed notice names the focus cell (4,2); with selection off both name (-1,-1). Setting the
    // same text, or clearing an already empty cell as (2,3) is, stops after the begin notice.
    // Read-only cells, a read-only grid and places outside the grid get no notice.
    const Case cases[] = {
        {"select all", [](Fixture& f) { f.grid.m_LeftClickDownCell = CCellID(3, 1); f.grid.SetFocusCell(4, 2); },
         [](Fixture& f) { f.grid.OnEditSelectAll(); }, {{LVN_ITEMCHANGING, 3, 1}, {LVN_ITEMCHANGED, 4, 2}}},
        {"select all with selection off", [](Fixture& f) { f.grid.SetSelectionEnabled(false); },
         [](Fixture& f) { f.grid.OnEditSelectAll(); }, {{LVN_ITEMCHANGING, -1, -1}, {LVN_ITEMCHANGED, -1, -1}}},
        {"checked set", nullptr, [](Fixture& f) { f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")); },
         {{LVN_BEGINLABELEDIT, 2, 2}, {LVN_ENDLABELEDIT, 2, 2}}},
        {"checked set of the same text", nullptr,
         [](Fixture& f) { f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("old")); }, {{LVN_BEGINLABELEDIT, 2, 2}}},
        {"checked set refused at the start", [](Fixture& f) { f.owner.answerBegin = -1; },
         [](Fixture& f) { f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")); }, {{LVN_BEGINLABELEDIT, 2, 2}}},
        {"checked set on a read-only cell", [](Fixture& f) { f.grid.GetCell(2, 2)->SetState(STATE_READONLY); },
         [](Fixture& f) { f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")); }, {}},
        {"checked set on a read-only grid", [](Fixture& f) { f.grid.m_bEditable = false; },
         [](Fixture& f) { f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")); }, {}},
        {"checked set outside the grid", nullptr,
         [](Fixture& f) { f.grid.ValidateAndModifyCellContents(9, 9, QStringLiteral("new")); }, {}},
        {"clearing two cells, one already empty", nullptr, [](Fixture& f) { f.grid.ClearCells(CCellRange(2, 2, 2, 3)); },
         {{LVN_BEGINLABELEDIT, 2, 2}, {LVN_ENDLABELEDIT, 2, 2}, {LVN_BEGINLABELEDIT, 2, 3}}},
    };
    // A fresh fixture per case keeps one case's setup, such as a read-only grid, from leaking into
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Cases that need no setup leave it null.
        if (c.setup) c.setup(f);
        EXPECT_EQ(Recorded(f.owner, [&] { c.act(f); }), c.expected);
    }
}

// The owner's last proposal shows it was handed the new text before it answered, and acceptance
// marks both the cell and the grid as modified.
TEST(GridNotify, AcceptedCheckedSetMarksCellAndGridAndShowsTheProposalToTheOwner)
{
    Fixture f;
    EXPECT_TRUE(f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")));
    EXPECT_EQ(f.owner.lastProposal, "new");
    EXPECT_EQ(f.grid.GetItemText(2, 2), QString("new"));
    EXPECT_TRUE(f.grid.GetItemState(2, 2) & STATE_MODIFIED);
    EXPECT_TRUE(f.grid.GetModified());
}

// begin and end are the owner's answers to the start and end notices; -1 refuses and 0 consents.
TEST(GridNotify, RefusalsLeaveTextAndModifiedStateAsTheyWere)
{
    struct Case { const char* name; long begin, end; bool cellModifiedBefore, gridModifiedBefore; };
    const Case cases[] = {
        {"owner refuses the end, nothing modified before", 0, -1, false, false},
        {"owner refuses the end, both modified before", 0, -1, true, true},
        {"owner refuses the end, only the grid modified before", 0, -1, false, true},
        {"owner refuses the start", -1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.owner.answerBegin = c.begin;
        f.owner.answerEnd = c.end;
        // Marking (2,2) itself covers the "both modified" case. Marking only (3,3) makes the grid
        // modified while (2,2) stays clean.
        if (c.cellModifiedBefore) f.grid.SetModified(true, 2, 2);
        else if (c.gridModifiedBefore) f.grid.SetModified(true, 3, 3);
        EXPECT_FALSE(f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")));
        EXPECT_EQ(f.grid.GetItemText(2, 2), QString("old"));
        // The cell's flag and the grid's flag must both come out exactly as they went in,
        // whichever notice was refused.
        EXPECT_EQ(bool(f.grid.GetItemState(2, 2) & STATE_MODIFIED), c.cellModifiedBefore);
        EXPECT_EQ(f.grid.GetModified(), c.gridModifiedBefore);
    }
}

// A cell whose check refuses every text with an "x" in it.
class CheckedCell : public CGridCell {
public:
    // Refuses any text containing 'x', whatever the owner would answer.
    bool ValidateEdit(const QString& str) override { return !str.contains('x'); }
};

TEST(GridNotify, TheCellsCheckRefusesWithoutAskingTheOwner)
{
    Fixture f;
    f.grid.SetDefaultCellFactory([] { return new CheckedCell; });
    // Only cells created after the factory is set use it, so growing from 4 to 5 columns makes
    // column 4 the only checked column.
    f.grid.SetColumnCount(5); // new cells of column 4 are checked
    f.grid.SetModified(false);
    f.owner.seen.clear();
    EXPECT_FALSE(f.grid.ValidateAndModifyCellContents(2, 4, QStringLiteral("xyz")));
    // Only the begin notice was sent: the cell's own check refused before the owner was asked
    // about the end.
    EXPECT_EQ(f.owner.seen, (std::vector<Seen>{{LVN_BEGINLABELEDIT, 2, 4}}));
    EXPECT_EQ(f.grid.GetItemText(2, 4), QString());
    EXPECT_FALSE(f.grid.GetModified());
    // The same checked cell accepts text without an 'x'.
    EXPECT_TRUE(f.grid.ValidateAndModifyCellContents(2, 4, QStringLiteral("abc")));
}

// An owner that empties the grid while it answers.
class DestructiveOwner : public IGridNotify {
public:
    CGridCtrl* grid = nullptr;
    long OnGridNotify(const NMGRIDVIEW& nm) override
    {
        // Consents to every notice except the end of an edit.
        if (nm.hdr.code != LVN_ENDLABELEDIT) return 0;
        // Empties the grid before refusing, so the grid must cope with its rows vanishing inside
        // its own call.
        grid->DeleteAllItems();
        return -1;
    }
};

TEST(GridNotify, AnOwnerMayChangeTheGridWhileItAnswers)
{
    GridProbe grid(4, 4, 1, 1);
    DestructiveOwner owner;
    owner.grid = &grid;
    grid.SetNotify(&owner);
    grid.SetItemText(2, 2, QStringLiteral("old"));
    // The refusal still comes back as false, even though the cell being edited no longer exists.
    EXPECT_FALSE(grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new")));
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(BrokenInvariant(grid), "");
}

// Being both the parent widget and a recording owner lets the parent receive the notifications
// when no owner is set.
class OwningParent : public QWidget, public RecordingOwner {};

TEST(GridNotify, WithoutAnOwnerTheParentIsAskedAndNoTargetMeansConsent)
{
    OwningParent parent;
    auto* grid = new GridProbe(3, 3, 1, 1, &parent);
    grid->SetControlId(1108);
    grid->ValidateAndModifyCellContents(1, 1, QStringLiteral("a"));
    // Two notices reach the parent: the begin and the end of the edit.
    EXPECT_EQ(parent.seen.size(), 2u);

    GridProbe orphan(3, 3, 1, 1);
    // With neither owner nor parent, the notice returns 0, which the grid reads as consent, so the
    // set at the next step succeeds.
    EXPECT_EQ(orphan.SendMessageToParent(1, 1, LVN_BEGINLABELEDIT), 0);
    EXPECT_TRUE(orphan.ValidateAndModifyCellContents(1, 1, QStringLiteral("a")));
}

TEST(GridNotify, NotificationsAreSignalsTooAndTheClickCommandArrivesQueued)
{
    Fixture f;
    std::vector<Seen> signalled;
    int commands = 0;
    QObject::connect(&f.grid, &CGridCtrl::notified,
                     [&](int code, int row, int col) { signalled.push_back({code, row, col}); });
    QObject::connect(&f.grid, &CGridCtrl::commandPosted, [&](int) { ++commands; });
    f.grid.ValidateAndModifyCellContents(2, 2, QStringLiteral("new"));
    // The signal carries the same codes and places, in the same order, as the calls to the owner.
    EXPECT_EQ(signalled, f.owner.seen);

    f.grid.PostCommandToParent();
    // The command is queued, so it arrives only once the event loop runs.
    EXPECT_EQ(commands, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(commands, 1);
}

// ---- virtual mode -------------------------------------------------------------

TEST(GridVirtualMode, TextsComeFromTheOwnersDisplayRequest)
{
    GridProbe grid;
    RecordingOwner owner;
    grid.SetNotify(&owner);
    grid.SetVirtualMode(true);
    grid.SetRowCount(100000);
    grid.SetColumnCount(5);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    // Even with 100000 rows, no row storage is allocated in virtual mode.
    EXPECT_TRUE(grid.m_RowData.empty());

    EXPECT_EQ(grid.GetItemText(3, 2), QString("r3c2"));
    EXPECT_EQ(grid.GetItemText(99999, 4), QString("r99999c4"));
    // Each text read costs one display request to the owner.
    EXPECT_EQ(owner.dispRequests, 2);
    // Writing text or replacing a cell is refused in virtual mode.
    EXPECT_FALSE(grid.SetItemText(3, 2, QStringLiteral("x")));
    EXPECT_FALSE(grid.SetCell(3, 2, nullptr));
    // Row 100000 is one past the last row, so the read gives empty text.
    EXPECT_EQ(grid.GetItemText(100000, 0), QString());

    // The record carries what the grid knows of the place.
    EXPECT_EQ(grid.GetItemState(0, 0) & (STATE_FIXED | STATE_FIXEDROW | STATE_FIXEDCOL),
              unsigned(STATE_FIXED | STATE_FIXEDROW | STATE_FIXEDCOL));
    // Focus and selection are kept by the grid itself, so they show in the state even though no
    // cells are stored. The range covers rows 5 and 6 of column 3, which gives a count of 2.
    grid.SetFocusCell(5, 3);
    grid.SetSelectedRange(5, 3, 6, 3);
    EXPECT_EQ(grid.GetItemState(5, 3) & (STATE_FOCUSED | STATE_SELECTED), unsigned(STATE_FOCUSED | STATE_SELECTED));
    EXPECT_TRUE(grid.IsCellSelected(6, 3));
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    // Sorting is refused in virtual mode.
    EXPECT_FALSE(grid.SortTextItems(2, true));
}

TEST(GridVirtualMode, ACallbackAnswersInsteadOfTheOwner)
{
    GridProbe grid(3, 3, 0, 0);
    RecordingOwner owner;
    grid.SetNotify(&owner);
    grid.SetVirtualMode(true);
    grid.SetRowCount(3);
    grid.SetColumnCount(3);
    grid.SetCallbackFunc(
        [](GRIDDISPINFO* info, std::intptr_t lParam) {
            // For row 2, column 1 and lParam 1000, this gives 2*10+1+1000 = 1021.
            info->item.strText = QString::number(info->item.row * 10 + info->item.col + int(lParam));
            return true;
        },
        1000);
    EXPECT_EQ(grid.GetItemText(2, 1), QString("1021"));
    // The owner is not asked when a callback is set.
    EXPECT_EQ(owner.dispRequests, 0);
}

TEST(GridVirtualMode, MeasuringIsFramedByCacheHintsAndEachGridHasItsOwnCell)
{
    GridProbe grid;
    RecordingOwner owner;
    grid.SetNotify(&owner);
    grid.SetVirtualMode(true);
    grid.SetRowCount(50);
    grid.SetColumnCount(4);
    grid.SetFixedRowCount(1);
    grid.AutoSizeColumn(2, GVS_DATA);
    // Sizing column 2 first hints at its non-fixed rows, 1 to 49. It then sends the all -1 range
    // to close the hint.
    EXPECT_EQ(owner.hints, (std::vector<CCellRange>{CCellRange(1, 2, 49, 2), CCellRange(-1, -1, -1, -1)}));
    owner.hints.clear();
    grid.AutoSizeRow(3);
    // A row hint spans all four columns, 0 to 3.
    EXPECT_EQ(owner.hints, (std::vector<CCellRange>{CCellRange(3, 0, 3, 3), CCellRange(-1, -1, -1, -1)}));

    GridProbe other;
    other.SetNotify(&owner);
    other.SetVirtualMode(true);
    other.SetRowCount(2);
    other.SetColumnCount(2);
    // Both grids share one owner, yet each returns its own cell, bound to itself.
    CGridCellBase* mine = grid.GetCell(1, 1);
    CGridCellBase* theirs = other.GetCell(1, 1);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine->GetGrid(), &grid);
}

} // namespace

#include "GridViewSupport.h"

namespace {

TEST(GridVirtualMode, PaintingAsksForTheVisibleRangeFirst)
{
    GridProbe grid;
    RecordingOwner owner;
    grid.SetNotify(&owner);
    grid.SetVirtualMode(true);
    grid.SetRowCount(1000);
    grid.SetColumnCount(10);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    gridtest::Show(grid, QSize(300, 200));
    // Clearing after the grid is shown means only the requests made by the grab below are counted.
    owner.hints.clear();
    owner.dispRequests = 0;
    (void)gridtest::Grab(grid);
    const CCellRange visible = grid.GetVisibleNonFixedCellRange();
    ASSERT_TRUE(visible.IsValid());
    ASSERT_GE(owner.hints.size(), 2u);
    // The first hint is the visible non-fixed range, sent before any text is asked for. The last
    // hint is the all -1 range.
    EXPECT_EQ(owner.hints.front(), visible);
    EXPECT_EQ(owner.hints.back(), CCellRange(-1, -1, -1, -1));
    EXPECT_GT(owner.dispRequests, 0);
    // Of the 1000 rows, fewer than 20 fit in the 200-pixel-high view.
    EXPECT_LT(visible.GetMaxRow(), 20); // only what is seen is asked for
}

} // namespace
