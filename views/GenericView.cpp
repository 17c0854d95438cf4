#include "views/GenericView.h"

#include "engine/GenericModule.h"
#include "engine/Modbus.h"
#include "engine/Vip.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

int GenericDataArea(int nModuleType) { return nModuleType == kTypeModbusGeneric ? kModbusGenericArea : kVipGenericArea; }

namespace {
QLineEdit* DigitsEdit()
{
    auto* e = new QLineEdit;
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}
} // namespace

CGenericView::CGenericView(QWidget* parent)
    : CTypedFieldForm(187, Common{},
                      Layout{{QStringLiteral("Byte"), QStringLiteral("Int16"), QStringLiteral("Real"), QStringLiteral("Int32")},
                             true},
                      parent)
{
    m_bSignedWords = true;
    AddConfigField(QStringLiteral("Analog values offset:"), DigitsEdit(), IDC_DATA_OFFSET);
    AddConfigField(QStringLiteral("Message size :"), DigitsEdit(), IDC_DATA_LENGTH);
}

CGenericModule* CGenericView::Generic() const { return dynamic_cast<CGenericModule*>(m_pModule); }
uint32_t* CGenericView::FieldTypes() { return Generic()->m_aFieldTypes; }
int CGenericView::FirstOffset() { return Generic()->m_nDataOffset; }

void CGenericView::LoadForm()
{
    CTypedFieldForm::LoadForm();
    setItemInt(IDC_DATA_OFFSET, Generic()->m_nDataOffset);
    setItemInt(IDC_DATA_LENGTH, Generic()->m_nDataLength);
}

bool CGenericView::CommitForm()
{
    const bool readdress = CTypedFieldForm::CommitForm();
    CGenericModule* g = Generic();
    // What the module can send: the offset lies in its data area and the
    // length fits it. The clamped numbers are shown back.
    const int area = GenericDataArea(m_pModule->GetType());
    const int offset = std::clamp(itemInt(IDC_DATA_OFFSET), 0, area - 1);
    const int length = std::clamp(itemInt(IDC_DATA_LENGTH), 0, area);
    g->m_nDataOffset = offset;
    g->m_nDataLength = length;
    SetDlgItemTextIfChanged(IDC_DATA_OFFSET, QString::number(offset));
    SetDlgItemTextIfChanged(IDC_DATA_LENGTH, QString::number(length));
    UpdateOffsets();
    return readdress;
}
