/*
 * Shows the module's 32 sixteen-bit integer values in digit edits and writes back only the words
 * the user changed. ShowValues records each word it shows in m_shown. ReadValues compares each
 * edit with that record and writes a differing word through Write, updating the record inside the
 * write. ApplyMode enables the edits in Static mode only.
 */
#include "views/Dig512View.h"

#include "controls/MaskEdit.h"
#include "engine/Module.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CDig512View::CDig512View(QWidget* parent) : CValueForm(111, Common{}, parent)
{
    auto* data = new QGroupBox(QStringLiteral("Data"), this);
    auto* dataLayout = new QVBoxLayout(data);
    auto* group = new QGroupBox(QStringLiteral("Digital values"), data);
    auto* grid = new QGridLayout(group);
    // Two columns of sixteen: 0..15 left, 16..31 right.
    for (int i = 0; i < 32; ++i) {
        // Each half takes three grid columns: label, edit, and then grid column 2, kept at least
        // 16 pixels wide as a gap between the halves. For example, i=20 lands in row 4, grid
        // columns 3 and 4.
        const int column = i / 16, row = i % 16;
        auto* label = new QLabel(QStringLiteral("%1.").arg(i), group);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = Register(IDC_VALUE0 + i, new CDigEdit(group));
        label->setBuddy(edit);
        m_words[size_t(i)] = edit;
        grid->addWidget(label, row, column * 3);
        grid->addWidget(edit, row, column * 3 + 1);
        grid->setColumnStretch(column * 3 + 1, 1);
        if (column == 0)
            grid->setColumnMinimumWidth(2, 16);
    }
    dataLayout->addWidget(group);
    dataLayout->addWidget(NewModeRow(data, true));
    Body()->addWidget(data);
}

void CDig512View::LoadForm()
{
    // The base load runs first, so the mode text set here replaces whatever it wrote.
    CValueForm::LoadForm();
    SetItemText(IDC_MODE_TEXT, QStringLiteral("Integer"));
}

void CDig512View::ShowValues()
{
    for (int i = 0; i < 32; ++i) {
        // The conversion to uint16_t keeps the low 16 bits of the module's value.
        const uint16_t word = m_pModule->GetIntValue(i);
        m_words[size_t(i)]->SetValue(word);
        m_shown[size_t(i)] = word;
    }
}

void CDig512View::ReadValues()
{
    for (int i = 0; i < 32; ++i) {
        const uint16_t word = m_words[size_t(i)]->GetValue();
        if (word != m_shown[size_t(i)]) {
            Write([this, i, word] {
                m_pModule->SetIntValue(i, word);
                m_shown[size_t(i)] = word; // what the form shows now: typed back, it is read again
            });
        }
    }
}

void CDig512View::ApplyMode(bool bStatic)
{
    for (CDigEdit* e : m_words)
        e->setEnabled(bStatic);
}
