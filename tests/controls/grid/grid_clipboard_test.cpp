// Clipboard and drag and drop of the grid: the text a copy puts on the
// clipboard, pasting foreign text and the grid's own format, refusals by the
// owner, and drags over and onto the grid as synthetic events.
#include "GridClipboardLogic.h"
#include "GridTestSupport.h"
#include "GridViewSupport.h"
#include "OwnLoopCounter.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

using namespace gridtest;

namespace {

// The grid's own clipboard format, held as a QString because QMimeData's hasFormat and data take
// one; a copy offers it beside plain text, and a paste prefers it when it is there.
const QString kOwnFormat = QString::fromLatin1(gridlogic::kGridCellsMime);

// Reads only the plain-text form of the system clipboard, so every expectation about what a copy
// or cut wrote compares that form.
QString ClipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// Puts text on the clipboard as another program would: plain text only, without the grid's own
// format. A paste then takes the foreign path, which splits at commas as well as tabs and trims
// each field.
void PutForeignText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of the QMimeData, which is why it is made with new and never
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

class GridClipboard : public ::testing::Test {
protected:
    // Runs once, before the first test of the fixture.
    static void SetUpTestSuite() { PinLook(); }

    // rows x cols without fixed cells, texts "r<row>c<col>".
    std::unique_ptr<TestGrid> MakeGrid(int rows, int cols, int fixed = 0)
    {
        // The one fixed count is passed for both fixed rows and fixed columns, so MakeGrid(4, 4,
        // 1) makes row 0 and column 0 fixed, which the drag tests treat as fixed cells.
        auto grid = std::make_unique<TestGrid>(rows, cols, fixed, fixed);
        // Every cell starts with a text naming its position, so a cell that a paste or cut left
        // alone still reads as, say, "r1c2".
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) grid->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        // Showing the grid at 400 x 300 gives the viewport a size and lays the cells out where the
        // drag tests aim their points.
        Show(*grid, {400, 300});
        return grid;
    }
};

