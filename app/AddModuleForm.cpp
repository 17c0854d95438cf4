#include "app/AddModuleForm.h"

#include "app/MessageBox.h"
#include "controls/Dlu.h"
#include "controls/NumberEdit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAddModuleForm::CAddModuleForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Copy module"));
    setObjectName(QStringLiteral("copyDialog"));
    // A caption, but no close box or window menu: OK, Cancel or Escape end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Number of modules to add:"), this);
    m_spin = new CNumberSpinBox(this);
    // One widget stands for the edit (1109) and its up-down control (1153).
    m_spin->setObjectName(QStringLiteral("id1109"));
    m_spin->SetRange(1, 64);
    m_spin->setValue(1);
    label->setBuddy(m_spin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_spin, 1, 0);
    layout->addWidget(buttons, 0, 1, 3, 1);
    layout->setRowStretch(2, 1);
    setMinimumSize(DluToPx(146, 47, font()));
    m_spin->setFocus();
    m_spin->selectAll();
}

void CAddModuleForm::accept()
{
    // A number typed outside 1..64 ("70") stays as typed and is refused
    // here, where a plain spin box would have cut it to another count.
    int count;
    if (!m_spin->TypedInRange(&count)) {
        WbMessageBox(QMessageBox::Warning,
                     NumberRangeText(QStringLiteral("Number of modules to add"), QString::number(m_spin->Minimum()),
                                     QString::number(m_spin->Maximum())),
                     QMessageBox::Ok, this);
        m_spin->setFocus();
        m_spin->selectAll();
        return;
    }
    m_nCount = count;
    QDialog::accept();
}

void CAddModuleForm::reject()
{
    m_nCount = 0;
    QDialog::reject();
}
