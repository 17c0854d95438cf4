#include "views/EthernetView.h"

#include "engine/Ethernet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CEthernetView::CEthernetView(QWidget* parent)
    : CTypedFieldForm(170,
                      Common{.hostLabel = QStringLiteral("Ethernet Address (hex) :"), .showPort = false, .hostMaxLength = 12},
                      Layout{{QStringLiteral("Byte"), QStringLiteral("Int16"), QStringLiteral("Real")}, false}, parent),
      m_adapters(this)
{
    AddConfigField(QStringLiteral("Adapter :"), m_adapters.Combo(), IDC_ADAPTER);
    auto* frame = new QLineEdit;
    frame->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), frame));
    AddConfigField(QStringLiteral("Frame size :"), frame, IDC_FRAME_SIZE);
    auto* vax = new QCheckBox(QStringLiteral("Use Measurex Floats"));
    Register(IDC_VAX_FLOAT, vax);
    AddConfigRow(vax);
}

uint32_t* CEthernetView::FieldTypes() { return static_cast<CEthernetModule*>(m_pModule)->m_aFieldTypes; }

void CEthernetView::LoadForm()
{
    auto* m = static_cast<CEthernetModule*>(m_pModule);
    CTypedFieldForm::LoadForm();
    setItemInt(IDC_FRAME_SIZE, int32_t(m->m_nMinFrameLength));
    m_adapters.Fill(m->m_strAdapterDescription, m->m_strAdapterDevice);
    if (m->m_bRunning) {
        // The float choice stays locked for the life of a form made for a
        // running module; the adapter list only while it runs.
        enableItem(IDC_ADAPTER, false);
        enableItem(IDC_VAX_FLOAT, false);
    }
    static_cast<QCheckBox*>(item(IDC_VAX_FLOAT))->setChecked(m->m_bVaxFloat != 0);
}

bool CEthernetView::CommitForm()
{
    auto* m = static_cast<CEthernetModule*>(m_pModule);
    const bool readdress = CTypedFieldForm::CommitForm();
    m_adapters.Commit(m->m_strAdapterDescription, m->m_strAdapterDevice);
    m->m_bVaxFloat = static_cast<QCheckBox*>(item(IDC_VAX_FLOAT))->isChecked() ? 1 : 0;
    m->m_nMinFrameLength = uint32_t(itemInt(IDC_FRAME_SIZE));
    return readdress;
}

void CEthernetView::RefreshForm()
{
    CTypedFieldForm::RefreshForm();
    static_cast<CEthernetModule*>(m_pModule)->m_nMinFrameLength = uint32_t(itemInt(IDC_FRAME_SIZE));
}

void CEthernetView::OnModuleStarted()
{
    enableItem(IDC_ADAPTER, false);
    CTypedFieldForm::OnModuleStarted();
}

void CEthernetView::OnModuleStopped()
{
    enableItem(IDC_ADAPTER, true);
    CTypedFieldForm::OnModuleStopped();
}
