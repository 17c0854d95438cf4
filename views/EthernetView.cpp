/*
 * Builds the raw Ethernet form from the typed-field form, with a host edit of at most 12
 * characters, no port, an adapter list, a frame-size edit limited to 0..kEthernetMaxFrame and a
 * float-format check box. Loading copies the module's frame size, adapter and float flag into the
 * controls. When the module runs, it locks both the adapter and the check box. Commit writes the
 * adapter and the flag together in one Write call, then reads the frame size, which every refresh
 * also re-reads. Start and stop toggle only the adapter list.
 */
#include "views/EthernetView.h"

#include "engine/Ethernet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

CEthernetView::CEthernetView(QWidget* parent)
    : CTypedFieldForm(170,
                      Common{.hostLabel = QStringLiteral("Ethernet Address (hex) :"), .showPort = false, .hostMaxLength = 12},
                      Layout{{QStringLiteral("Byte"), QStringLiteral("Int16"), QStringLiteral("Real")}, false}, parent),
      m_adapters(this)
{
    AddConfigField(QStringLiteral("Adapter :"), m_adapters.Combo(), IDC_ADAPTER);
    AddConfigField(QStringLiteral("Frame size :"), new QLineEdit, IDC_FRAME_SIZE);
    LimitTyping(IDC_FRAME_SIZE, 0, kEthernetMaxFrame);
    auto* vax = new QCheckBox(QStringLiteral("Use Measurex Floats"));
    Register(IDC_VAX_FLOAT, vax);
    AddConfigRow(vax);
}

uint32_t* CEthernetView::FieldTypes() const { return static_cast<CEthernetModule*>(m_pModule)->m_aFieldTypes; }

void CEthernetView::LoadForm()
{
    auto* m = static_cast<CEthernetModule*>(m_pModule);
    CTypedFieldForm::LoadForm();
    SetItemInt(IDC_FRAME_SIZE, m->m_nMinFrameLength);
    m_adapters.Fill(m->m_strAdapterDescription, m->m_strAdapterDevice);
    if (m->m_bRunning) {
        // The float choice stays locked for the life of a form made for a
        // running module; the adapter list only while it runs.
        EnableItem(IDC_ADAPTER, false);
        EnableItem(IDC_VAX_FLOAT, false);
    }
    // The box is set after it may have been disabled, so a locked box still shows the module's
    // current flag.
    static_cast<QCheckBox*>(Item(IDC_VAX_FLOAT))->setChecked(m->m_bVaxFloat != 0);
}

bool CEthernetView::CommitForm()
{
    auto* m = static_cast<CEthernetModule*>(m_pModule);
    const bool readdress = CTypedFieldForm::CommitForm();
    // The box state is taken here, outside the Write lambda, and captured as 0 or 1 rather than as
    // a bool.
    const uint8_t vax = static_cast<QCheckBox*>(Item(IDC_VAX_FLOAT))->isChecked() ? 1 : 0;
    Write([this, m, vax] {
        m_adapters.Commit(m->m_strAdapterDescription, m->m_strAdapterDevice);
        m->m_bVaxFloat = vax;
    });
    // The frame size is read last and does not change the returned flag.
    ReadFrameSize();
    return readdress;
}

void CEthernetView::RefreshForm()
{
    CTypedFieldForm::RefreshForm();
    ReadFrameSize();
}

void CEthernetView::ReadFrameSize()
{
    // No frame is longer than 1500 bytes: a longer minimum would not be what is sent.
    ReadSetting(IDC_FRAME_SIZE, 0, kEthernetMaxFrame, static_cast<CEthernetModule*>(m_pModule)->m_nMinFrameLength);
}

void CEthernetView::OnModuleStarted()
{
    // Disabled before the base handler runs, and enabled again in OnModuleStopped, so the adapter
    // follows the running state while the form is open.
    EnableItem(IDC_ADAPTER, false);
    CTypedFieldForm::OnModuleStarted();
}

void CEthernetView::OnModuleStopped()
{
    EnableItem(IDC_ADAPTER, true);
    CTypedFieldForm::OnModuleStopped();
}
