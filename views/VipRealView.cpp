#include "views/VipRealView.h"

#include "engine/Module.h"

int VipRealInputsStep(int position, bool bUp)
{
    if (bUp)
        return position == 8 ? 16 : 32;
    return position == 32 ? 16 : 8;
}

CVipRealView::CVipRealView(QWidget* parent) : CRealView(VipRealInputsStep, parent) {}

bool CVipRealView::CommitForm()
{
    CRealView::CommitForm();
    // After the count the real form writes.
    Write([this] {
        const int32_t count = m_pModule->m_nValueCount;
        if (count != 8 && count != 16 && count != 32) {
            m_pModule->m_nValueCount = 32;
            SetItemInt(IDC_INPUTS, 32);
        }
    });
    return false;
}