TEST_F(GridClipboard, CopyPutsTabSeparatedRowsAndTheOwnFormat)
{
    auto grid = MakeGrid(3, 3);
    grid->SetItemText(0, 0, QStringLiteral("1"));
    grid->SetItemText(0, 1, QStringLiteral("2"));
    grid->SetItemText(1, 0, QStringLiteral("3"));
    grid->SetItemText(1, 1, QStringLiteral("4"));
    // The 2 x 2 block is copied as rows joined by a line feed and fields joined by a tab, with no
    // separator after the last field or line.
    grid->SetSelectedRange(0, 0, 1, 1);
    grid->OnEditCopy();
    EXPECT_EQ(ClipboardText(), QStringLiteral("1\t2\n3\t4"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // ASSERT stops the test here when the own format is missing, so the next line never reads a
    // format that is absent.
    ASSERT_TRUE(data->hasFormat(kOwnFormat));
    EXPECT_EQ(QString::fromUtf8(data->data(kOwnFormat)), QStringLiteral("1\t2\n3\t4"));

    // Only the diagonal selected: unselected cells are empty fields.
    grid->SetSelectedRange(-1, -1, -1, -1);
    // With only (0, 0) and (1, 1) selected, the copy still spans their bounding rectangle, so the
    // unselected (0, 1) and (1, 0) come out as empty fields: "1\t\n\t4".
    grid->SetItemState(0, 0, grid->GetItemState(0, 0) | STATE_SELECTED);
    grid->SetItemState(1, 1, grid->GetItemState(1, 1) | STATE_SELECTED);
    grid->OnEditCopy();
    EXPECT_EQ(ClipboardText(), QStringLiteral("1\t\n\t4"));

    // A hidden column inside the range leaves no field behind.
    grid->SetColumnWidth(1, 0);
    grid->SetSelectedRange(0, 0, 0, 2);
    grid->OnEditCopy();
    EXPECT_EQ(ClipboardText(), QStringLiteral("1\tr0c2"));
}

TEST_F(GridClipboard, NothingSelectedLeavesTheClipboardAlone)
{
    auto grid = MakeGrid(2, 2);
    // This text must survive both calls below, which shows that the direct calls do nothing with
    // no cell selected, apart from the menu rule that disables Copy.
    PutForeignText(QStringLiteral("keep"));
    EXPECT_FALSE(grid->IsEditCommandEnabled(EditCommand::Copy));
    grid->OnEditCopy();
    grid->OnEditCut();
    EXPECT_EQ(ClipboardText(), QStringLiteral("keep"));
    // Cut with nothing selected empties no cell either.
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("r0c0"));
}

struct PasteCase {
    const char* name;
    QString text;
    std::vector<std::vector<const char*>> expected; // rows 0..2 of columns 0..2 after pasting at (0, 0)
};

TEST_F(GridClipboard, PasteOfForeignTextFillsCellsFromTheStart)
{
    // Each case pastes at (0, 0) of a fresh 3 x 3 grid. In the third case the fourth field has no
    // column and the fourth line "7" has no row, so both are dropped. In the fourth case the empty
    // line leaves row 1 untouched and "b" lands in row 2.
    const PasteCase cases[] = {
        {"comma separates", "a,b", {{"a", "b", "r0c2"}, {"r1c0", "r1c1", "r1c2"}}},
        {"tab, CR LF", "a\tb\r\nc", {{"a", "b", "r0c2"}, {"c", "r1c1", "r1c2"}}},
        {"extra fields and lines fall off", "1,2,3,4\n5\n6\n7", {{"1", "2", "3"}, {"5", "r1c1", "r1c2"}, {"6", "r2c1", "r2c2"}}},
        {"empty line keeps its row", "a\n\nb", {{"a", "r0c1", "r0c2"}, {"r1c0", "r1c1", "r1c2"}, {"b", "r2c1", "r2c2"}}},
        {"empty field empties its cell", "a,,b", {{"a", "", "b"}}},
    };
    for (const PasteCase& c : cases) {
        // A fresh grid for each case, so a paste never sees texts left by an earlier case.
        auto grid = MakeGrid(3, 3);
        // The paste starts at the focus cell.
        grid->SetFocusCell(0, 0);
        PutForeignText(c.text);
        grid->OnEditPaste();
        // Only the rows a case lists are checked; the last case checks row 0 alone.
        for (size_t r = 0; r < c.expected.size(); ++r)
            for (size_t col = 0; col < c.expected[r].size(); ++col)
                EXPECT_EQ(grid->GetItemText(int(r), int(col)), QString::fromUtf8(c.expected[r][col]))
                    << c.name << " at " << r << "," << col;
    }
}

TEST_F(GridClipboard, PasteSelectsThePastedBlockAndSkipsHiddenRows)
{
    auto grid = MakeGrid(5, 4, 1);
    grid->SetRowHeight(2, 0);
    grid->SetFocusCell(2, 1); // a hidden row: pasting starts at the next one shown
    PutForeignText(QStringLiteral("a\tb\nc\td"));
    grid->OnEditPaste();
    // The hidden row 2 keeps its text. The two pasted lines go to rows 3 and 4, the next rows
    // shown.
    EXPECT_EQ(grid->GetItemText(2, 1), QStringLiteral("r2c1"));
    EXPECT_EQ(grid->GetItemText(3, 1), QStringLiteral("a"));
    EXPECT_EQ(grid->GetItemText(3, 2), QStringLiteral("b"));
    EXPECT_EQ(grid->GetItemText(4, 1), QStringLiteral("c"));
    EXPECT_EQ(grid->GetItemText(4, 2), QStringLiteral("d"));
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(2, 1, 4, 2)) << "from the start cell to the last pasted";
}

TEST_F(GridClipboard, TheOwnFormatKeepsCommasAndSpacesForeignTextSplits)
{
    auto grid = MakeGrid(2, 3);
    grid->SetItemText(0, 0, QStringLiteral("1,5"));
    grid->SetItemText(0, 1, QStringLiteral(" x "));
    grid->SetSelectedRange(0, 0, 0, 1);
    // The copy puts the own format on the clipboard. The two texts are then emptied, so the paste
    // below can only have come from that format.
    grid->OnEditCopy();
    grid->SetItemText(0, 0, QString());
    grid->SetItemText(0, 1, QString());

    // No foreign text was put on the clipboard in between, so this paste reads the own format and
    // lands at (0, 0), the corner of the range still selected. The comma in "1,5" and the spaces
    // of " x " survive because the own format splits at tabs only and trims nothing.
    grid->OnEditPaste();
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("1,5"));
    EXPECT_EQ(grid->GetItemText(0, 1), QStringLiteral(" x "));
    // Only two fields were copied, so the third column keeps its text.
    EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("r0c2"));

    // A tab inside a cell is a field separator all the same (texts are not
    // quoted, so other programs read them as they are): it moves on.
    grid->SetItemText(1, 0, QStringLiteral("a\tb"));
    grid->SetSelectedRange(1, 0, 1, 0);
    grid->OnEditCopy();
    EXPECT_EQ(ClipboardText(), QStringLiteral("a\tb"));
    grid->SetSelectedRange(1, 1, 1, 1);
    // Pasting the copied "a\tb" at (1, 1) fills two cells, "a" and "b".
    grid->OnEditPaste();
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("a"));
    EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("b"));

    // The same text from another program splits at the comma and is trimmed.
    PutForeignText(QStringLiteral("1,5\t x "));
    grid->SetSelectedRange(0, 0, 0, 0);
    grid->OnEditPaste();
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("1"));
    EXPECT_EQ(grid->GetItemText(0, 1), QStringLiteral("5"));
    EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("x"));
}

