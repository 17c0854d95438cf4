/*
 * Builds the value block shared by the integer and real forms and moves the module's 32-bit
 * walking-bit word between the module and eight four-bit edits. The constructor registers the
 * analog edits under ids counting up from IDC_VALUE0 and the digital edits under ids counting up
 * from IDC_DIGITAL0, so every later call reaches an edit by its id alone. ShowDigital writes the
 * word into the edits. ReadDigital takes it back through Write only when some group was typed.
 * EnableEdits switches both sets of edits with the mode.
 */
#include "views/AnalogDigitalForm.h"

#include "controls/ValueEdit.h"
#include "engine/Module.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Text position j shows bit 4k+3-j, so the leftmost character is the group's highest bit: for word
// 0x50 and k=1, bits 7..4 are 0,1,0,1, giving "0101".
QString DigitalGroupText(uint32_t word, int k)
{
    QString text(4, u'0');
    for (int j = 0; j < 4; ++j)
        if (word & (1u << (4 * k + 3 - j)))
            text[j] = u'1';
    return text;
}

uint32_t DigitalWordFromTexts(const std::array<QString, 8>& texts)
{
    uint32_t word = 0;
    for (int k = 0; k < 8; ++k) {
        // Groups are ORed into the word, not overwritten: "11111" in group 7 sets bits 31..28 and,
        // through the mod, bit 0, on top of whatever group 0 sets.
        const QString t = texts[size_t(k)].left(9);
        const int length = int(t.size());
        for (int j = 0; j < length; ++j)
            if (t[j] == u'1')
                word |= 1u << ((4 * k + length - 1 - j) % 32);
    }
    return word;
}

CAnalogDigitalForm::CAnalogDigitalForm(int nFormId, QWidget* parent) : CValueForm(nFormId, Common{}, parent)
{
    auto* data = new QGroupBox(QStringLiteral("Data"), this);
    auto* dataLayout = new QVBoxLayout(data);

    auto* analog = new QGroupBox(QStringLiteral("Analog values"), data);
    auto* grid = new QGridLayout(analog);
    // Tab order runs down each column, as the values are numbered.
    for (int i = 0; i < 32; ++i) {
        // For example, i=13 lands in column 1, row 5, taking grid columns 2 and 3. Only the edit
        // columns stretch, so the labels keep their width.
        const int column = i / 8, row = i % 8;
        auto* label = new QLabel(QStringLiteral("%1.").arg(i), analog);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = Register(IDC_VALUE0 + i, new CValueEdit(analog));
        label->setBuddy(edit);
        grid->addWidget(label, row, column * 2);
        grid->addWidget(edit, row, column * 2 + 1);
        grid->setColumnStretch(column * 2 + 1, 1);
    }
    dataLayout->addWidget(analog);

    auto* digital = new QGroupBox(QStringLiteral("Digital values"), data);
    auto* dgrid = new QGridLayout(digital);
    // Top row 15..0, bottom row 31..16, the highest bits leftmost.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            // Row 0, column 0 gives k=3 (label "15..12"), and row 1, column 3 gives k=4 (label
            // "19..16").
            const int k = row * 4 + 3 - column;
            auto* label = new QLabel(QStringLiteral("%1..%2").arg(4 * k + 3).arg(4 * k), digital);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto* edit = Register(IDC_DIGITAL0 + k, new CValueEdit(digital));
            // The width fits eight '0' digits plus 12 pixels. No column of this grid stretches, so
            // the edits stay narrow.
            edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
            label->setBuddy(edit);
            dgrid->addWidget(label, row, column * 2);
            dgrid->addWidget(edit, row, column * 2 + 1);
        }
    dataLayout->addWidget(digital);

    dataLayout->addWidget(NewModeRow(data, true));
    // The row is empty, with no margins, and hidden here. A derived form that fills it through
    // ExtraRow has to show it.
    m_extraRow = new QWidget(data);
    auto* extra = new QHBoxLayout(m_extraRow);
    extra->setContentsMargins(0, 0, 0, 0);
    dataLayout->addWidget(m_extraRow);
    m_extraRow->hide();
    Body()->addWidget(data);
}

void CAnalogDigitalForm::ShowDigital()
{
    const uint32_t word = m_pModule->m_dwWalkingBit;
    for (int k = 0; k < 8; ++k)
        ShowValue(IDC_DIGITAL0 + k, DigitalGroupText(word, k));
}

void CAnalogDigitalForm::ReadDigital()
{
    std::array<QString, 8> texts;
    // All eight texts are gathered even when only one group was typed. The word is rebuilt whole
    // from them, and the untyped groups carry their shown bits into it.
    bool typed = false;
    for (int k = 0; k < 8; ++k) {
        QString t;
        if (TypedValue(IDC_DIGITAL0 + k, &t))
            typed = true;
        texts[size_t(k)] = ItemText(IDC_DIGITAL0 + k);
    }
    if (typed)
        Write([this, word = DigitalWordFromTexts(texts)] { m_pModule->m_dwWalkingBit = word; });
}

void CAnalogDigitalForm::EnableEdits(bool bStatic, int count)
{
    // Analog edits at index count and above stay disabled in both modes: with count 16, only edits
    // 0..15 are enabled, and only in Static mode.
    for (int i = 0; i < 32; ++i)
        EnableItem(IDC_VALUE0 + i, bStatic && i < count);
    for (int k = 0; k < 8; ++k)
        EnableItem(IDC_DIGITAL0 + k, bStatic);
}
