#pragma once
// Every message box of the shell goes through here, so tests can answer
// them without a window ever blocking.
#include <QMessageBox>

#include <functional>

using MessageBoxHook =
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons)>;

// Shows the box (title "Wirebench") and returns the button pressed.
QMessageBox::StandardButton WbMessageBox(QMessageBox::Icon icon, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QWidget* parent = nullptr);

// Replaces the box by a function; an empty one puts the real box back.
// Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
