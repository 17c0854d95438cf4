// Grid control: what the grid tells its owner, the modified state, and the
// checked write of a text that user edits, pasting, cutting and clearing
// share. No cell is held across a notification: the owner may change the
// grid while it answers, so cells are fetched again afterwards.
#include "GridCtrl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>

IGridNotify* CGridCtrl::NotifyTarget() const
{
    if (m_pNotify) return m_pNotify;
    return dynamic_cast<IGridNotify*>(parentWidget());
}

long CGridCtrl::SendMessageToParent(int nRow, int nCol, int nMessage)
{
    NMGRIDVIEW nm;
    nm.hdr.hwndFrom = this;
    nm.hdr.idFrom = m_nControlId;
    nm.hdr.code = nMessage;
    nm.iRow = nRow;
    nm.iColumn = nCol;
    IGridNotify* target = NotifyTarget();
    const long result = target ? target->OnGridNotify(nm) : 0;
    emit notified(nMessage, nRow, nCol);
    return result;
}

long CGridCtrl::SendDisplayRequestToParent(GRIDDISPINFO* pDisplayInfo)
{
    pDisplayInfo->hdr.hwndFrom = this;
    pDisplayInfo->hdr.idFrom = m_nControlId;
    pDisplayInfo->hdr.code = LVN_GETDISPINFO;
    IGridNotify* target = NotifyTarget();
    return target ? target->OnGridDispInfo(*pDisplayInfo) : 0;
}

long CGridCtrl::SendCacheHintToParent(const CCellRange& range)
{
    GRIDCACHEHINT hint;
    hint.hdr.hwndFrom = this;
    hint.hdr.idFrom = m_nControlId;
    hint.hdr.code = LVN_ODCACHEHINT;
    hint.range = range;
    IGridNotify* target = NotifyTarget();
    return target ? target->OnGridCacheHint(hint) : 0;
}

void CGridCtrl::PostCommandToParent()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            const int id = m_nControlId;
            if (IGridNotify* target = NotifyTarget()) target->OnGridCommand(this, id);
            emit commandPosted(id);
        },
        Qt::QueuedConnection);
}

void CGridCtrl::SetModified(bool bModified, int nRow, int nCol)
{
    if (nCol < 0 || nCol == m_nSortColumn) {
        if (m_nSortColumn >= 0) InvalidateCellRect(0, m_nSortColumn);
        m_nSortColumn = -1;
    }
    if (nRow >= 0 && nCol >= 0) {
        // Only the modified bit changes, so the selection set stays in step
        // without going through SetItemState.
        if (CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(nRow, nCol)) {
            const unsigned state = cell->GetState();
            cell->SetState(bModified ? state | STATE_MODIFIED : state & ~unsigned(STATE_MODIFIED));
        }
        if (bModified) m_bModified = true;
    } else {
        m_bModified = bModified;
    }
    if (!m_bModified && !m_bVirtualMode) {
        for (GRID_ROW* pRow : m_RowData)
            for (CGridCellBase* cell : *pRow)
                if (cell) cell->SetState(cell->GetState() & ~unsigned(STATE_MODIFIED));
    }
}

bool CGridCtrl::IsCellEditable(int nRow, int nCol) const
{
    if (!m_bEditable) return false;
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return !(cell && (cell->GetState() & STATE_READONLY));
}

bool CGridCtrl::ValidateEdit(int nRow, int nCol, const QString& str)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->ValidateEdit(str) : true;
}

bool CGridCtrl::ValidateAndModifyCellContents(int nRow, int nCol, const QString& strText)
{
    if (!IsValid(nRow, nCol) || !IsCellEditable(nRow, nCol)) return false;
    if (SendMessageToParent(nRow, nCol, LVN_BEGINLABELEDIT) < 0) return false;
    const QString current = GetItemText(nRow, nCol);
    if (strText == current) return false;
    return ApplyCheckedText(nRow, nCol, strText, current);
}

bool CGridCtrl::ApplyCheckedText(int nRow, int nCol, const QString& str, const QString& current)
{
    const bool cellWasModified = StoredState(nRow, nCol) & STATE_MODIFIED;
    const bool gridWasModified = m_bModified;

    // The new text goes in before the owner is asked: the notification
    // carries no text, so the owner reads the proposal from the cell.
    SetItemText(nRow, nCol, str);
    if (ValidateEdit(nRow, nCol, str) && SendMessageToParent(nRow, nCol, LVN_ENDLABELEDIT) >= 0) {
        SetModified(true, nRow, nCol);
        RedrawCell(nRow, nCol);
        return true;
    }

    // Refused: the old text, and the modified state as it was.
    SetItemText(nRow, nCol, current);
    const unsigned state = StoredState(nRow, nCol);
    SetItemState(nRow, nCol, cellWasModified ? state | STATE_MODIFIED : state & ~unsigned(STATE_MODIFIED));
    m_bModified = gridWasModified;
    RedrawCell(nRow, nCol);
    return false;
}

void CGridCtrl::SetInPlaceEditor(const CCellID& cell, QWidget* editor)
{
    m_idEditCell = editor ? cell : CCellID();
    m_pEditWnd = editor;
}

QWidget* CGridCtrl::GetInPlaceEditor(const CGridCellBase* cell) const
{
    if (!m_pEditWnd || !cell) return nullptr;
    if (m_bVirtualMode) return cell == m_pVirtualCell.get() ? m_pEditWnd.data() : nullptr;
    return GetCell(m_idEditCell.row, m_idEditCell.col) == cell ? m_pEditWnd.data() : nullptr;
}

void CGridCtrl::CancelEditing()
{
    const CCellID cell = m_idEditCell;
    QWidget* editor = m_pEditWnd;
    m_pEditWnd = nullptr;
    m_idEditCell = CCellID();
    if (!editor) return;
    // The editor no longer names itself the grid's editor, so when hiding
    // takes its focus it reports nothing.
    if (!m_bVirtualMode)
        if (CGridCellBase* pCell = GetCell(cell.row, cell.col)) pCell->OnEndEdit();
    editor->hide();
    editor->deleteLater();
}

bool CGridCtrl::IsEditCommandEnabled(EditCommand cmd) const
{
    switch (cmd) {
    case EditCommand::Cut: return m_bEditable && !m_SelectedCellMap.empty();
    case EditCommand::Copy: return !m_SelectedCellMap.empty();
    case EditCommand::Paste: {
        if (!IsValid(m_idCurrentCell) || !m_bEditable) return false;
        if (GetItemState(m_idCurrentCell.row, m_idCurrentCell.col) & STATE_READONLY) return false;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasText();
    }
    case EditCommand::SelectAll: return CanSelectAll();
    }
    return false;
}

void CGridCtrl::RunEditCommand(EditCommand cmd)
{
    switch (cmd) {
    case EditCommand::Cut: OnEditCut(); break;
    case EditCommand::Copy: OnEditCopy(); break;
    case EditCommand::Paste: OnEditPaste(); break;
    case EditCommand::SelectAll: OnEditSelectAll(); break;
    }
}
