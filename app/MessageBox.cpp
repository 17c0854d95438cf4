/*
 * Every box goes through a replaceable hook; only when it is empty does a modal box titled
 * "Wirebench" run, over the given parent or else the active window.
 */
#include "app/MessageBox.h"

#include <QApplication>

namespace {
MessageBoxHook& Hook()
{
    // Function-local static, so the hook exists on first use, before any caller sets it.
    static MessageBoxHook hook;
    return hook;
}
} // namespace

QMessageBox::StandardButton WbMessageBox(QMessageBox::Icon icon, const QString& text,
                                         QMessageBox::StandardButtons buttons, QWidget* parent)
{
    if (Hook())
        return Hook()(icon, text, buttons);
    QMessageBox box(icon, QStringLiteral("Wirebench"), text, buttons, parent ? parent : QApplication::activeWindow());
    return QMessageBox::StandardButton(box.exec());
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}
