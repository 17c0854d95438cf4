// Grid control: keyboard handling. A key is translated once into a key code;
// then small handlers are tried in turn (the clipboard and Select All
// commands, the editing keys, the keys that move the focus), each passing on
// what it does not handle. Typed text then opens the cell editor.
#include "GridCtrl.h"
#include "GridInputRules.h"
#include "InPlaceEdit.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

using gridinput::Axis;

namespace {

bool IsPrintable(const QString& text)
{
    return !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F;
}

} // namespace

Qt::KeyboardModifiers CGridCtrl::KeyModifiers() const
{
    return m_pKeyEventMods ? *m_pKeyEventMods : QGuiApplication::keyboardModifiers();
}

Axis CGridCtrl::RowAxis() const
{
    return Axis{m_nRows, m_nFixedRows, [this](int r) { return GetRowHeight(r); }};
}

Axis CGridCtrl::ColumnAxis() const
{
    return Axis{m_nCols, m_nFixedCols, [this](int c) { return GetColumnWidth(c); }};
}

void CGridCtrl::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags)
{
    (void)nRepCnt; (void)nFlags;
    m_bKeyDefault = false;
    if (!IsValid(m_idCurrentCell)) {
        m_bKeyDefault = true;        // without a focus cell not even the commands are handled here
        return;
    }
    const Qt::KeyboardModifiers mods = KeyModifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    if (HandleCommandKey(nChar, shift, ctrl) || HandleEditKey(nChar))
        return;
    if (!MoveFocusByKey(nChar, shift, ctrl))
        m_bKeyDefault = true;
}

// Ctrl+A, Ctrl+C, Ctrl+Insert, Ctrl+V, Ctrl+X and Shift+Insert (so
// Ctrl+Shift+Insert copies and then pastes).
bool CGridCtrl::HandleCommandKey(unsigned nChar, bool shift, bool ctrl)
{
    bool handled = false;
    if (ctrl) {
        handled = true;
        switch (nChar) {
        case 'A': OnEditSelectAll(); break;
        case 'C':
        case VK_INSERT: OnEditCopy(); break;
        case 'V': OnEditPaste(); break;
        case 'X': OnEditCut(); break;
        default: handled = false; break;
        }
    }
    if (shift && nChar == VK_INSERT) {
        OnEditPaste();
        handled = true;
    }
    return handled;
}

// Delete empties the selected cells, F2 edits the focus cell; neither moves the focus.
bool CGridCtrl::HandleEditKey(unsigned nChar)
{
    if (nChar == VK_DELETE) {
        CutSelectedText();
        return true;
    }
    if (nChar == VK_F2) {
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), GridEditStart::FromMouse());
        return true;
    }
    return false;
}

bool CGridCtrl::MoveFocusByKey(unsigned nChar, bool shift, bool ctrl)
{
    const Axis rows = RowAxis(), cols = ColumnAxis();
    const CCellID focus = m_idCurrentCell;
    bool hScrolled = false, vScrolled = false;
    gridinput::KeyTarget target{focus, false};

    switch (nChar) {
    case VK_NEXT:
    case VK_PRIOR: {
        const bool down = nChar == VK_NEXT;
        const int topBefore = GetTopleftNonFixedCell().row;
        OnVScroll(down ? SB_PAGEDOWN : SB_PAGEUP);
        vScrolled = true;
        const int delta = GetTopleftNonFixedCell().row - topBefore;
        target.cell.row = gridinput::PageTargetRow(rows, focus.row, delta, down);
        break;
    }
    case VK_HOME:
    case VK_END: {
        const bool home = nChar == VK_HOME;
        if (ctrl) {
            OnVScroll(home ? SB_TOP : SB_BOTTOM);
            vScrolled = true;
        }
        OnHScroll(home ? SB_LEFT : SB_RIGHT);
        hScrolled = true;
        target = gridinput::NavigationTarget(rows, cols, focus, int(nChar), shift, ctrl);
        break;
    }
    case VK_DOWN:
    case VK_UP:
    case VK_RIGHT:
    case VK_LEFT:
    case VK_TAB:
        target = gridinput::NavigationTarget(rows, cols, focus, int(nChar), shift, ctrl);
        break;
    default:
        return false;
    }

    const CCellID next = target.cell;
    if (next == m_idCurrentCell)
        return true;

    // A key selects only when no mouse operation runs; the auto-scroll
    // timer's keys leave the selection to the mouse.
    if (m_MouseMode == MODE_IDLE) {
        m_PrevSelectedCellMap.Clear();
        m_MouseMode = m_bListMode ? MODE_SELECT_ROWS : MODE_SELECT_CELLS;
        if (!shift || nChar == VK_TAB)
            m_SelectionStartCell = next;
        SendMessageToParent(next.row, next.col, LVN_ITEMCHANGING);
        OnSelecting(next);
        SendMessageToParent(next.row, next.col, LVN_ITEMCHANGED);
        m_MouseMode = MODE_IDLE;
    }
    SetFocusCell(next);

    if (!IsCellVisible(next.row, next.col)) {
        switch (nChar) {
        case VK_LEFT: OnHScroll(SB_LINELEFT); hScrolled = true; break;
        case VK_RIGHT: OnHScroll(SB_LINERIGHT); hScrolled = true; break;
        case VK_UP: OnVScroll(SB_LINEUP); vScrolled = true; break;
        case VK_DOWN: OnVScroll(SB_LINEDOWN); vScrolled = true; break;
        case VK_TAB:
            if (target.lineChange) {
                OnVScroll(shift ? SB_LINEUP : SB_LINEDOWN);
                SetScrollPos32(SB_HORZ, shift ? m_nHScrollMax : 0, true);
                vScrolled = true;
            } else {
                OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
                hScrolled = true;
            }
            break;
        default:
            break;
        }
        EnsureVisible(next.row, next.col);
        viewport()->update();
    }
    EnsureVisible(next.row, next.col);
    if (hScrolled) OnHScroll(SB_ENDSCROLL);
    if (vScrolled) OnVScroll(SB_ENDSCROLL);
    return true;
}

