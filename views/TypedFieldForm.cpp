#include "views/TypedFieldForm.h"

#include "controls/ValueEdit.h"
#include "engine/GenericModule.h"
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

// The whole numbers a field of each type code takes, and the bits of its
// slot they set (a real is read as a float).
struct WholeRange {
    int64_t min, max;
    uint32_t mask;
};
constexpr WholeRange kWholeRange[] = {
    {kMin8, kMax8, 0xFF}, {kMin16, kMax16, 0xFFFF}, {0, 0, 0}, {INT32_MIN, INT32_MAX, 0xFFFFFFFF}};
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
        auto* edit = Register(IDC_VALUE0 + i, new CValueEdit(group));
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
        if (chosen >= 0 && uint32_t(chosen) != types[i]) {
            types[i] = uint32_t(chosen);
            LimitToType(i, types[i]);
        }
    }
}

void CTypedFieldForm::LimitToType(int i, uint32_t code)
{
    if (FieldSize(code) && code != kFieldReal)
        LimitTyping(IDC_VALUE0 + i, kWholeRange[code].min, kWholeRange[code].max);
    else if (auto* e = qobject_cast<QLineEdit*>(Item(IDC_VALUE0 + i)))
        e->setValidator(nullptr); // a real is checked as a whole when it is read
}

QString CTypedFieldForm::FieldName(int nID) const
{
    const int i = nID - IDC_VALUE0;
    const uint32_t code = i >= 0 && i < 32 && m_pModule ? FieldTypes()[i] : ~0u;
    const QString name = CValueForm::FieldName(nID);
    if (code >= uint32_t(m_layout.typeNames.size()))
        return name;
    return name + QStringLiteral(" (%1)").arg(m_layout.typeNames[int(code)]);
}

void CTypedFieldForm::UpdateOffsets()
{
    if (!m_pModule)
        return;
    // A shown value the new type cannot take is refused as at a commit.
    AsCommit([this] { WithModuleLocked([this] { ApplyTypes(); }); });
}

void CTypedFieldForm::ApplyTypes()
{
    ReadTypes();
    // In Static mode the module sends what the edits show, now under the
    // new type.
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
}

void CTypedFieldForm::LoadForm()
{
    const uint32_t* types = FieldTypes();
    std::copy(types, types + 32, m_textTypes.begin());
    for (int i = 0; i < 32; ++i) {
        LimitToType(i, types[i]);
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

QString CTypedFieldForm::SlotText(int i) const
{
    const uint32_t slot = m_pModule->GetSlot(i);
    switch (FieldTypes()[i]) {
    case kFieldByte: return wb::IntToText(slot & 0xFF);
    case kFieldWord: return wb::IntToText(m_bSignedWords ? int16_t(slot & 0xFFFF) : int(slot & 0xFFFF));
    case kFieldReal: return wb::FloatToText(m_pModule->GetRealValue(i));
    default: return wb::IntToText(int32_t(slot));
    }
}

void CTypedFieldForm::ShowValues()
{
    const uint32_t* types = FieldTypes();
    for (int i = 0; i < 32; ++i) {
        if (!FieldSize(types[i]))
            continue; // a type this form does not handle: not shown
        ShowValue(IDC_VALUE0 + i, SlotText(i));
        m_textTypes[size_t(i)] = types[i];
    }
}

void CTypedFieldForm::ReadValues()
{
    const uint32_t* types = FieldTypes();
    for (int i = 0; i < 32; ++i) {
        const uint32_t type = types[i];
        if (!FieldSize(type))
            continue;
        // A field whose type changed is read whatever its text, by the new type.
        const bool retyped = type != m_textTypes[size_t(i)];
        // A refusal shows the slot under the field's type (small enough to
        // make no allocation at every refresh).
        const auto shown = [this, i] {
            m_textTypes[size_t(i)] = FieldTypes()[i];
            return SlotText(i);
        };
        const WholeRange& r = kWholeRange[type];
        float f;
        int64_t n;
        if (type == kFieldReal && TypedReal(IDC_VALUE0 + i, shown, &f, retyped))
            m_pModule->SetRealValue(i, f);
        else if (type != kFieldReal && TypedInteger(IDC_VALUE0 + i, r.min, r.max, shown, &n, retyped))
            m_pModule->SetSlot(i, uint32_t(n) & r.mask);
        else
            continue;
        m_textTypes[size_t(i)] = type;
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
        EnableItem(IDC_VALUE0 + i, bStatic);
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