// Refuses the checked set of one cell.
class RefusingOwner : public IGridNotify {
public:
    // The one cell whose begin-edit notice the owner refuses.
    CCellID refused;
    long OnGridNotify(const NMGRIDVIEW& nm) override
    {
        // Answers -1 only for LVN_BEGINLABELEDIT on the refused cell and 0 for every other notice.
        // The expectations below show that paste and cut leave a refused cell alone.
        return nm.hdr.code == LVN_BEGINLABELEDIT && CCellID(nm.iRow, nm.iColumn) == refused ? -1 : 0;
    }
};

TEST_F(GridClipboard, TheOwnerMayRefuseSingleCells)
{
    auto grid = MakeGrid(2, 2);
    RefusingOwner owner;
    owner.refused = CCellID(0, 1);
    // The grid keeps a pointer to an owner on the stack. The owner is destroyed before the grid,
    // which was declared earlier, so the pointer is cleared at the end.
    grid->SetNotify(&owner);

    // Two lines of two comma-separated fields fill the whole 2 x 2 grid from (0, 0), except the
    // refused (0, 1).
    PutForeignText(QStringLiteral("a,b\nc,d"));
    grid->SetFocusCell(0, 0);
    grid->OnEditPaste();
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("a"));
    EXPECT_EQ(grid->GetItemText(0, 1), QStringLiteral("r0c1")) << "refused";
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("d"));

    grid->SetSelectedRange(0, 0, 1, 1);
    grid->OnEditCut();
    // Cut copies every selected text, the refused cell's "r0c1" included, but empties only the
    // cells that were not refused.
    EXPECT_EQ(ClipboardText(), QStringLiteral("a\tr0c1\nc\td"));
    EXPECT_EQ(grid->GetItemText(0, 0), QString());
    EXPECT_EQ(grid->GetItemText(0, 1), QStringLiteral("r0c1")) << "refused";
    EXPECT_EQ(grid->GetItemText(1, 0), QString());
    grid->SetNotify(nullptr);
}

TEST_F(GridClipboard, AGridThatIsNotEditableNeitherCutsNorPastes)
{
    auto grid = MakeGrid(2, 2);
    grid->m_bEditable = false;
    grid->SetSelectedRange(0, 0, 0, 0);
    PutForeignText(QStringLiteral("keep"));
    // With m_bEditable off, cut neither writes the clipboard nor empties (0, 0).
    grid->OnEditCut();
    EXPECT_EQ(ClipboardText(), QStringLiteral("keep"));
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("r0c0"));
    grid->OnEditPaste();
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("r0c0"));
    grid->OnEditCopy();
    EXPECT_EQ(ClipboardText(), QStringLiteral("r0c0")) << "copying needs no editing";
}

// ---- drag and drop --------------------------------------------------------

struct Drag {
    // Each event sent below holds a pointer to this QMimeData; as a member, it lives as long as
    // the Drag.
    QMimeData data;
    explicit Drag(const QString& text) { data.setText(text); }

