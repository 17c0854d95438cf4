/*
 * Shows the 32 16-bit values of an integer telegram module as signed numbers between kMin16 and
 * kMax16, together with the digital word handled by CAnalogDigitalForm.
 */
#include "views/IntView.h"

#include "engine/Module.h"
#include "views/FormText.h"

CIntView::CIntView(QWidget* parent) : CAnalogDigitalForm(109, parent)
{
    for (int i = 0; i < 32; ++i)
        LimitTyping(IDC_VALUE0 + i, kMin16, kMax16);
}

// The int16_t cast shows the raw value 65535 as -1.
QString CIntView::ValueText(int i) const { return wb::IntToText(int16_t(m_pModule->GetIntValue(i))); }

void CIntView::LoadForm()
{
    CAnalogDigitalForm::LoadForm();
    SetItemText(IDC_MODE_TEXT, QStringLiteral("Integer"));
}

void CIntView::ShowValues()
{
    for (int i = 0; i < 32; ++i)
        ShowValue(IDC_VALUE0 + i, ValueText(i));
    // The digital word is shown after the 32 values, and read after them in ReadValues.
    ShowDigital();
}

void CIntView::ReadValues()
{
    for (int i = 0; i < 32; ++i) {
        int64_t v;
        // Each edit is checked on its own, so a bad entry in one leaves the others to be written.
        if (TypedInteger(IDC_VALUE0 + i, kMin16, kMax16, [this, i] { return ValueText(i); }, &v))
            Write([this, i, v] { m_pModule->SetIntValue(i, uint16_t(v)); }); // 40000 and -25536 are the same bits
    }
    ReadDigital();
}
