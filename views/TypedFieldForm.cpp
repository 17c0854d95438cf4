#include "views/TypedFieldForm.h"

#include "engine/Module.h"
#include "views/FormText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Fields per column: 11, 11 and 10.
constexpr int kColumnLength = 11;
} // namespace

CTypedFieldForm::CTypedFieldForm(int nFormId, const Common& common, const Layout& layout, QWidget* parent)
    : CValueForm(nFormId, common, parent), m_layout(layout)
{
    auto* group = new QGroupBox(QStringLiteral("Analog values"), this);
    m_fields = group;
    auto* outer = new QVBoxLayout(group);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    const QString widestOffset = m_layout.hexOffsets ? QStringLiteral("0x0000") : QStringLiteral("0000");
    for (int i = 0; i < 32; ++i) {
        const int column = i / kColumnLength, row = i % kColumnLength;
        auto* label = new QLabel(QStringLiteral("%1.").arg(i), group);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = Register(IDC_VALUE0 + i, new QLineEdit(group));
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-0000000000")));
        label->setBuddy(edit);
        auto* type = Register(IDC_TYPE0 + i, new QComboBox(group));
        type->addItems(m_layout.typeNames);
        // User choices only: filling the form changes no offsets by itself.
        connect(type, &QComboBox::activated, this, [this] { UpdateOffsets(); });
        m_types[size_t(i)] = type;
        auto* offset = Register(IDC_OFFSET0 + i, new QLabel(group));
        offset->setMinimumWidth(offset->fontMetrics().horizontalAdvance(widestOffset) + 4);
        const int c = column * 5;
        grid->addWidget(label, row, c);
        grid->addWidget(edit, row, c + 1);
        grid->addWidget(type, row, c + 2);
        grid->addWidget(offset, row, c + 3);
        grid->setColumnStretch(c + 1, 1);
        if (column < 2)
            grid->setColumnMinimumWidth(c + 4, 12);
    }
    outer->addLayout(grid);
    outer->addWidget(NewModeRow(group, false));
    Body()->addWidget(group);
}

int CTypedFieldForm::FieldSize(uint32_t code) const
{
    static constexpr int kSizes[4] = {1, 2, 4, 4};
    return code < uint32_t(m_layout.typeNames.size()) && code < 4 ? kSizes[code] : 0;
}

void CTypedFieldForm::ReadTypes()
{
    uint32_t* types = FieldTypes();
    for (int i = 0; i < 32; ++i) {
        const int chosen = m_types[size_t(i)]->currentIndex();
        if (chosen >= 0)
            types[i] = uint32_t(chosen);
    }
}

void CTypedFieldForm::UpdateOffsets()
{
    if (!m_pModule)
        return;
    WithModuleLocked([this] {
        ReadTypes();
        // In Static mode the module sends what the edits show, now under
        // the new type.
        if (m_pModule->m_bUserValues)
            ReadValues();
        const uint32_t* types = FieldTypes();
        int offset = FirstOffset();
        for (int i = 0; i < 32; ++i) {
            const QString text = m_layout.hexOffsets ? QStringLiteral("0x") + QString::number(offset, 16).toUpper()
                                                     : QString::number(offset);
            SetDlgItemTextIfChanged(IDC_OFFSET0 + i, text);
            offset += FieldSize(types[i]);
        }
    });
}

void CTypedFieldForm::LoadForm()
{
    const uint32_t* types = FieldTypes();
    std::copy(types, types + 32, m_textTypes.begin());
    for (int i = 0; i < 32; ++i) {
        const QSignalBlocker block(m_types[size_t(i)]);
        m_types[size_t(i)]->setCurrentIndex(types[i] < uint32_t(m_layout.typeNames.size()) ? int(types[i]) : -1);
    }
    UpdateOffsets();
    CValueForm::LoadForm();
}

bool CTypedFieldForm::CommitForm()
{
    ReadTypes();
    return CValueForm::CommitForm();
}

void CTypedFieldForm::ShowSlots(bool bSignedWords)
{
    const uint32_t* types = FieldTypes();
    for (int i = 0; i < 32; ++i) {
        const uint32_t slot = m_pModule->GetSlot(i);
        QString text;
        switch (FieldSize(types[i]) ? types[i] : 99u) {
        case 0: text = wb::IntToText(slot & 0xFF); break;
        case 1: text = wb::IntToText(bSignedWords ? int16_t(slot & 0xFFFF) : int(slot & 0xFFFF)); break;
        case 2: text = wb::FloatToText(m_pModule->GetRealValue(i)); break;
        case 3: text = wb::IntToText(int32_t(slot)); break;
        default: continue; // a type this form does not handle: not shown
        }
        ShowValue(IDC_VALUE0 + i, text);
        m_textTypes[size_t(i)] = types[i];
    }
}

void CTypedFieldForm::ReadValues()
{
    const uint32_t* types = FieldTypes();
    QString text;
    for (int i = 0; i < 32; ++i) {
        if (!FieldSize(types[i]))
            continue;
        if (!TypedValue(IDC_VALUE0 + i, &text)) {
            if (types[i] == m_textTypes[size_t(i)])
                continue;
            text = itemText(IDC_VALUE0 + i);
        }
        m_textTypes[size_t(i)] = types[i];
        switch (types[i]) {
        case 0: m_pModule->SetSlot(i, uint32_t(wb::TextToInt(text)) & 0xFF); break;
        case 1: m_pModule->SetSlot(i, uint32_t(wb::TextToInt(text)) & 0xFFFF); break;
        case 2: m_pModule->SetRealValue(i, wb::TextToFloat(text)); break;
        case 3: m_pModule->SetSlot(i, uint32_t(wb::TextToInt(text))); break;
        }
    }
}

void CTypedFieldForm::EnableTypeLists(bool bEnable)
{
    for (QComboBox* c : m_types)
        c->setEnabled(bEnable);
}

// The type lists are locked exactly while the module runs in Ramp mode.
void CTypedFieldForm::ApplyMode(bool bStatic)
{
    for (int i = 0; i < 32; ++i)
        enableItem(IDC_VALUE0 + i, bStatic);
    if (bStatic)
        EnableTypeLists(true);
    else if (m_pModule && m_pModule->m_bRunning)
        EnableTypeLists(false);
}

void CTypedFieldForm::OnModuleStarted()
{
    if (!IsStatic())
        EnableTypeLists(false);
}

void CTypedFieldForm::OnModuleStopped()
{
    if (!IsStatic())
        EnableTypeLists(true);
}
