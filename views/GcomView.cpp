/*
 * Builds the GCOM form on the value form with host, port and number hidden. It adds an adapter
 * list, three station-address edits limited to 0..255, and a group of nine value edits, each
 * labelled with its message number. Slots 1 and 4 are shown and read as floats. The other slots
 * are treated as signed 32-bit integers and stored in the module's slots as raw bits. Load and
 * commit handle the address edits and the adapter, then defer to CValueForm; ShowValues,
 * ReadValues and ApplyMode cover the nine value edits.
 */
#include "views/GcomView.h"

#include "controls/ValueEdit.h"
#include "engine/GCom.h"
#include "views/FormText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// Slots 1 and 4 hold floats, the others 32-bit integers.
bool IsRealSlot(int i) { return i == 1 || i == 4; }
// The number of the GCOM message each slot feeds, in slot order.
constexpr int kMessageOfSlot[kGComValues] = {80, 81, 82, 83, 89, 86, 87, 85, 90};
} // namespace

CGcomView::CGcomView(QWidget* parent)
    : CValueForm(185, Common{.showHost = false, .showPort = false, .showNumber = false}, parent), m_adapters(this)
{
    AddConfigField(QStringLiteral("Adapter :"), m_adapters.Combo(), IDC_ADAPTER);
    AddConfigField(QStringLiteral("Network ID :"), new QLineEdit, IDC_NETWORK_ID);
    AddConfigField(QStringLiteral("Master node ID : "), new QLineEdit, IDC_MASTER_NODE_ID);
    AddConfigField(QStringLiteral("Logger node ID :"), new QLineEdit, IDC_LOGGER_NODE_ID);
    for (int id : {IDC_NETWORK_ID, IDC_MASTER_NODE_ID, IDC_LOGGER_NODE_ID})
        LimitTyping(id, 0, 255);

    auto* group = new QGroupBox(QStringLiteral("Analog values"), this);
    auto* outer = new QVBoxLayout(group);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kGComValues; ++i) {
        auto* label = new QLabel(QStringLiteral("%1.").arg(kMessageOfSlot[i]), group);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = Register(IDC_VALUE0 + i, new CValueEdit(group));
        label->setBuddy(edit);
        // Float slots get no integer typing limit.
        if (!IsRealSlot(i))
            LimitTyping(IDC_VALUE0 + i, INT32_MIN, INT32_MAX);
        // The grid has five rows. Slots 0..4 fill columns 0 and 1, and slots 5..8 fill columns 2
        // and 3; for example, slot 7 sits in row 2 with its label in column 2 and its edit in
        // column 3.
        grid->addWidget(label, i % 5, (i / 5) * 2);
        grid->addWidget(edit, i % 5, (i / 5) * 2 + 1);
    }
    // Only the two edit columns take extra width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    outer->addLayout(grid);
    outer->addWidget(NewModeRow(group, false));
    Body()->addWidget(group);
}

void CGcomView::LoadForm()
{
    auto* m = static_cast<CGComModule*>(m_pModule);
    SetItemInt(IDC_NETWORK_ID, m->m_nNetworkId);
    SetItemInt(IDC_MASTER_NODE_ID, m->m_nMasterNodeId);
    SetItemInt(IDC_LOGGER_NODE_ID, m->m_nLoggerNodeId);
    m_adapters.Fill(m->m_strAdapterDescription, m->m_strAdapterDevice);
    // Unlike the Ethernet form, only the adapter is locked; OnModuleStarted and OnModuleStopped
    // toggle it afterwards.
    if (m->m_bRunning)
        EnableItem(IDC_ADAPTER, false);
    CValueForm::LoadForm();
}

bool CGcomView::CommitForm()
{
    auto* m = static_cast<CGComModule*>(m_pModule);
    ReadSetting(IDC_NETWORK_ID, 0, 255, m->m_nNetworkId);
    ReadSetting(IDC_MASTER_NODE_ID, 0, 255, m->m_nMasterNodeId);
    ReadSetting(IDC_LOGGER_NODE_ID, 0, 255, m->m_nLoggerNodeId);
    const bool readdress = CValueForm::CommitForm();
    Write([this, m] { m_adapters.Commit(m->m_strAdapterDescription, m->m_strAdapterDevice); });
    return readdress;
}

QString CGcomView::ValueText(int i) const
{
    // An integer slot holds raw 32 bits, and the int32_t cast shows them signed: 4294967295
    // appears as -1.
    return IsRealSlot(i) ? wb::FloatToText(m_pModule->GetRealValue(i)) : wb::IntToText(int32_t(m_pModule->GetSlot(i)));
}

void CGcomView::ShowValues()
{
    for (int i = 0; i < kGComValues; ++i)
        ShowValue(IDC_VALUE0 + i, ValueText(i));
}

void CGcomView::ReadValues()
{
    for (int i = 0; i < kGComValues; ++i) {
        const auto shown = [this, i] { return ValueText(i); };
        float f;
        int64_t n;
        // A float slot is tried only as a real, and an integer slot only as an integer in the
        // int32 range. The integer is stored through uint32_t, so -1 goes back as the bits of
        // 4294967295.
        if (IsRealSlot(i) && TypedReal(IDC_VALUE0 + i, shown, &f))
            Write([this, i, f] { m_pModule->SetRealValue(i, f); });
        else if (!IsRealSlot(i) && TypedInteger(IDC_VALUE0 + i, INT32_MIN, INT32_MAX, shown, &n))
            Write([this, i, n] { m_pModule->SetSlot(i, uint32_t(n)); });
    }
}

void CGcomView::ApplyMode(bool bStatic)
{
    // The value edits are enabled only in Static mode.
    for (int i = 0; i < kGComValues; ++i)
        EnableItem(IDC_VALUE0 + i, bStatic);
}
