#pragma once
// The copy dialog: how many copies "Copy module" makes (1..64). m_nCount is
// the count on OK and 0 on Cancel, Escape or the close box; OK with a text
// that is no count of the range says so and leaves the dialog open.
#include <QDialog>

class CNumberSpinBox;

class CAddModuleForm : public QDialog {
public:
    explicit CAddModuleForm(QWidget* parent = nullptr);

    CNumberSpinBox* Spin() const { return m_spin; }
    void accept() override;
    void reject() override;

    int m_nCount = 0;

private:
    CNumberSpinBox* m_spin;
};
