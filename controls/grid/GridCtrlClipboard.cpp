// Grid control: clipboard and drag and drop. Cell texts travel as plain
// text, tab-separated, one line per row; a copy made by a grid also carries
// the same text in a private format that pastes by tabs only. Every change
// to a cell goes through the checked set, so the owner can refuse each one.
#include "GridCtrl.h"

#include "GridClipboardLogic.h"
#include "GridPainting.h"
#include "OwnLoop.h"

#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <vector>

using namespace gridlogic;

namespace {

// Ctrl held means copy and anything else means move, so MK_CONTROL gives DROPEFFECT_COPY and 0
// gives DROPEFFECT_MOVE.
DROPEFFECT EffectFor(unsigned dwKeyState)
{
    return (dwKeyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// Only Control is carried over; Shift or Alt alone gives 0, so such a drag still moves.
unsigned KeyState(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ControlModifier) ? MK_CONTROL : 0u;
}

// Any effect other than copy or move, DROPEFFECT_NONE included, becomes IgnoreAction.
Qt::DropAction ActionFor(DROPEFFECT effect)
{
    switch (effect) {
    case DROPEFFECT_COPY: return Qt::CopyAction;
    case DROPEFFECT_MOVE: return Qt::MoveAction;
    default: return Qt::IgnoreAction;
    }
}

DROPEFFECT EffectOf(Qt::DropAction action)
{
    return action == Qt::CopyAction ? DROPEFFECT_COPY : action == Qt::MoveAction ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
}

// Null data offers nothing; plain text or the grid's own format is enough.
bool OffersText(const QMimeData* data)
{
    return data && (data->hasText() || data->hasFormat(QLatin1String(kGridCellsMime)));
}

} // namespace

// Passes an empty text to every selected cell through the checked set, one cell at a time; does
// nothing when the grid is not editable.
void CGridCtrl::CutSelectedText()
{
    if (!m_bEditable) return;
    // The owner may change the grid while it answers; work from a copy.
    std::vector<CCellID> cells;
    cells.reserve(size_t(m_SelectedCellMap.size()));
    for (const CCellID id : m_SelectedCellMap) cells.push_back(id);
    for (const CCellID& id : cells) ValidateAndModifyCellContents(id.row, id.col, QString());
}

// Walks the bounding range of the selection and skips rows of height 0 and columns of width 0.
// Inside the range only cells with the selected bit add their text, so unselected cells leave
// empty fields. Returns null when nothing valid is selected; the caller owns the data.
QMimeData* CGridCtrl::CopyTextFromGrid()
{
    const CCellRange range = GetSelectedCellRange();
    if (!IsValid(range)) return nullptr;
    // Virtual mode: the owner is told the range before the walk, and the hint is lifted afterwards
    // with an invalid range.
    if (m_bVirtualMode) SendCacheHintToParent(range);
    const QString text = JoinCellTexts(
        range, [this](int row) { return GetRowHeight(row) != 0; },
        [this](int col) { return GetColumnWidth(col) != 0; },
        [this](int row, int col, QString& out) {
            const CGridCellBase* cell = GetCell(row, col);
            if (cell && (cell->GetState() & STATE_SELECTED)) out += cell->GetText();
        },
        qsizetype(range.Count()) * 8);
    if (m_bVirtualMode) SendCacheHintToParent(CCellRange(-1, -1, -1, -1));

    auto* data = new QMimeData;
    data->setText(text);
    // The same text goes into the private format as UTF-8, so a paste into a grid splits it by
    // tabs only.
    data->setData(QLatin1String(kGridCellsMime), text.toUtf8());
    return data;
}

// Refuses an invalid start, a grid that is not editable, a read-only start cell or data without
// text. When both formats are present, the private format is used.
bool CGridCtrl::PasteTextToGrid(CCellID cell, const QMimeData* pDataObject, bool bSelectPastedCells)
{
    if (!IsValid(cell) || !m_bEditable || (GetItemState(cell.row, cell.col) & STATE_READONLY)
        || !OffersText(pDataObject))
        return false;
    const bool own = pDataObject->hasFormat(QLatin1String(kGridCellsMime));
    const QString text = own ? QString::fromUtf8(pDataObject->data(QLatin1String(kGridCellsMime)))
                             : pDataObject->text();

    // The maximum starts at -1 so that std::max grows it to the last cell written.
    CCellRange pasted(cell.row, cell.col, -1, -1);
    int rowOffset = 0;
    for (const PasteLine& line : SplitPasteText(text, own)) {
        // Hidden rows are skipped; the skip shifts every following line.
        int row = cell.row + rowOffset;
        while (row < m_nRows && GetRowHeight(row) == 0) {
            ++rowOffset;
            ++row;
        }
        if (row >= m_nRows) break; // the further lines fall off the grid
        int colOffset = 0;
        for (QStringView field : line) {
            int col = cell.col + colOffset;
            while (col < m_nCols && GetColumnWidth(col) == 0) {
                ++colOffset;
                ++col;
            }
            // A field past the last column ends its line; the rest of that line's fields are
            // dropped.
            if (!IsValid(row, col)) break;
            ValidateAndModifyCellContents(row, col, field.toString());
            // The written cell loses its selected bit; the selection is rebuilt or reset after the
            // loop.
            SetItemState(row, col, GetItemState(row, col) & ~unsigned(STATE_SELECTED));
            pasted.m_nMaxRow = std::max(pasted.m_nMaxRow, row);
            pasted.m_nMaxCol = std::max(pasted.m_nMaxCol, col);
            ++colOffset;
        }
        ++rowOffset;
    }

    // A drop passes false here, so dropped text leaves nothing selected and the whole grid is
    // repainted.
    if (bSelectPastedCells) {
        SetSelectedRange(pasted, true, true);
    } else {
        ResetSelectedRange();
        Refresh();
    }
    return true;
}

void CGridCtrl::OnEditCopy()
{
    // When nothing is selected, the clipboard is left as it was.
    if (QMimeData* data = CopyTextFromGrid()) QGuiApplication::clipboard()->setMimeData(data);
}

void CGridCtrl::OnEditCut()
{
    if (!m_bEditable) return;
    // The copy comes first, so the clipboard holds the texts as they were before the cells are
    // emptied.
    QMimeData* data = CopyTextFromGrid();
    if (!data) return;
    QGuiApplication::clipboard()->setMimeData(data);
    CutSelectedText();
}

void CGridCtrl::OnEditPaste()
{
    if (!m_bEditable) return;
    // The start cell is the top left of the selection, or else the focus cell, or else the first
    // visible non-fixed cell; with none of these valid, nothing is pasted.
    CCellID start;
    const CCellRange selection = GetSelectedCellRange();
    if (IsValid(selection)) start = selection.GetTopLeft();
    else if (IsValid(m_idCurrentCell)) start = m_idCurrentCell;
    else if (const CCellID topLeft = GetTopleftNonFixedCell(); IsValid(topLeft)) start = topLeft;
    else return;

    // An editor open on the start cell takes the text itself.
    if (const CGridCellBase* cell = GetCell(start.row, start.col); cell && cell->IsEditing()) {
        // Only a QLineEdit editor pastes by itself; any other editor falls through to the grid's
        // own paste.
        if (auto* editor = qobject_cast<QLineEdit*>(GetInPlaceEditor(cell))) {
            editor->paste();
            return;
        }
    }
    PasteTextToGrid(start, QGuiApplication::clipboard()->mimeData(), true);
}

void CGridCtrl::OnBeginDrag()
{
    // Does nothing when dragging is off or nothing is selected. The owner hears LVN_BEGINDRAG at
    // the top-left cell of the selection.
    if (!m_bAllowDragAndDrop) return;
    QMimeData* data = CopyTextFromGrid();
    if (!data) return;
    const CCellRange selection = GetSelectedCellRange();
    SendMessageToParent(selection.GetMinRow(), selection.GetMinCol(), LVN_BEGINDRAG);
    m_MouseMode = MODE_DRAGGING;
    m_bLMouseButtonDown = false;

    // The drag owns the data and deletes it when it ends.
    QDrag* drag = new QDrag(viewport());
    drag->setMimeData(data);
    const QPointer<CGridCtrl> self(this);
    Qt::DropAction result;
    {
        const COwnLoopScope loop;
        result = drag->exec(Qt::CopyAction | Qt::MoveAction);
    }
    // The drag's loop may have deleted the grid.
    if (self && result == Qt::MoveAction) CutSelectedText();
}

// Remembers the cell under the point. If that cell is editable, it is drop-highlighted and
// redrawn.
DROPEFFECT CGridCtrl::OnDragEnter(const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    if (!m_bAllowDragAndDrop || !OffersText(pDataObject)) return DROPEFFECT_NONE;
    m_LastDragOverCell = GetCellFromPt(point, false);
    if (!IsValid(m_LastDragOverCell) || !IsCellEditable(m_LastDragOverCell)) return DROPEFFECT_NONE;
    SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                 GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) | STATE_DROPHIGHLIGHTED);
    RedrawCell(m_LastDragOverCell);
    return EffectFor(dwKeyState);
}

