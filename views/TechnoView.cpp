/*
 * Lays out the Technostring form and moves its settings between the controls and the CTechnoModule
 * behind m_pModule. LoadForm fills in the three periods, the template (converted from CP1252) and
 * the terminator. CommitForm reads them back within their ranges and queues the cut template
 * through Write. RefreshForm shows the module's current text. "Send now" acts only on a connected
 * module, and only after the command gate lets it in.
 */
#include "views/TechnoView.h"

#include "controls/NumberEdit.h"
#include "engine/Techno.h"
#include "views/FormText.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

std::string CutTemplate(std::string text)
{
    // Erasing size - 5000 characters from index 4999 leaves 5000. For example, a 6000-character
    // text loses 1000 and keeps characters 0 to 4998 plus its last one.
    if (text.size() > 5001)
        text.erase(4999, text.size() - 5000);
    return text;
}

CTechnoView::CTechnoView(QWidget* parent) : CModuleView(103, Common{.showNumber = false}, parent)
{
    auto* data = new QGroupBox(QStringLiteral("Data"), this);
    auto* grid = new QGridLayout(data);
    auto* templ = Register(IDC_TEMPLATE, new QLineEdit(data));
    auto* templLabel = new QLabel(QStringLiteral("Format string to send :"), data);
    templLabel->setBuddy(templ);
    grid->addWidget(templLabel, 0, 0);
    grid->addWidget(templ, 0, 1, 1, 3);

    for (int k = 0; k < 3; ++k) {
        // With k running from 0 to 2, the edits get ids 1009 to 1011, the same ids LoadForm and
        // CommitForm pair with m_anPeriod[k].
        auto* period = Register(IDC_PERIOD1 + k, new QLineEdit(data));
        LimitTyping(IDC_PERIOD1 + k, 0, INT32_MAX);
        const QString n = QString::number(k + 1);
        auto* label = new QLabel(QStringLiteral("Period Timer ") + n + QStringLiteral(" (%") + n + QStringLiteral(") :"), data);
        label->setBuddy(period);
        grid->addWidget(label, 1 + k, 0);
        grid->addWidget(period, 1 + k, 1);
        grid->addWidget(new QLabel(QStringLiteral("cycles"), data), 1 + k, 2);
    }
    auto* terminator = Register(IDC_TERMINATOR, new CNumberSpinBox(data));
    // The spin id 1149 names the same widget as the terminator id.
    RegisterAlso(IDC_TERMINATOR_SPIN, terminator);
    LimitTyping(IDC_TERMINATOR, 0, 255); // a byte
    terminator->setAlignment(Qt::AlignRight);
    auto* termLabel = new QLabel(QStringLiteral("Terminator :"), data);
    termLabel->setBuddy(terminator);
    grid->addWidget(termLabel, 4, 0);
    grid->addWidget(terminator, 4, 1);
    auto* sendNow = Register(IDC_SEND_NOW, new QPushButton(QStringLiteral("Send now"), data));
    connect(sendNow, &QPushButton::clicked, this, [this] { OnBnClickedSendNow(); });
    grid->addWidget(sendNow, 4, 3, Qt::AlignRight);

    auto* sent = Register(IDC_TEXT_SENT, new QPlainTextEdit(data));
    sent->setReadOnly(true);
    sent->setMinimumHeight(sent->fontMetrics().lineSpacing() * 6);
    auto* sentLabel = new QLabel(QStringLiteral("Actual text sent :"), data);
    sentLabel->setBuddy(sent);
    grid->addWidget(sentLabel, 5, 0, Qt::AlignTop);
    grid->addWidget(sent, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    Body()->addWidget(data);
}

void CTechnoView::LoadForm()
{
    auto* m = static_cast<CTechnoModule*>(m_pModule);
    for (int k = 0; k < 3; ++k)
        SetItemInt(IDC_PERIOD1 + k, m->m_anPeriod[k]);
    SetItemText(IDC_TEMPLATE, wb::FromCp1252(m->m_strTemplate));
    SetItemInt(IDC_TERMINATOR, m->m_byTerminator);
}

bool CTechnoView::CommitForm()
{
    auto* m = static_cast<CTechnoModule*>(m_pModule);
    for (int k = 0; k < 3; ++k)
        ReadSetting(IDC_PERIOD1 + k, 0, INT32_MAX, m->m_anPeriod[k]);
    // The template is cut before it is captured, so the queued write stores at most what
    // CutTemplate leaves.
    if (std::string templ; ReadCp1252(IDC_TEMPLATE, m->m_strTemplate, &templ))
        Write([m, templ = CutTemplate(templ)] { m->m_strTemplate = templ; });
    ReadSetting(IDC_TERMINATOR, 0, 255, m->m_byTerminator);
    return false;
}

void CTechnoView::RefreshForm()
{
    std::string text = static_cast<CTechnoModule*>(m_pModule)->GetText();
    // Keeps the text up to its first NUL. If there is none, find gives npos and the min keeps the
    // whole string.
    text.resize(std::min(text.size(), text.find('\0')));
    // The check keeps pop_back off an empty string, where it would be undefined.
    if (!text.empty())
        text.pop_back(); // the end byte
    SetDlgItemTextIfChanged(IDC_TEXT_SENT, wb::FromCp1252(text));
}

void CTechnoView::OnBnClickedSendNow()
{
    // Without a module or a connection the click does nothing, and the gate is never entered.
    if (!m_pModule || !m_pModule->m_bConnected)
        return;
    // As a start: nothing goes out on a commit that refused what was typed.
    CCommandGate::Ticket ticket = Gate().Enter();
    if (!ticket)
        return;
    if (auto* m = static_cast<CTechnoModule*>(m_pModule))
        m->SendNow();
}
