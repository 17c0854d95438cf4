#include "views/ReceiveView.h"

#include "engine/Module.h"

CReceiveView::CReceiveView(QWidget* parent)
    : CReceiveBufferForm(183, Common{.showPeriod = false, .showNumber = false, .bodyGrows = true}, parent)
{
}

QString CReceiveView::StartStopCaption() const
{
    return m_pModule && m_pModule->m_bConnected ? QStringLiteral("Reconnect") : QStringLiteral("Connect");
}

int CReceiveView::LowestPort() const { return m_pModule && m_pModule->GetType() == kTypeUdpReceive ? 0 : 1; }

void CReceiveView::LoadForm()
{
    CReceiveBufferForm::LoadForm();
    // A UDP receiver takes datagrams from anyone: the address plays no part.
    EnableItem(IDC_HOST, m_pModule->GetType() != kTypeUdpReceive);
}

void CReceiveView::OnStartStop()
{
    // The gate's commit ended the link when it changed the address or port
    // (re-addressing); a refused field stopped the command before.
    CModule* m = m_pModule;
    if (!m || m->m_bConnected)
        return;
    m->SetError(std::string());
    SetDlgItemTextIfChanged(IDC_ERROR, QString());
    m->Start();
    if (m_pModule == m)
        OnModuleStarted();
}