// Off the cells, the highlight is cleared and the cell is forgotten. On the same cell, only the
// effect is returned. On a new editable cell, the highlight moves there. A non-editable cell
// returns none but leaves the old highlight in place.
DROPEFFECT CGridCtrl::OnDragOver(const QMimeData* pDataObject, unsigned dwKeyState, QPoint point)
{
    if (!m_bAllowDragAndDrop || !m_bEditable || !OffersText(pDataObject)) return DROPEFFECT_NONE;
    const CCellID cell = GetCellFromPt(point, false);
    if (!IsValid(cell)) {
        OnDragLeave();
        m_LastDragOverCell = CCellID();
        return DROPEFFECT_NONE;
    }
    if (!IsCellEditable(cell)) return DROPEFFECT_NONE;
    const DROPEFFECT effect = EffectFor(dwKeyState);
    if (cell == m_LastDragOverCell) return effect;

    if (IsValid(m_LastDragOverCell)) {
        SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                     GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) & ~unsigned(STATE_DROPHIGHLIGHTED));
        RedrawCell(m_LastDragOverCell);
    }
    m_LastDragOverCell = cell;
    SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | STATE_DROPHIGHLIGHTED);
    RedrawCell(cell);
    return effect;
}

// m_LastDragOverCell is kept, because OnDrop pastes at that cell after clearing its highlight.
void CGridCtrl::OnDragLeave()
{
    if (!IsValid(m_LastDragOverCell)) return;
    SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                 GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) & ~unsigned(STATE_DROPHIGHLIGHTED));
    RedrawCell(m_LastDragOverCell);
}

