#include "engine/Listen.h"

#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cassert>

namespace {
// Many peers connecting at once (a plant starting up) are queued rather than
// made to retry their SYNs a second or more later.
constexpr int kBacklog = SOMAXCONN;
constexpr int kAcceptsPerNotification = 64;
} // namespace

CListenMasterModule::CListenMasterModule(CInterface* pOwner) : CModule(pOwner)
{
    m_nPort = 2000;
    m_dwStoredFlag = 1;
}

CListenMasterModule::~CListenMasterModule()
{
    // Connections still listed go unreported.
    m_purgeToken.reset();
    Shutdown();
    m_clients.clear();
    m_retired.clear();
}

std::string CListenMasterModule::GetName() { return "Listen port " + std::to_string(m_nPort); }

unsigned CListenMasterModule::ListenPort() const { return m_nListenPort ? m_nListenPort : m_nPort; }

std::vector<CListenModule*> CListenMasterModule::Clients() const
{
    std::vector<CListenModule*> out;
    out.reserve(m_clients.size());
    for (const auto& c : m_clients)
        out.push_back(static_cast<CListenModule*>(c.get()));
    return out;
}

void CListenMasterModule::Start()
{
    if (m_bSocketCreated)
        return; // already listening
    if (!LocalPortUsable())
        return;
    if (!Create(SOCK_STREAM, m_nPort, kAllEvents)) {
        SetError(GetWinSockErrorText(wb::LastSocketError()));
        return;
    }
    // Also for port 0 (bound by listen): the connections inherit the option,
    // and only then does a restart on the port not wait for their TIME_WAIT.
    SetReuseAddress(true);
    if (!Listen(kBacklog)) {
        SetError(GetWinSockErrorText(wb::LastSocketError()));
        CloseSocket();
        return;
    }
    wb::SocketAddress local{};
    m_nListenPort = GetSockName(local) ? wb::PortOf(local) : 0;
    wb::ScopedLock lock(m_mutex);
    m_bSocketCreated = 1;
    m_bRunning = 1;
    m_bConnected = 1;
    m_strState = kStateListening;
}

void CListenMasterModule::Stop()
{
    if (!m_bRunning)
        return;
    OnDisconnect();
    wb::ScopedLock lock(m_mutex);
    m_bRunning = 0;
}

void CListenMasterModule::Readdress() { Stop(); }

void CListenMasterModule::OnAccept(int nErrorCode)
{
    if (nErrorCode != 0) {
        SetError(GetWinSockErrorText(nErrorCode));
        return;
    }
    // Peers come in crowds (a plant starting up): what is queued is taken in
    // one go, so the window is not redrawn between every two connections.
    for (int i = 0; i < kAcceptsPerNotification && IsOpen(); ++i)
        if (!AcceptOne())
            return;
}

bool CListenMasterModule::AcceptOne()
{
    ModulePtr client(new CListenModule(m_pInterface, this));
    auto* pClient = static_cast<CListenModule*>(client.get());
    wb::SocketAddress peer{};
    if (!Accept(*pClient, &peer)) {
        const int err = wb::LastSocketError();
        if (err != wb::kWsaEWOULDBLOCK) // not an error: the queue is empty
            SetError(GetWinSockErrorText(err));
        return false; // the new module goes with `client`
    }
    pClient->SetKeepAlive(true); // a peer that vanishes without a reset is reaped
    {
        wb::ScopedLock lock(pClient->m_mutex);
        pClient->m_strHost = wb::AddressText(peer);
        pClient->m_nPort = wb::PortOf(peer);
        pClient->m_addr = peer;
    }
    m_clients.push_back(std::move(client));
    if (m_pReports)
        m_pReports->ConnectionAccepted(pClient);
    m_bClientsChanged = 1;
    return true;
}

void CListenMasterModule::Retire(ModulePtr client)
{
    // Closed now; deleted once the event loop is back, so a connection whose
    // own notification ended it is never deleted under its feet.
    client->Shutdown();
    m_retired.push_back(std::move(client));
    if (m_bPurgeQueued)
        return;
    m_bPurgeQueued = true;
    std::weak_ptr<int> alive = m_purgeToken;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            if (alive.lock())
                PurgeRetired();
        },
        Qt::QueuedConnection);
}

void CListenMasterModule::PurgeRetired()
{
    m_bPurgeQueued = false;
    m_retired.clear();
}

void CListenMasterModule::RemoveClient(CListenModule* pClient)
{
    if (m_pReports)
        m_pReports->ConnectionEnded(pClient);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == pClient) {
            ModulePtr client = std::move(*it);
            m_clients.erase(it); // the others keep their order
            m_bClientsChanged = 1;
            Retire(std::move(client));
            return;
        }
    }
    assert(!"a connection that its listener does not hold");
}

void CListenMasterModule::OnDisconnect()
{
    // Also when the listening socket is already gone: connections never
    // outlive their listener's disconnect.
    if (!m_bSocketCreated && m_clients.empty())
        return;
    CloseSocket();
    std::vector<ModulePtr> clients;
    clients.swap(m_clients);
    if (m_pReports)
        for (const auto& c : clients)
            m_pReports->ConnectionEnded(static_cast<CListenModule*>(c.get()));
    for (auto& c : clients) {
        auto* pClient = static_cast<CListenModule*>(c.get());
        pClient->m_bLeaving = true;
        pClient->StopDump();
        Retire(std::move(c));
    }
    wb::ScopedLock lock(m_mutex);
    m_bConnected = 0;
    m_bSocketCreated = 0;
    m_bClientsChanged = 1;
    m_strState = kStateDisconnected;
}

// ---- one connection -------------------------------------------------------------

CListenModule::CListenModule(CInterface* pOwner, CListenMasterModule* pMaster) : CModule(pOwner), m_pMaster(pMaster)
{
    m_bRunning = 1;
    m_bSocketCreated = 1;
    m_bConnected = 1;
    m_strState = kStateConnected;
}

CListenModule::~CListenModule()
{
    // The socket goes before the buffer it reads into.
    Shutdown();
}

std::string CListenModule::GetName() { return m_strHost + ":" + std::to_string(m_nPort); }

std::string CListenModule::DumpStem()
{
    return StemAroundHost(std::to_string(m_pMaster ? m_pMaster->ListenPort() : 0) + "_", m_strHost, m_nPort);
}

void CListenModule::Stop() { OnDisconnect(); }

void CListenModule::OnClose(int) { OnDisconnect(); }

void CListenModule::OnDisconnect()
{
    if (m_bLeaving)
        return; // already on its way out
    m_bLeaving = true;
    {
        wb::ScopedLock lock(m_mutex);
        m_bConnected = 0;
        m_strState = kStateDisconnected;
    }
    CloseSocket();
    StopDump();
    if (m_pMaster)
        m_pMaster->RemoveClient(this);
}

void CListenModule::OnReceive(int)
{
    ShowReadOutcome(*this, ReceiveStream([this](void* p, int n) { return Receive(p, n); }));
}
