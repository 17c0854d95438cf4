#include "views/GcomView.h"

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

    auto* group = new QGroupBox(QStringLiteral("Analog values"), this);
    auto* outer = new QVBoxLayout(group);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kGComValues; ++i) {
        auto* label = new QLabel(QStringLiteral("%1.").arg(kMessageOfSlot[i]), group);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = Register(IDC_VALUE0 + i, new QLineEdit(group));
        label->setBuddy(edit);
        grid->addWidget(label, i % 5, (i / 5) * 2);
        grid->addWidget(edit, i % 5, (i / 5) * 2 + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    outer->addLayout(grid);
    outer->addWidget(NewModeRow(group, false));
    Body()->addWidget(group);
}

void CGcomView::LoadForm()
{
    auto* m = static_cast<CGComModule*>(m_pModule);
    setItemInt(IDC_NETWORK_ID, m->m_nNetworkId);
    setItemInt(IDC_MASTER_NODE_ID, m->m_nMasterNodeId);
    setItemInt(IDC_LOGGER_NODE_ID, m->m_nLoggerNodeId);
    m_adapters.Fill(m->m_strAdapterDescription, m->m_strAdapterDevice);
    if (m->m_bRunning)
        enableItem(IDC_ADAPTER, false);
    CValueForm::LoadForm();
}

bool CGcomView::CommitForm()
{
    auto* m = static_cast<CGComModule*>(m_pModule);
    // A station number keeps its lowest 8 bits (300 becomes 44).
    m->m_nNetworkId = uint8_t(itemInt(IDC_NETWORK_ID));
    m->m_nMasterNodeId = uint8_t(itemInt(IDC_MASTER_NODE_ID));
    m->m_nLoggerNodeId = uint8_t(itemInt(IDC_LOGGER_NODE_ID));
    const bool readdress = CValueForm::CommitForm();
    m_adapters.Commit(m->m_strAdapterDescription, m->m_strAdapterDevice);
    return readdress;
}

void CGcomView::ShowValues()
{
    for (int i = 0; i < kGComValues; ++i)
        ShowValue(IDC_VALUE0 + i, IsRealSlot(i) ? wb::FloatToText(m_pModule->GetRealValue(i))
                                                : wb::IntToText(int32_t(m_pModule->GetSlot(i))));
}

void CGcomView::ReadValues()
{
    QString text;
    for (int i = 0; i < kGComValues; ++i) {
        if (!TypedValue(IDC_VALUE0 + i, &text))
            continue;
        if (IsRealSlot(i))
            m_pModule->SetRealValue(i, wb::TextToFloat(text));
        else
            m_pModule->SetSlot(i, uint32_t(wb::TextToInt(text)));
    }
}

void CGcomView::ApplyMode(bool bStatic)
{
    for (int i = 0; i < kGComValues; ++i)
        enableItem(IDC_VALUE0 + i, bStatic);
}
