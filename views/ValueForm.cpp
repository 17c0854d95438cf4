/*
 * Holds what the Static/Ramp forms share: the radio row and the mode flow around the module's
 * m_bUserValues. LoadForm checks the radio that matches that flag and, in Static mode, shows the
 * module's values. RefreshForm then reads typed values in Static mode and shows the module's
 * values in Ramp mode. A radio click changes the flag under the module's lock and then calls
 * ApplyMode.
 */
#include "views/ValueForm.h"

#include "engine/Module.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

QWidget* CValueForm::NewModeRow(QWidget* parent, bool withModeText)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // IsStatic is false while m_static is null, so a form that never builds this row counts as
    // Ramp.
    m_static = Register(IDC_STATIC, new QRadioButton(QStringLiteral("Static"), row));
    m_ramp = Register(IDC_RAMP, new QRadioButton(QStringLiteral("Ramp"), row));
    // The group makes the two buttons exclusive, and as a child of row it goes with the row.
    auto* group = new QButtonGroup(row);
    group->addButton(m_static);
    group->addButton(m_ramp);
    // Clicks only: a programmatic check changes nothing by itself.
    connect(m_static, &QRadioButton::clicked, this, [this] { OnBnClickedStaticRamp(); });
    connect(m_ramp, &QRadioButton::clicked, this, [this] { OnBnClickedStaticRamp(); });
    layout->addWidget(m_static);
    layout->addWidget(m_ramp);
    layout->addStretch(1);
    if (withModeText) {
        auto* text = Register(IDC_MODE_TEXT, new QLabel(row));
        text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        text->setAlignment(Qt::AlignCenter);
        text->setMinimumWidth(text->fontMetrics().horizontalAdvance(QStringLiteral("Integer")) * 2);
        layout->addWidget(text);
    }
    return row;
}

QString CValueForm::FieldName(int nID) const
{
    const QString name = CModuleView::FieldName(nID);
    return nID >= IDC_VALUE0 && nID < IDC_VALUE0 + 32 ? QStringLiteral("Analog value ") + name : name;
}

bool CValueForm::IsStatic() const { return m_static && m_static->isChecked(); }

void CValueForm::LoadForm()
{
    const bool bStatic = m_pModule->m_bUserValues != 0;
    (bStatic ? m_static : m_ramp)->setChecked(true);
    if (bStatic)
        ShowValues();
    ApplyMode(bStatic);
}

bool CValueForm::CommitForm()
{
    if (IsStatic())
        ReadValues();
    return false;
}

void CValueForm::RefreshForm()
{
    // Goes by the module's flag, not by the radio.
    if (m_pModule->m_bUserValues)
        ReadValues();
    else
        ShowValues();
}

void CValueForm::OnBnClickedStaticRamp()
{
    if (!m_pModule)
        return;
    const bool bStatic = IsStatic();
    WithModuleLocked([&] {
        m_pModule->m_bUserValues = bStatic ? 1 : 0;
        // From now on the module sends what the edits show: they show what
        // it holds at this moment.
        if (bStatic)
            ShowValues();
    });
    // Called after the locked block, outside the module's lock.
    ApplyMode(bStatic);
}

void CValueForm::OnStartTook()
{
    // In Static mode nothing else would show it: the edits keep what they
    // showed unless the user types.
    if (m_pModule->m_bUserValues)
        ShowValues();
}
