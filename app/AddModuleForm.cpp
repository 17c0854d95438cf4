#include "app/AddModuleForm.h"

#include "controls/Dlu.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

CAddModuleForm::CAddModuleForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Copy module"));
    setObjectName(QStringLiteral("copyDialog"));
    // A caption, but no close box or window menu: OK, Cancel or Escape end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Number of modules to add:"), this);
    m_spin = new QSpinBox(this);
    // One widget stands for the edit (1109) and its up-down control (1153).
    m_spin->setObjectName(QStringLiteral("id1109"));
    m_spin->setRange(1, 64);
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
    m_nCount = m_spin->value();
    QDialog::accept();
}

void CAddModuleForm::reject()
{
    m_nCount = 0;
    QDialog::reject();
}