    bool Enter(CGridCtrl& grid, QPoint at, Qt::KeyboardModifiers mods, Qt::DropAction* action)
    {
        // Copy and move are both offered, so the grid's choice shows in dropAction: Control gives
        // a copy and no modifier gives a move.
        QDragEnterEvent e(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        // sendEvent delivers the event synchronously to the viewport, so the highlight and the
        // answer are already set when it returns.
        QCoreApplication::sendEvent(grid.viewport(), &e);
        *action = e.dropAction();
        return e.isAccepted();
    }
    bool Move(CGridCtrl& grid, QPoint at, Qt::KeyboardModifiers mods, Qt::DropAction* action)
    {
        QDragMoveEvent e(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(grid.viewport(), &e);
        *action = e.dropAction();
        return e.isAccepted();
    }
    bool Drop(CGridCtrl& grid, QPoint at, Qt::DropAction proposed)
    {
        // The drop offers only the action the last move chose, and setDropAction makes that action
        // the chosen one the handler reads.
        QDropEvent e(at, proposed, &data, Qt::LeftButton, Qt::NoModifier);
        e.setDropAction(proposed);
        QCoreApplication::sendEvent(grid.viewport(), &e);
        return e.isAccepted();
    }
};

// The middle of cell (row, col) with rows of 20 and columns of 60 pixels.
QPoint Middle(int row, int col)
{
    // Column col starts at col * 60 and row row at row * 20, so adding half of each lands in the
    // middle of the cell: Middle(1, 2) is (150, 30).
    return QPoint(col * 60 + 30, row * 20 + 10);
}

TEST_F(GridClipboard, DragsOverTheGridHighlightOneEditableCell)
{
    auto grid = MakeGrid(4, 4, 1);
    // Drag and drop is off unless switched on, as WithoutDragAndDropNothingIsTaken shows.
    grid->m_bAllowDragAndDrop = true;
    // A read-only cell, which must refuse the drag further down.
    grid->SetItemState(2, 2, grid->GetItemState(2, 2) | STATE_READONLY);
    Drag drag(QStringLiteral("z"));
    Qt::DropAction action = Qt::IgnoreAction;

    // Entering (1, 1) with Control chooses a copy and highlights that cell.
    ASSERT_TRUE(drag.Enter(*grid, Middle(1, 1), Qt::ControlModifier, &action));
    EXPECT_EQ(action, Qt::CopyAction) << "Ctrl makes a copy";
    EXPECT_TRUE(grid->GetItemState(1, 1) & STATE_DROPHIGHLIGHTED);

    // Moving on to (1, 2) without a modifier switches to a move and moves the highlight with it.
    EXPECT_TRUE(drag.Move(*grid, Middle(1, 2), Qt::NoModifier, &action));
    EXPECT_EQ(action, Qt::MoveAction);
    EXPECT_FALSE(grid->GetItemState(1, 1) & STATE_DROPHIGHLIGHTED) << "one highlighted cell at a time";
    EXPECT_TRUE(grid->GetItemState(1, 2) & STATE_DROPHIGHLIGHTED);

    // Both refusals also forget the last cell dragged over, leaving it at (-1, -1), and drop the
    // highlight of (1, 2).
    EXPECT_FALSE(drag.Move(*grid, Middle(2, 2), Qt::NoModifier, &action)) << "read-only cell";
    EXPECT_FALSE(drag.Move(*grid, Middle(0, 2), Qt::NoModifier, &action)) << "fixed cell";
    EXPECT_EQ(grid->m_LastDragOverCell, CCellID(-1, -1));
    EXPECT_FALSE(grid->GetItemState(1, 2) & STATE_DROPHIGHLIGHTED);

    // Leaving the grid must clear every highlight, so all 16 cells are checked.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(grid->viewport(), &leave);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FALSE(grid->GetItemState(r, c) & STATE_DROPHIGHLIGHTED);
}

TEST_F(GridClipboard, ADropPastesAtTheHighlightedCellAndSelectsNothing)
{
    auto grid = MakeGrid(4, 4, 1);
    grid->m_bAllowDragAndDrop = true;
    // A selection and a focus cell before the drop, both of which the drop then clears.
    grid->SetSelectedRange(1, 1, 1, 1);
    grid->SetFocusCell(1, 1);
    Drag drag(QStringLiteral("p\tq"));
    Qt::DropAction action = Qt::IgnoreAction;
    // The drag enters at (2, 1) and moves on to (2, 2), so the drop lands on the highlighted cell
    // with the action the move returned.
    ASSERT_TRUE(drag.Enter(*grid, Middle(2, 1), Qt::NoModifier, &action));
    ASSERT_TRUE(drag.Move(*grid, Middle(2, 2), Qt::NoModifier, &action));
    EXPECT_TRUE(drag.Drop(*grid, Middle(2, 2), action));
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("p"));
    EXPECT_EQ(grid->GetItemText(2, 3), QStringLiteral("q"));
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    // After the drop no cell is selected and no cell has the focus, although (1, 1) had both
    // before.
    EXPECT_EQ(grid->GetFocusCell(), CCellID(-1, -1));
    EXPECT_FALSE(grid->GetItemState(2, 2) & STATE_DROPHIGHLIGHTED);
}

TEST_F(GridClipboard, WithoutDragAndDropNothingIsTaken)
{
    auto grid = MakeGrid(4, 4, 1);
    Drag drag(QStringLiteral("z"));
    Qt::DropAction action = Qt::IgnoreAction;
    // With m_bAllowDragAndDrop left off, both entering and dropping are refused, and the cell
    // keeps its text.
    EXPECT_FALSE(drag.Enter(*grid, Middle(1, 1), Qt::NoModifier, &action));
    EXPECT_FALSE(drag.Drop(*grid, Middle(1, 1), Qt::CopyAction));
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("r1c1"));
}

