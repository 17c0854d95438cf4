#pragma once
// The Edit menu's commands as a control answers them. The frame sends Cut,
// Copy, Paste and Select All to the widget that has the focus and asks it
// which of them are enabled; a control takes part by implementing
// IEditCommands. The standard line and text edits answer through the same
// two functions below.
class QLineEdit;
class QWidget;

enum class EditCommand { Cut, Copy, Paste, SelectAll };

class IEditCommands {
public:
    virtual ~IEditCommands() = default;
    virtual bool IsEditCommandEnabled(EditCommand cmd) const = 0;
    virtual void RunEditCommand(EditCommand cmd) = 0;
};

// For a widget that implements IEditCommands, or a QLineEdit, QPlainTextEdit
// or QTextEdit; anything else (and null) has no command enabled and ignores
// them.
bool IsEditCommandEnabled(QWidget* w, EditCommand cmd);
void RunEditCommand(QWidget* w, EditCommand cmd);
// Whether the widget answers edit commands at all.
bool AnswersEditCommands(QWidget* w);

// The line edit's own answers, for controls derived from it that narrow them.
bool IsLineEditCommandEnabled(const QLineEdit* e, EditCommand cmd);
void RunLineEditCommand(QLineEdit* e, EditCommand cmd);
