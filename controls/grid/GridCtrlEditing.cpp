// Grid control: in-place editing of a cell. The grid remembers its one open
// editor and the cell it edits; the editor reports its end once, and the
// grid stores the text through the same checks as every user edit, then
// goes on to the next cell when Tab or a page or arrow key ended the edit.
#include "GridCtrl.h"
#include "GridInputRules.h"
#include "InPlaceEdit.h"

#include <QTimer>

namespace {

Qt::Alignment EditorAlignment(unsigned format)
{
    if (format & DT_RIGHT) return Qt::AlignRight;
    if (format & DT_CENTER) return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

} // namespace

void CGridCtrl::OnEditCell(int nRow, int nCol, QPoint point, const GridEditStart& start)
{
    m_TitleTip.Hide();
    if (!IsValid(nRow, nCol) || !m_bEditable)
        return;
    if (GetItemState(nRow, nCol) & STATE_READONLY)
        return;
    EnsureVisible(nRow, nCol);
    if (!IsCellVisible(nRow, nCol))
        return;
    QRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return;
    if (SendMessageToParent(nRow, nCol, LVN_BEGINLABELEDIT) < 0)
        return;
    // Fetched after the notification: the owner may have changed the grid.
    if (CGridCellBase* cell = GetCell(nRow, nCol))
        cell->Edit(nRow, nCol, rect, point, IDC_INPLACE_CONTROL, start);
}

// Wires a new editor to the grid: its report comes back here only while it
// is still the grid's editor (a cancelled one reports nothing).
void CGridCtrl::AdoptInPlaceEditor(const CCellID& cell, CInPlaceEdit* editor)
{
    SetInPlaceEditor(cell, editor);
    connect(editor, &CInPlaceEdit::editEnded, this,
            [this, editor](int row, int col, const QString& text, int lastKey, Qt::KeyboardModifiers mods) {
                if (m_pEditWnd != editor)
                    return;
                GRIDDISPINFO info;
                info.hdr.hwndFrom = editor;
                info.hdr.idFrom = editor->ControlId();
                info.hdr.code = LVN_ENDLABELEDIT;
                info.item.row = row;
                info.item.col = col;
                info.item.mask = GVIF_TEXT | GVIF_PARAM;
                info.item.lParam = lastKey;
                info.item.strText = text;
                m_EndEditMods = mods;
                OnEndInPlaceEdit(info);
            });
}

void CGridCtrl::OnEndInPlaceEdit(const GRIDDISPINFO& dispInfo)
{
    const int row = dispInfo.item.row, col = dispInfo.item.col;
    SetInPlaceEditor(CCellID(), nullptr);
    OnEndEditCell(row, col, dispInfo.item.strText);

    const int key = int(dispInfo.item.lParam);
    if (key != VK_TAB && !gridinput::IsNavigationKey(key))
        return;                     // Enter, Escape or the focus leaving end editing
    // The key moves the focus as it would have in the grid, then editing goes
    // on in the new focus cell, once the old editor is on its way out.
    const Qt::KeyboardModifiers mods = m_EndEditMods;
    m_pKeyEventMods = &mods;
    OnKeyDown(unsigned(key), 0, 0);
    m_pKeyEventMods = nullptr;
    const CCellID next = m_idCurrentCell;
    QTimer::singleShot(0, this, [this, next, key] {
        OnEditCell(next.row, next.col, QPoint(-1, -1), GridEditStart::FromKey(key));
    });
}

void CGridCtrl::OnEndEditCell(int nRow, int nCol, QString str)
{
    const QString current = GetItemText(nRow, nCol);
    if (str != current) {
        if (m_bVirtualMode) {
            // Nothing is stored; the owner still decides on the text.
            if (ValidateEdit(nRow, nCol, str) && SendMessageToParent(nRow, nCol, LVN_ENDLABELEDIT) >= 0) {
                SetModified(true, nRow, nCol);
                RedrawCell(nRow, nCol);
            }
        } else if (GetCell(nRow, nCol)) {
            ApplyCheckedText(nRow, nCol, str, current);
        }
    }
    if (CGridCellBase* cell = GetCell(nRow, nCol))
        cell->OnEndEdit();
}

void CGridCtrl::EndEditing()
{
    // The open editor, wherever the focus has moved since it opened.
    if (auto* editor = qobject_cast<CInPlaceEdit*>(m_pEditWnd.data()))
        editor->EndEdit();
}

bool CGridCell::Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nID, const GridEditStart& start)
{
    (void)point;
    if (m_bEditing) {
        if (auto* editor = qobject_cast<CInPlaceEdit*>(GetEditWnd())) {
            editor->Type(start);    // a further key goes to the open editor
            return true;
        }
        // The editor went away without ending this edit: open a new one.
    }
    CGridCtrl* grid = GetGrid();
    if (!grid)
        return true;
    m_bEditing = true;
    auto* editor = new CInPlaceEdit(grid->viewport(), rect, EditorAlignment(GetFormat()), int(nID), nRow, nCol,
                                    GetText(), start);
    grid->AdoptInPlaceEditor(CCellID(nRow, nCol), editor);
    return true;
}

void CGridCell::EndEdit()
{
    if (auto* editor = qobject_cast<CInPlaceEdit*>(GetEditWnd()))
        editor->EndEdit();
}
