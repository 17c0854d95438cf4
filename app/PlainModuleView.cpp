/*
 * Shows one module's settings as read-only line edits and a label, filled from fields copied under
 * the module's mutex. UpdateControls refreshes on each call and touches only the widgets whose
 * text differs. OnStartStop toggles the module and refreshes at once. Detach drops the module
 * pointer, after which refreshes and toggles return without doing anything.
 */
#include "app/PlainModuleView.h"

#include "controls/Dlu.h"
#include "engine/Module.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// An equal text is left alone, so a repeated refresh does not reset the edit's cursor or selection
// or emit a text change.
void SetIfChanged(QLineEdit* e, const QString& s)
{
    if (e->text() != s)
        e->setText(s);
}
} // namespace

CPlainModuleView::CPlainModuleView(CModule* pModule, QWidget* parent) : QWidget(parent), m_pModule(pModule)
{
    setObjectName(QStringLiteral("plainModuleView"));
    setMinimumSize(DluToPx(500, 350, font()));
    auto* outer = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Module"), this);
    auto* form = new QFormLayout(box);
    // Each row is a read-only edit with an object name, so findChild can locate it by that name.
    auto make = [&](const QString& label, const char* name) {
        auto* e = new QLineEdit(box);
        e->setReadOnly(true);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        return e;
    };
    m_caption = make(QStringLiteral("Module:"), "caption");
    m_host = make(QStringLiteral("Peer:"), "peer");
    m_number = make(QStringLiteral("Number:"), "number");
    m_state = make(QStringLiteral("State:"), "state");
    m_error = make(QStringLiteral("Last error:"), "error");
    m_running = new QLabel(box);
    m_running->setObjectName(QStringLiteral("running"));
    form->addRow(QStringLiteral("Cycle:"), m_running);
    outer->addWidget(box);
    auto* note = new QLabel(QStringLiteral("The settings form for this kind of module is not part of this build."), this);
    note->setWordWrap(true);
    note->setEnabled(false);
    outer->addWidget(note);
    outer->addStretch(1);
    UpdateControls();
}

void CPlainModuleView::UpdateControls()
{
    // A detached form reads nothing and keeps whatever it last showed.
    if (!m_pModule)
        return;
    QString host, state, error;
    uint32_t port, period;
    int number;
    bool running;
    {
        wb::ScopedLock lock(m_pModule->m_mutex);
        host = QString::fromStdString(m_pModule->m_strHost);
        port = m_pModule->m_nPort;
        period = m_pModule->m_nPeriod;
        number = m_pModule->m_nTelegramId;
        running = m_pModule->m_bRunning != 0;
        state = QString::fromStdString(m_pModule->m_strState);
        error = QString::fromStdString(m_pModule->m_strError);
    }
    SetIfChanged(m_caption, QString::fromStdString(m_pModule->GetName()));
    // Host "plc" with port 502 shows "plc : 502".
    SetIfChanged(m_host, QStringLiteral("%1 : %2").arg(host).arg(port));
    SetIfChanged(m_number, QString::number(number));
    SetIfChanged(m_state, state);
    SetIfChanged(m_error, error);
    // A period of 100 on a running module gives "100 ms, running".
    const QString cycle = QStringLiteral("%1 ms, %2").arg(period).arg(running ? QStringLiteral("running")
                                                                                : QStringLiteral("stopped"));
    if (m_running->text() != cycle)
        m_running->setText(cycle);
}

void CPlainModuleView::OnStartStop()
{
    if (!m_pModule)
        return;
    // The choice follows the current running flag; the refresh after it lets the Cycle row show
    // the new state at once.
    if (m_pModule->m_bRunning)
        m_pModule->Stop();
    else
        m_pModule->Start();
    UpdateControls();
}

void CPlainModuleView::Detach()
{
    m_pModule = nullptr;
    // Signals are blocked too, so the detached form emits nothing afterwards.
    blockSignals(true);
}
