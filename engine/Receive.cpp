#include "engine/Receive.h"

#include "platform/SocketErrors.h"

CReceiveModule::CReceiveModule(CInterface* pOwner) : CModule(pOwner)
{
    m_nPort = 0;
    m_strHost = "localhost";
}

CReceiveModule::~CReceiveModule()
{
    // The socket goes before the buffer it reads into.
    Shutdown();
}

std::string CReceiveModule::GetName()
{
    return "Receiving TCP from " + m_strHost + ":" + std::to_string(m_nPort);
}

std::string CReceiveModule::DumpStem() { return WithoutDots(m_strHost) + "_" + std::to_string(m_nPort) + "_"; }

void CReceiveModule::Start()
{
    if (!m_bConnected) {
        m_nResolveDelay = 0;
        Connect();
    }
}

void CReceiveModule::Stop()
{
    // Receivers never break the link on Stop.
    wb::ScopedLock lock(m_mutex);
    if (m_bConnected)
        m_strState = kStateConnected;
}

void CReceiveModule::OnConnect(int nErrorCode)
{
    if (nErrorCode != 0) {
        wb::ScopedLock lock(m_mutex);
        m_strError = GetWinSockErrorText(nErrorCode);
        m_strState = kStateDisconnected;
        m_bConnected = 0;
        // A socket whose connect failed cannot connect again; the next
        // Connect makes a new one.
        CloseSocket();
        return;
    }
    {
        wb::ScopedLock lock(m_mutex);
        m_bConnected = 1;
        m_strState = kStateConnected;
        if (!SetNoDelay(true))
            m_strError = GetWinSockErrorText(wb::LastSocketError());
    }
    ResumeRecording();
}

void CReceiveModule::ResumeRecording()
{
    if (m_bRecording && !IsDumpOpen())
        StartDump();
}

void CReceiveModule::OnClose(int nErrorCode)
{
    if (nErrorCode != 0)
        SetError(GetWinSockErrorText(nErrorCode));
    OnDisconnect();
}

void CReceiveModule::OnDisconnect()
{
    // Not connected, address looked up again next time, socket closed.
    DisconnectSocket();
    StopDump(); // m_bRecording stays: the next connect records into a new file
}

void CReceiveModule::Received(const ReadOutcome& r)
{
    if (r.end == ReadEnd::PeerClosed && r.bytes == 0)
        return; // nothing changes; the close notification ends the link
    wb::ScopedLock lock(m_mutex);
    if (r.end == ReadEnd::Failed)
        m_strError = GetWinSockErrorText(r.error);
    m_strState = kStateReceivingData;
}

void CReceiveModule::OnReceive(int)
{
    Received(ReceiveStream([this](void* p, int n) { return Receive(p, n); }));
}

// ---- UDP ----------------------------------------------------------------------

CUdpReceiveModule::CUdpReceiveModule(CInterface* pOwner) : CReceiveModule(pOwner) { m_nPort = 1500; }

std::string CUdpReceiveModule::GetName() { return "Receiving UDP at port " + std::to_string(m_nPort); }

void CUdpReceiveModule::Connect()
{
    if (m_bSocketCreated)
        return;
    // A datagram socket without address reuse, so a port in use is refused.
    if (!Create(SOCK_DGRAM, m_nPort, kAllEvents)) {
        SetError(GetWinSockErrorText(wb::LastSocketError()));
        return;
    }
    {
        wb::ScopedLock lock(m_mutex);
        m_bSocketCreated = 1;
        m_strState = kStateSocketCreated;
        m_bConnected = 1;
    }
    ResumeRecording();
}

void CUdpReceiveModule::OnReceive(int)
{
    Received(ReceiveDatagrams([this](void* p, int n) { return Receive(p, n); }));
}
