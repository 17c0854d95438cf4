/*
 * Shows the generic modules through the typed-field form, with all four field types and Int16
 * values shown signed. It adds an analog values offset edit and a message size edit. The first
 * field starts at the module's data offset. Both edits are bounded by the data area of the module
 * type: the offset by 0..area-1, the size by 0..area.
 */
#include "views/GenericView.h"

#include "engine/GenericModule.h"
#include "engine/Modbus.h"
#include "engine/Vip.h"

#include <QLineEdit>

// Every type other than Modbus generic gets the VIP area.
int GenericDataArea(int nModuleType) { return nModuleType == kTypeModbusGeneric ? kModbusGenericArea : kVipGenericArea; }

CGenericView::CGenericView(QWidget* parent)
    : CTypedFieldForm(187, Common{},
                      Layout{{QStringLiteral("Byte"), QStringLiteral("Int16"), QStringLiteral("Real"), QStringLiteral("Int32")},
                             true},
                      parent)
{
    m_bSignedWords = true;
    AddConfigField(QStringLiteral("Analog values offset:"), new QLineEdit, IDC_DATA_OFFSET);
    AddConfigField(QStringLiteral("Message size :"), new QLineEdit, IDC_DATA_LENGTH);
}

CGenericModule* CGenericView::Generic() const { return dynamic_cast<CGenericModule*>(m_pModule); }
uint32_t* CGenericView::FieldTypes() const { return Generic()->m_aFieldTypes; }
int CGenericView::FirstOffset() { return Generic()->m_nDataOffset; }

void CGenericView::LoadForm()
{
    CTypedFieldForm::LoadForm();
    SetItemInt(IDC_DATA_OFFSET, Generic()->m_nDataOffset);
    SetItemInt(IDC_DATA_LENGTH, Generic()->m_nDataLength);
    const int area = GenericDataArea(m_pModule->GetType());
    // The limits are set at load, not in the constructor, because the area depends on the type of
    // the module being shown.
    LimitTyping(IDC_DATA_OFFSET, 0, area - 1);
    LimitTyping(IDC_DATA_LENGTH, 0, area);
}

bool CGenericView::CommitForm()
{
    const bool readdress = CTypedFieldForm::CommitForm();
    CGenericModule* g = Generic();
    // What the module can send: the offset lies in its data area and the
    // length fits it.
    const int area = GenericDataArea(m_pModule->GetType());
    int64_t offset, length;
    // Both values are read before anything is written, so a single Write sets offset and length
    // together and then redraws the offsets.
    ReadNumber(IDC_DATA_OFFSET, 0, area - 1, g->m_nDataOffset, &offset);
    ReadNumber(IDC_DATA_LENGTH, 0, area, g->m_nDataLength, &length);
    Write([this, g, offset, length] {
        g->m_nDataOffset = int32_t(offset);
        g->m_nDataLength = int32_t(length);
        ShowOffsets(); // they start at the offset
    });
    return readdress;
}
