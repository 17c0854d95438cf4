#include "views/IntView.h"

#include "engine/Module.h"
#include "views/FormText.h"

CIntView::CIntView(QWidget* parent) : CAnalogDigitalForm(109, parent) {}

void CIntView::LoadForm()
{
    CAnalogDigitalForm::LoadForm();
    setItemText(IDC_MODE_TEXT, QStringLiteral("Integer"));
}

void CIntView::ShowValues()
{
    for (int i = 0; i < 32; ++i)
        ShowValue(IDC_VALUE0 + i, wb::IntToText(int16_t(m_pModule->GetIntValue(i))));
    ShowDigital();
}

void CIntView::ReadValues()
{
    QString text;
    for (int i = 0; i < 32; ++i)
        if (TypedValue(IDC_VALUE0 + i, &text))
            m_pModule->SetIntValue(i, uint16_t(wb::TextToInt(text))); // the low 16 bits
    ReadDigital();
}
