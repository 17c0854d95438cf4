#include "engine/Receive.h"

#include "platform/SocketErrors.h"

#include <algorithm>
#include <climits>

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

std::string CReceiveModule::DumpStem() { return StemAroundHost("", m_strHost, m_nPort); }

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
    // The client's outcome handling; a receiver never runs its timer or has
    // a telegram pending, so only the recording is added.
    CModule::OnConnect(nErrorCode);
    if (nErrorCode == 0) {
        SetKeepAlive(true); // a peer that vanishes without a reset ends the link
        ResumeRecording();  // a recording goes on in a new file once bytes come
    }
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
    StopDump(); // m_bRecording stays: the next link's bytes go into a new file
}

void CReceiveModule::OnReceive(int)
{
    ShowReadOutcome(*this, ReceiveStream([this](void* p, int n) { return Receive(p, n); }));
}

// ---- UDP ----------------------------------------------------------------------

int UdpSocketBufferSize(uint32_t nModuleBuffer)
{
    const uint64_t wanted = std::max<uint64_t>(uint64_t(kUdpBufferCopies) * nModuleBuffer, kMinUdpSocketBuffer);
    return int(std::min<uint64_t>(wanted, uint64_t(INT_MAX) / 2));
}

CUdpReceiveModule::CUdpReceiveModule(CInterface* pOwner) : CReceiveModule(pOwner) { m_nPort = 1500; }

std::string CUdpReceiveModule::GetName() { return "Receiving UDP at port " + std::to_string(m_nPort); }

void CUdpReceiveModule::Connect()
{
    if (m_bSocketCreated || !LocalPortUsable())
        return;
    // A datagram socket without address reuse, so a port in use is refused.
    if (!Create(SOCK_DGRAM, m_nPort, kAllEvents)) {
        SetError(GetWinSockErrorText(wb::LastSocketError()));
        return;
    }
    SetReceiveBufferSize(UdpSocketBufferSize(m_nBufferSize)); // a burst must not overflow it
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
    ShowReadOutcome(*this, ReceiveDatagrams([this](void* p, int n) { return Receive(p, n); }));
}
