#include "views/RealView.h"

#include "engine/TypedModule.h"
#include "views/FormText.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

int RealInputsStep(int position, bool bUp)
{
    if (bUp)
        return position < 32 ? position + 1 : position;
    return position >= 1 ? position - 1 : position;
}

CInputsSpinBox::CInputsSpinBox(std::function<int(int, bool)> step, QWidget* parent)
    : QSpinBox(parent), m_step(std::move(step))
{
    setRange(-999999, 999999);
    setAlignment(Qt::AlignRight);
}

void CInputsSpinBox::stepBy(int steps)
{
    // Arrows, page keys and the wheel: only the direction counts.
    if (steps != 0)
        setValue(m_step(value(), steps > 0));
}

CRealView::CRealView(std::function<int(int, bool)> step, QWidget* parent) : CAnalogDigitalForm(110, parent)
{
    auto* spin = new CInputsSpinBox(std::move(step), ExtraRow());
    Register(IDC_INPUTS, spin);
    RegisterAlso(IDC_INPUTS_SPIN, spin);
    auto* label = new QLabel(QStringLiteral("Number of inputs :"), ExtraRow());
    label->setBuddy(spin);
    auto* row = static_cast<QHBoxLayout*>(ExtraRow()->layout());
    row->addWidget(label);
    row->addWidget(spin);
    row->addStretch(1);
    ExtraRow()->show();
}

QString CRealView::ValueText(int i) const { return wb::FloatToText(m_pModule->GetRealValue(i)); }

int CRealView::Count() const { return ClampedValueCount(m_pModule->m_nValueCount); }

void CRealView::LoadForm()
{
    CAnalogDigitalForm::LoadForm();
    SetItemInt(IDC_INPUTS, Count());
}

int CRealView::InputsFor(int typed) const { return std::clamp(typed, 0, 32); }

bool CRealView::CommitForm()
{
    const int count = InputsFor(ItemInt(IDC_INPUTS));
    const int before = Count();
    // The values are read by the number the module holds, and only as far
    // as the new one goes: a box the number leaves gives up nothing, not
    // even what was typed in it together with the number, and a box it
    // takes in shows what the module sends there once it is taken.
    if (IsStatic())
        ReadValuesUpTo(std::min(before, count));
    Write([this, count, before, boxShowsIt = ItemText(IDC_INPUTS) == QString::number(count)] {
        if (!boxShowsIt)
            SetItemInt(IDC_INPUTS, count); // the box shows the number taken
        m_pModule->m_nValueCount = count;
        if (count != before) {
            // A box the number leaves shows nothing.
            for (int i = std::min(before, count); i < 32; ++i)
                ShowValue(IDC_VALUE0 + i, i < count ? ValueText(i) : QString());
            ApplyMode(IsStatic());
        }
    });
    return false;
}

void CRealView::RefreshForm()
{
    CAnalogDigitalForm::RefreshForm();
    SetDlgItemTextIfChanged(IDC_MODE_TEXT, QStringLiteral("Real %1").arg(Count()));
}

void CRealView::ShowValues()
{
    const int count = Count();
    for (int i = 0; i < count; ++i)
        ShowValue(IDC_VALUE0 + i, ValueText(i));
    ShowDigital();
}

void CRealView::ReadValues() { ReadValuesUpTo(Count()); }

void CRealView::ReadValuesUpTo(int count)
{
    for (int i = 0; i < count; ++i) {
        float f;
        if (TypedReal(IDC_VALUE0 + i, [this, i] { return ValueText(i); }, &f))
            Write([this, i, f] { m_pModule->SetRealValue(i, f); });
    }
    ReadDigital();
}

void CRealView::ApplyMode(bool bStatic) { EnableEdits(bStatic, Count()); }
