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
#include <bit>
#include <cmath>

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

// The whole numbers a field of a whole type shows (SlotTextAs): a Byte
// unsigned, an Int16 signed where the form shows words signed.
const WholeRange& ShownRange(uint32_t code, bool signedWords)
{
    static constexpr WholeRange kByte{0, 255, 0xFF}, kSignedWord{INT16_MIN, INT16_MAX, 0xFFFF},
        kUnsignedWord{0, UINT16_MAX, 0xFFFF};
    switch (code) {
    case kFieldByte: return kByte;
    case kFieldWord: return signedWords ? kSignedWord : kUnsignedWord;
    default: return kWholeRange[code];
    }
}
} // namespace

RetypedSlot RetypeSlot(uint32_t slot, uint32_t from, uint32_t to, bool signedWords)
{
    double value;
    switch (from) {
    case kFieldByte: value = slot & 0xFF; break;
    case kFieldWord: value = signedWords ? double(int16_t(slot & 0xFFFF)) : double(slot & 0xFFFF); break;
    case kFieldReal: value = std::bit_cast<float>(slot); break;
    default: value = int32_t(slot); break;
    }
    if (to == kFieldReal) {
        const auto f = float(value);
        return {std::bit_cast<uint32_t>(f), !(double(f) == value) && !std::isnan(value)};
    }
    if (to > kFieldDWord)
        return {slot, false};
    // Cut into the numbers the field shows, not the wider range it takes
    // when typed: -1 kept as a Byte's bits would show as 255.
    const WholeRange& r = ShownRange(to, signedWords);
    const double whole = std::isfinite(value) ? std::clamp(std::trunc(value), double(r.min), double(r.max)) : 0.0;
    return {uint32_t(int64_t(whole)) & r.mask, whole != value};
}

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
    const uint32_t* types = FieldTypes();
    for (int i = 0; i < 32; ++i) {
        const uint32_t chosen = ShownType(i);
        if (chosen != types[i])
            Write([this, i, chosen] {
                FieldTypes()[i] = chosen;
                LimitToType(i, chosen);
            });
    }
}

uint32_t CTypedFieldForm::ShownType(int i) const
{
    const int chosen = m_types[size_t(i)]->currentIndex();
    return chosen >= 0 ? uint32_t(chosen) : FieldTypes()[i];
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
    const uint32_t code = i >= 0 && i < 32 && m_pModule ? ShownType(i) : ~0u;
    const QString name = CValueForm::FieldName(nID);
    if (code >= uint32_t(m_layout.typeNames.size()))
        return name;
    return name + QStringLiteral(" (%1)").arg(m_layout.typeNames[int(code)]);
}

void CTypedFieldForm::UpdateOffsets()
{
    if (!m_pModule)
        return;
    // The choice reaches the module at once. In Static mode the module
    // sends what the edits show, now under the new type: a value the user
    // typed that it cannot take is refused as at a commit.
    AsCommit([this] {
        WithModuleLocked([this] {
            ReadTypes();
            if (m_pModule->m_bUserValues)
                ReadValues();
            ShowOffsets();
        });
    });
}

void CTypedFieldForm::ShowOffsets()
{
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
    ShowOffsets();
    CValueForm::LoadForm();
}

bool CTypedFieldForm::CommitForm()
{
    ReadTypes();
    const bool readdress = CValueForm::CommitForm();
    Write([this] { ShowOffsets(); });
    return readdress;
}

QString CTypedFieldForm::SlotText(int i) const { return SlotTextAs(m_pModule->GetSlot(i), FieldTypes()[i]); }

QString CTypedFieldForm::SlotTextAs(uint32_t slot, uint32_t code) const
{
    switch (code) {
    case kFieldByte: return wb::IntToText(slot & 0xFF);
    case kFieldWord: return wb::IntToText(m_bSignedWords ? int16_t(slot & 0xFFFF) : int(slot & 0xFFFF));
    case kFieldReal: return wb::FloatToText(std::bit_cast<float>(slot));
    default: return wb::IntToText(int32_t(slot));
    }
}

void CTypedFieldForm::WriteRetyped(int i, uint32_t from, uint32_t to, bool bShow)
{
    const uint32_t slot = m_pModule->GetSlot(i);
    const RetypedSlot retyped = RetypeSlot(slot, from, to, m_bSignedWords);
    const QString was = SlotTextAs(slot, from);
    const QString now = SlotTextAs(retyped.slot, to);
    Write([this, i, to, retyped, was, now, bShow] {
        m_pModule->SetSlot(i, retyped.slot);
        m_textTypes[size_t(i)] = to;
        if (bShow)
            ShowValue(IDC_VALUE0 + i, now);
        if (retyped.cut)
            Notice(QStringLiteral("%1 cannot hold %2: it now holds %3.").arg(FieldName(IDC_VALUE0 + i), was, now));
    });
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
    for (int i = 0; i < 32; ++i) {
        const uint32_t type = ShownType(i);
        if (!FieldSize(type))
            continue;
        const int nID = IDC_VALUE0 + i;
        const uint32_t from = m_textTypes[size_t(i)];
        const bool retyped = type != from && FieldSize(from);
        // A field whose type changed keeps the value it showed, in the new
        // type's form: the form's own text is not read as the user's.
        if (retyped && !IsTyped(nID)) {
            WriteRetyped(i, from, type, true);
            continue;
        }
        // What the user typed is read by the field's type, also after a
        // type change. A refusal shows the module's value in that type's
        // form (small enough to make no allocation at every refresh).
        bool refused = false;
        const auto shown = [this, i, from, type, &refused] {
            refused = true;
            return SlotTextAs(RetypeSlot(m_pModule->GetSlot(i), from, type, m_bSignedWords).slot, type);
        };
        const WholeRange& r = kWholeRange[type];
        float f;
        int64_t n;
        if (type == kFieldReal && TypedReal(nID, shown, &f, retyped))
            Write([this, i, f, type] {
                m_pModule->SetRealValue(i, f);
                m_textTypes[size_t(i)] = type;
            });
        else if (type != kFieldReal && TypedInteger(nID, r.min, r.max, shown, &n, retyped))
            Write([this, i, slot = uint32_t(n) & r.mask, type] {
                m_pModule->SetSlot(i, slot);
                m_textTypes[size_t(i)] = type;
            });
        else if (refused && retyped)
            WriteRetyped(i, from, type, false); // the module then holds what the field shows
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
