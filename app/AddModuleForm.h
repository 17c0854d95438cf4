#pragma once
// The copy dialog: how many copies "Copy module" makes (1..64). m_nCount is
// the count on OK and 0 on Cancel, Escape or the close box.
#include <QDialog>

class QSpinBox;

class CAddModuleForm : public QDialog {
public:
    explicit CAddModuleForm(QWidget* parent = nullptr);

    QSpinBox* Spin() const { return m_spin; }
    void accept() override;
    void reject() override;

    int m_nCount = 0;

private:
    QSpinBox* m_spin;
};