TEST_F(GridClipboard, DraggingTheSelectionOutTellsTheOwnerAndLeavesTheCells)
{
    auto grid = MakeGrid(4, 4, 1);
    RecordingOwner owner;
    grid->SetNotify(&owner);
    grid->SetSelectedRange(2, 2, 3, 3);
    // Drag and drop is still off, so no notice reaches the owner.
    grid->OnBeginDrag();
    EXPECT_TRUE(owner.seen.empty()) << "drag and drop is off";

    grid->m_bAllowDragAndDrop = true;
    // Counts the loops opened and closed from here on; the single drag should open one and close
    // one.
    wbtest::OwnLoopCounter loops;
    grid->OnBeginDrag(); // the drag ends at once without a window system
    EXPECT_EQ(loops.opened, 1) << "the drag's loop is announced";
    EXPECT_EQ(loops.closed, 1);
    ASSERT_FALSE(owner.seen.empty());
    // The last notice is LVN_BEGINDRAG at (2, 2), the top-left cell of the selection.
    EXPECT_EQ(owner.seen.back(), (Seen{LVN_BEGINDRAG, 2, 2}));
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("r2c2")) << "no move happened";
    grid->SetNotify(nullptr);

    grid->SetFocusCell(2, 2);
    QPoint hotSpot;
    // The drag image is taken at the focus cell (2, 2) and is the size of one cell, 60 x 20, with
    // its hot spot at the lower-right corner.
    const QPixmap image = grid->CreateDragImage(&hotSpot);
    EXPECT_EQ(image.size(), QSize(60, 20));
    EXPECT_EQ(hotSpot, QPoint(60, 20)) << "the lower right corner";
}

TEST_F(GridClipboard, TheDropTargetServesOnlyItsGrid)
{
    auto grid = MakeGrid(3, 3, 1);
    EXPECT_TRUE(grid->m_DropTarget.IsRegistered()) << "registered when the grid got its size";
    EXPECT_TRUE(grid->viewport()->acceptDrops());
    EXPECT_FALSE(grid->m_DropTarget.Register(grid.get())) << "a second registration";

    CGridDropTarget fresh;
    // A target without a grid refuses registration and answers DROPEFFECT_NONE even for this
    // grid's viewport.
    EXPECT_FALSE(fresh.Register(nullptr));
    EXPECT_EQ(fresh.OnDragScroll(grid->viewport(), MK_CONTROL, QPoint()), DROPEFFECT_NONE) << "not its grid";

    QWidget other;
    // The registered target answers by the key state: MK_CONTROL gives a copy, 0 gives a move, and
    // a widget other than its viewport gets DROPEFFECT_NONE.
    EXPECT_EQ(grid->m_DropTarget.OnDragScroll(grid->viewport(), MK_CONTROL, QPoint()), DROPEFFECT_COPY);
    EXPECT_EQ(grid->m_DropTarget.OnDragScroll(grid->viewport(), 0, QPoint()), DROPEFFECT_MOVE);
    EXPECT_EQ(grid->m_DropTarget.OnDragScroll(&other, 0, QPoint()), DROPEFFECT_NONE);
    QMimeData data;
    data.setText(QStringLiteral("z"));
    // Entering is refused while drag and drop is off, so it is switched on before OnDragEnter;
    // even then, another widget gets DROPEFFECT_NONE.
    grid->m_bAllowDragAndDrop = true;
    EXPECT_EQ(grid->m_DropTarget.OnDragEnter(&other, &data, 0, Middle(1, 1)), DROPEFFECT_NONE);
    EXPECT_EQ(grid->m_DropTarget.OnDragEnter(grid->viewport(), &data, 0, Middle(1, 1)), DROPEFFECT_MOVE);

    // Revoking also stops the viewport from accepting drops.
    grid->m_DropTarget.Revoke();
    EXPECT_FALSE(grid->m_DropTarget.IsRegistered());
    EXPECT_FALSE(grid->viewport()->acceptDrops());
    grid->m_DropTarget.Revoke(); // harmless twice
}

} // namespace
