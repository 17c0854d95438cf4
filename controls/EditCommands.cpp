/*
 * Routes the Edit menu's Cut, Copy, Paste and Select All to a focused widget and reports which of
 * them are enabled. Each public entry first swaps a spin box for the line edit inside it. It then
 * prefers the widget's own IEditCommands implementation, and otherwise falls back to built-in
 * answers for QLineEdit, QPlainTextEdit and QTextEdit. Any other widget, including null, answers
 * false and ignores the command. The two exported line-edit functions expose the same fallback
 * answers, so controls derived from QLineEdit can narrow them.
 */
#include "EditCommands.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool ClipboardHasText() { return !QApplication::clipboard()->text().isEmpty(); }

// The standard edits, answered the way a control would.
bool LineEditEnabled(const QLineEdit* e, EditCommand cmd)
{
    // A password's text is never handed out.
    const bool canCopy = e->hasSelectedText() && e->echoMode() == QLineEdit::Normal;
    switch (cmd) {
    case EditCommand::Copy: return canCopy;
    case EditCommand::Cut: return canCopy && !e->isReadOnly();
    case EditCommand::Paste: return !e->isReadOnly() && ClipboardHasText();
    case EditCommand::SelectAll: return !e->text().isEmpty();
    }
    return false;
}

template <class TextEdit>
bool TextEditEnabled(const TextEdit* t, EditCommand cmd)
{
    // Text edits have no echo mode, so any selection may be copied.
    const bool canCopy = t->textCursor().hasSelection();
    switch (cmd) {
    case EditCommand::Copy: return canCopy;
    case EditCommand::Cut: return canCopy && !t->isReadOnly();
    case EditCommand::Paste: return !t->isReadOnly() && ClipboardHasText();
    // Select All is offered only when the document holds some text.
    case EditCommand::SelectAll: return !t->document()->isEmpty();
    }
    return false;
}

template <class Edit>
void Run(Edit* e, EditCommand cmd)
{
    switch (cmd) {
    case EditCommand::Cut: e->cut(); break;
    case EditCommand::Copy: e->copy(); break;
    case EditCommand::Paste: e->paste(); break;
    case EditCommand::SelectAll: e->selectAll(); break;
    }
}

// A spin box holds the focus for the line edit inside it, which answers.
QWidget* TextPart(QWidget* w)
{
    // Only the first QLineEdit child that findChild returns is used. A spin box without one is
    // returned as it is, matches none of the casts and answers nothing.
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        if (auto* e = s->findChild<QLineEdit*>())
            return e;
    return w;
}

} // namespace

bool IsLineEditCommandEnabled(const QLineEdit* e, EditCommand cmd)
{
    return LineEditEnabled(e, cmd);
}

void RunLineEditCommand(QLineEdit* e, EditCommand cmd)
{
    Run(e, cmd);
}

bool AnswersEditCommands(QWidget* w)
{
    w = TextPart(w);
    // Whatever IsEditCommandEnabled and RunEditCommand would handle counts as answering, even when
    // no command is enabled right now.
    return dynamic_cast<IEditCommands*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
           || qobject_cast<QTextEdit*>(w);
}

bool IsEditCommandEnabled(QWidget* w, EditCommand cmd)
{
    w = TextPart(w);
    // The interface is checked before the Qt casts, so a QLineEdit subclass that implements
    // IEditCommands gets its own narrowed answers instead of the line edit's.
    if (auto* c = dynamic_cast<IEditCommands*>(w))
        return c->IsEditCommandEnabled(cmd);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return LineEditEnabled(e, cmd);
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return TextEditEnabled(t, cmd);
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return TextEditEnabled(t, cmd);
    return false;
}

void RunEditCommand(QWidget* w, EditCommand cmd)
{
    w = TextPart(w);
    if (auto* c = dynamic_cast<IEditCommands*>(w))
        c->RunEditCommand(cmd);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        Run(e, cmd);
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        Run(t, cmd);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        Run(t, cmd);
}