// The text lands on the last highlighted cell, not at the drop point, and it is written the same
// way for copy and move.
bool CGridCtrl::OnDrop(const QMimeData* pDataObject, DROPEFFECT dropEffect, QPoint point)
{
    (void)dropEffect;
    (void)point;
    m_MouseMode = MODE_IDLE;
    if (!m_bAllowDragAndDrop || !m_bEditable || !IsValid(m_LastDragOverCell)
        || (GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) & STATE_READONLY))
        return false;
    OnDragLeave();
    return PasteTextToGrid(m_LastDragOverCell, pDataObject, false);
}

// The hot spot is the cell's bottom-right corner: an 80 by 20 cell gives (80, 20).
QPixmap CGridCtrl::CreateDragImage(QPoint* pHotSpot)
{
    QRect rect;
    CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col);
    if (!cell || !GetCellRect(m_idCurrentCell.row, m_idCurrentCell.col, &rect) || rect.isEmpty()) return QPixmap();
    rect.moveTo(0, 0);
    if (pHotSpot) *pHotSpot = QPoint(rect.width(), rect.height());

    const QColor background = GridToQColor(m_defCell.GetBackClr());
    QPixmap image(rect.size());
    image.fill(background);
    {
        QPainter painter(&image);
        cell->Draw(&painter, m_idCurrentCell.row, m_idCurrentCell.col, rect, false);
    }
    // Every pixel in the default cell background colour becomes transparent, including cell pixels
    // that happen to have that exact colour.
    image.setMask(image.createMaskFromColor(background));
    return image;
}

// Drag events reach the grid through its drop target, which checks that
// they are meant for this grid's window. A refused enter is still taken
// (with no action), so the moves over other cells keep coming.
void CGridCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    const DROPEFFECT effect = m_DropTarget.OnDragEnter(viewport(), event->mimeData(), KeyState(event->modifiers()),
                                                       event->position().toPoint());
    if (!m_bAllowDragAndDrop || !OffersText(event->mimeData())) {
        event->ignore();
        return;
    }
    // An effect of none is accepted with IgnoreAction.
    event->setDropAction(ActionFor(effect));
    event->accept();
}

void CGridCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    const DROPEFFECT effect = m_DropTarget.OnDragOver(viewport(), event->mimeData(), KeyState(event->modifiers()),
                                                      event->position().toPoint());
    // Ignoring the event refuses a drop at this point.
    if (effect == DROPEFFECT_NONE) {
        event->ignore();
        return;
    }
    event->setDropAction(ActionFor(effect));
    event->accept();
}

void CGridCtrl::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_DropTarget.OnDragLeave(viewport());
    event->accept();
}

void CGridCtrl::dropEvent(QDropEvent* event)
{
    // The event is accepted only when the drop target reports that the paste took place.
    if (m_DropTarget.OnDrop(viewport(), event->mimeData(), EffectOf(event->dropAction()), event->position().toPoint())) {
        event->accept();
        return;
    }
    event->ignore();
}