void CGridCtrl::OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags)
{
    (void)nRepCnt; (void)nFlags;
    GridEditStart start = GridEditStart::FromText(QString(QChar(char16_t(nChar))));
    if (nChar == VK_RETURN || nChar == VK_BACK || nChar == VK_TAB)
        start = GridEditStart::FromKey(int(nChar));
    HandleChar(nChar, start);
}

// Typed text (and Enter, Backspace) opens the editor on the focus cell with
// that start; true when an editor is open afterwards.
bool CGridCtrl::HandleChar(unsigned nChar, const GridEditStart& start)
{
    if ((KeyModifiers() & Qt::ControlModifier) || m_MouseMode != MODE_IDLE || nChar == VK_ESCAPE)
        return false;
    if (nChar == VK_TAB && m_bHandleTabKey)
        return false;
    OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), start);
    return m_pEditWnd != nullptr;
}

// Text composed by an input method opens the editor with it, as typing does.
void CGridCtrl::OnImeChar(const QString& text)
{
    if ((KeyModifiers() & Qt::ControlModifier) || m_MouseMode != MODE_IDLE || !IsPrintable(text))
        return;
    OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), GridEditStart::FromText(text));
}

void CGridCtrl::inputMethodEvent(QInputMethodEvent* event)
{
    m_TitleTip.Hide();
    OnImeChar(event->commitString());
    event->accept();
}

void CGridCtrl::keyPressEvent(QKeyEvent* event)
{
    m_TitleTip.Hide();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        event->ignore();        // Alt combinations are the window's (menus), never the grid's
        return;
    }
    const int vk = gridinput::VirtualKeyFromQt(event->key());
    if (vk == VK_TAB && (mods & Qt::ControlModifier)) {
        // Ctrl+Tab always moves on to the next control, as in a dialog.
        QAbstractScrollArea::focusNextPrevChild(!(mods & Qt::ShiftModifier));
        event->accept();
        return;
    }

    m_pKeyEventMods = &mods;
    bool consumed = false;
    if (vk != gridinput::VK_NONE) {
        OnKeyDown(unsigned(vk), unsigned(event->count()), 0);
        consumed = !m_bKeyDefault;
    }
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // The character the key types, as the platform's character message would carry it.
        if (vk == VK_RETURN || vk == VK_BACK)
            consumed |= HandleChar(unsigned(vk), GridEditStart::FromKey(vk));
        else if (vk == VK_TAB || vk == VK_ESCAPE)
            HandleChar(unsigned(vk), GridEditStart::FromKey(vk));
        else if (IsPrintable(event->text()))
            consumed |= HandleChar(event->text().at(0).unicode(), GridEditStart::FromText(event->text()));
    }
    m_pKeyEventMods = nullptr;

    // Tab stays in the grid while it handles Tab, even when nothing moves.
    if (consumed || (vk == VK_TAB && m_bHandleTabKey))
        event->accept();
    else
        event->ignore();
}

bool CGridCtrl::focusNextPrevChild(bool next)
{
    // While the grid handles Tab, Tab and Shift+Tab reach keyPressEvent.
    if (m_bHandleTabKey)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// The clipboard and Select All keys go to the grid before the window's
// shortcuts for them, while it has a focus cell.
bool CGridCtrl::IsGridShortcut(const QKeyEvent* event) const
{
    if (!IsValid(m_idCurrentCell))
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int vk = gridinput::VirtualKeyFromQt(event->key());
    if (mods & Qt::ControlModifier)
        return vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == VK_INSERT;
    return mods == Qt::ShiftModifier && vk == VK_INSERT;
}
