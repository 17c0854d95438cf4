#include "InPlaceEdit.h"

#include "GridInputRules.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

using namespace gridinput;

CInPlaceEdit::CInPlaceEdit(QWidget* parent, const QRect& rect, Qt::Alignment align, int id, int row,
                           int column, const QString& initText, const GridEditStart& start)
    : QLineEdit(parent), m_nRow(row), m_nColumn(column), m_nId(id), m_sInitText(initText),
      m_bExitOnArrows(start.kind != GridEditStart::Mouse), m_Rect(rect)
{
    setObjectName(QStringLiteral("InPlaceEdit"));
    setFrame(true);
    setAlignment((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    // The edit box's own menu would take the focus and so end the edit.
    setContextMenuPolicy(Qt::NoContextMenu);
    if (parent)
        setFont(parent->font());
    setGeometry(rect);
    setText(initText);
    show();
    setFocus(Qt::OtherFocusReason);
    ApplyFirstKey(start);
}

CInPlaceEdit::~CInPlaceEdit() = default;

void CInPlaceEdit::ApplyFirstKey(const GridEditStart& start)
{
    switch (start.kind) {
    case GridEditStart::Mouse:
        end(false);
        break;
    case GridEditStart::Key:
        if (start.vk == VK_BACK) {
            end(false);
            backspace();
            GrowToText();
        } else if (start.vk == VK_RETURN) {
            end(false);
        } else {
            selectAll();        // Tab, page and arrow keys: the key itself is not passed on
        }
        break;
    case GridEditStart::Typed:
        selectAll();
        insert(start.text);     // replaces the old text
        GrowToText();
        break;
    }
}

void CInPlaceEdit::Type(const GridEditStart& start)
{
    if (start.kind == GridEditStart::Typed) {
        insert(start.text);
        GrowToText();
    } else if (start.kind == GridEditStart::Key && start.vk == VK_BACK) {
        backspace();
    }
}

bool CInPlaceEdit::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // The editor takes every key it knows, and Alt combinations do nothing
        // while editing (no menu mnemonic or window shortcut fires).
        auto* ke = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = ke->modifiers();
        if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
            ke->accept();
            return true;
        }
    } else if (e->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab end the edit instead of moving the focus along the window.
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            ke->accept();
            Leave(VK_TAB, ke->modifiers());
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        e->accept();            // swallowed
        return;
    }
    const int vk = VirtualKeyFromQt(e->key());
    switch (vk) {
    case VK_RETURN:
        e->accept();
        Leave(VK_RETURN, mods);
        return;
    case VK_ESCAPE:
        e->accept();
        setText(m_sInitText);
        Leave(VK_ESCAPE, mods);
        return;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (m_bExitOnArrows || (mods & Qt::ControlModifier)) {
            e->accept();
            Leave(vk, mods);
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
    e->accept();                // nothing typed here travels on to the grid
    if (!e->text().isEmpty())
        GrowToText();
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason)
        EndEdit();
}

void CInPlaceEdit::Leave(int lastKey, Qt::KeyboardModifiers mods)
{
    m_nLastChar = lastKey;
    m_lastMods = mods;
    if (QWidget* p = parentWidget())
        p->setFocus(Qt::OtherFocusReason);
    // Without an active window the focus does not move; end all the same.
    EndEdit();
}

void CInPlaceEdit::GrowToText()
{
    const int wanted = QFontMetrics(font()).horizontalAdvance(text() + QStringLiteral("  "));
    if (wanted <= m_Rect.width())
        return;
    int right = m_Rect.left() + wanted - 1;
    if (QWidget* p = parentWidget())
        right = std::min(right, p->rect().right());
    if (right <= m_Rect.right())
        return;                 // never shrinks
    m_Rect.setRight(right);
    setGeometry(m_Rect);
    update();
}

void CInPlaceEdit::EndEdit()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    const QString finalText = text();
    emit editEnded(m_nRow, m_nColumn, finalText, m_nLastChar, m_lastMods);
    Close();
}

void CInPlaceEdit::Cancel()
{
    m_bEnded = true;
    Close();
}

void CInPlaceEdit::Close()
{
    hide();
    deleteLater();
}
