#include "engine/Module.h"

#include "platform/ByteOrder.h"
#include "platform/Resolver.h"
#include "platform/SocketErrors.h"

#include <cstring>

CModule::CModule(CInterface* pOwner) : m_pInterface(pOwner) {}

CModule::~CModule() { Shutdown(); }

void ModuleDeleter::operator()(CModule* p) const
{
    if (p) {
        p->Shutdown();
        delete p;
    }
}

void CModule::Shutdown()
{
    StopTimer();
    m_lifeToken = std::make_shared<int>(0); // pending lookups no longer reach us
    m_bResolving = false;
    CloseSocket();
}

// ---- texts ---------------------------------------------------------------

std::string CModule::GetState()
{
    wb::ScopedLock lock(m_mutex);
    return m_strState;
}
std::string CModule::GetError()
{
    wb::ScopedLock lock(m_mutex);
    return m_strError;
}
void CModule::SetState(const std::string& s)
{
    wb::ScopedLock lock(m_mutex);
    m_strState = s;
}
void CModule::SetError(const std::string& s)
{
    wb::ScopedLock lock(m_mutex);
    m_strError = s;
}

// ---- interface defaults ---------------------------------------------------

int NumberForType(int nType, int nId)
{
    const int n = nId < 0 ? 0 : nId;
    const int t = n / 1000;
    int r = n % 1000;
    switch (nType) {
    case kTypeVipInt: case kTypeModBusInt: case kTypeModBusDig512:
    case kTypeKorvaselReal: case kTypeSisteamInt: case kTypeVipUdpInt:
        if (!((r >= 200 && r <= 299) || n <= 99))
            r = r % 100;
        break;
    case kTypeVipReal: case kTypeModBusReal: case kTypeSisteamReal: case kTypeVipUdpReal:
        if (!(r >= 100 && r <= 299))
            r = r % 100 + 100;
        break;
    case kTypeVipGeneric: case kTypeModbusGeneric: case kTypeVipUdpGeneric:
        if (!(r >= 200 && r <= 299))
            r = r % 100 + 200;
        break;
    default:
        break;
    }
    return t * 1000 + r;
}

void CModule::SetTelegramId(int nId)
{
    wb::ScopedLock lock(m_mutex);
    m_nTelegramId = NumberForType(GetType(), nId);
}

int CModule::GetTelegramId() { return m_nTelegramId; }
std::string CModule::GetName() { return "Module " + std::to_string(m_nTelegramId); }
ViewKind CModule::GetViewKind() { return kViewTechno; }
int CModule::GetType() { return 0; }
void CModule::BuildTelegram() {}
int CModule::GetTelegramLength() { return 0; }
void CModule::SerializeData(wb::Archive&, int) {}

void CModule::StopNotifications()
{
    if (m_bSocketCreated && IsOpen())
        AsyncSelect(0);
}

// ---- settings a link runs on ------------------------------------------------

namespace {
bool PortInRange(CModule& m, uint32_t nLowest)
{
    wb::ScopedLock lock(m.m_mutex);
    if (m.m_nPort >= nLowest && m.m_nPort <= kMaxPort)
        return true;
    m.m_strError = "Port " + std::to_string(m.m_nPort) + " is outside " + std::to_string(nLowest) + " to " +
                   std::to_string(kMaxPort);
    return false;
}
} // namespace

bool CModule::PeerPortUsable() { return PortInRange(*this, 1); }
bool CModule::LocalPortUsable() { return PortInRange(*this, 0); }

bool CModule::PeriodUsable()
{
    wb::ScopedLock lock(m_mutex);
    if (m_nPeriod <= CTimers::kMaxPeriodMs)
        return true;
    m_strError = "Cycle " + std::to_string(m_nPeriod) + " ms is longer than the longest cycle, " +
                 std::to_string(CTimers::kMaxPeriodMs) + " ms";
    return false;
}

void CModule::StartCycle()
{
    if (!StartTimer(m_nPeriod, false))
        PeriodUsable();
}

// ---- lifecycle --------------------------------------------------------------

void CModule::Start()
{
    // A start that cannot run leaves the module stopped, with the reason.
    if (!PeerPortUsable() || !PeriodUsable())
        return;
    {
        wb::ScopedLock lock(m_mutex);
        m_bRunning = 1;
        // The unsent rest of a telegram (if any) still goes first: the peer's
        // stream stays whole across Stop and Start on one connection.
        BuildTelegram();
    }
    if (!m_bConnected) {
        m_nResolveDelay = 0;
        Connect();
    } else {
        StartCycle();
    }
}

void CModule::Stop()
{
    // Stopping under the mutex is safe: a tick waiting for it gives up.
    wb::ScopedLock lock(m_mutex);
    StopTimer();
    if (m_bConnected)
        m_strState = kStateConnected;
    m_bRunning = 0;
}

void CModule::Connect()
{
    if (!PeerPortUsable())
        return;
    if (!m_bSocketCreated) {
        if (!Create(SOCK_STREAM, 0, kAllEvents)) {
            SetError(GetWinSockErrorText(wb::LastSocketError()));
            return;
        }
        m_bSocketCreated = 1;
    }
    if (!wb::IsResolved(m_addr)) {
        ResolvePeer(&CModule::ConnectResolved);
        return;
    }
    ConnectResolved();
}

void CModule::ResolvePeer(void (CModule::*then)())
{
    if (m_bResolving)
        return;
    const int delay = m_nResolveDelay--;
    if (delay != 0)
        return;
    m_addr = {};
    auto usePeer = [this, then](wb::Ipv4Address address) {
        m_nResolveDelay = 0;
        m_addr = wb::MakeSocketAddress(address, uint16_t(m_nPort));
        (this->*then)();
    };
    wb::Ipv4Address a{};
    if (wb::ParseDottedIPv4(m_strHost.c_str(), &a)) {
        usePeer(a);
        return;
    }
    // A name: looked up on a worker so an unknown name never freezes the window.
    m_bResolving = true;
    std::weak_ptr<int> token = m_lifeToken;
    wb::LookupHostAsync(m_strHost, token, [this, usePeer](const wb::LookupResult& r) {
        m_bResolving = false;
        if (r.error != 0) {
            SetError(GetWinSockErrorText(r.error));
            m_nResolveDelay = 60;
            return;
        }
        usePeer(r.address);
    });
}

void CModule::ConnectResolved()
{
    if (!m_bSocketCreated || !IsOpen())
        return; // disconnected while the name was looked up
    wb::AsyncSocket::Connect(m_addr); // the outcome arrives as OnConnect
}

void CModule::OnConnect(int nErrorCode)
{
    if (nErrorCode != 0) {
        wb::ScopedLock lock(m_mutex);
        m_strError = GetWinSockErrorText(nErrorCode);
        m_strState = kStateDisconnected;
        m_bConnected = 0;
        // A socket whose connect failed cannot connect again here; the next
        // Connect makes a new one, so the reconnection loop keeps working.
        CloseSocket();
        return;
    }
    wb::ScopedLock lock(m_mutex);
    m_bConnected = 1;
    m_strState = kStateConnected;
    if (!SetNoDelay(true))
        m_strError = GetWinSockErrorText(wb::LastSocketError());
    if (m_bRunning)
        StartCycle();
}

void CModule::OnClose(int nErrorCode)
{
    wb::ScopedLock lock(m_mutex);
    if (nErrorCode != 0)
        m_strError = GetWinSockErrorText(nErrorCode);
    StopTimer();
    m_bConnected = 0;
    m_strState = kStateDisconnected;
    CloseSocket();
}

void CModule::Disconnect() { OnDisconnect(); }

void CModule::Readdress()
{
    // Not only a live link: whatever the module still waits for on the old
    // peer's behalf ends too (a lookup under way, whose late answer is then
    // dropped, the pause after a failed one, a connect the old peer never
    // answers), so the next connect goes to the new peer at once.
    Disconnect();
    m_nResolveDelay = 0;
}

void CModule::OnDisconnect() { DisconnectSocket(); }

void CModule::DisconnectSocket()
{
    wb::ScopedLock lock(m_mutex);
    StopTimer();
    m_bConnected = 0;
    m_strState = kStateDisconnected;
    wb::ForgetAddress(m_addr);
    m_lifeToken = std::make_shared<int>(0); // a lookup under way is of no use any more
    m_bResolving = false;
    CloseSocket();
}

void CModule::CloseSocket()
{
    wb::ScopedLock lock(m_mutex);
    Close();
    m_bSocketCreated = 0;
    m_pendingSend.clear();
    m_pendingOffset = 0;
}

void CModule::OnReceive(int)
{
    // Sending modules read and drop what the peer sends, so it never piles up.
    uint8_t scratch[512];
    Receive(scratch, sizeof scratch);
}

void CModule::TcpSendTick()
{
    TickLock lock(m_mutex);
    if (!lock || !m_bSocketCreated || !IsOpen())
        return;

    if (!m_pendingSend.empty()) {
        // Finish the telegram the socket took only in part, so the peer's
        // stream stays whole; the next telegram goes on the next tick.
        const int rest = int(m_pendingSend.size() - m_pendingOffset);
        const int n = Send(m_pendingSend.data() + m_pendingOffset, rest);
        if (n < 0) {
            m_strError = GetWinSockErrorText(wb::LastSocketError());
            return;
        }
        m_pendingOffset += size_t(n);
        if (n < rest)
            return;
        m_pendingSend.clear();
        m_pendingOffset = 0;
        m_strState = kStateSendingData;
        return;
    }

    const int length = GetTelegramLength();
    const uint8_t* bytes = GetTelegramBytes();
    if (!bytes || length < 0)
        return;
    const int n = Send(bytes, length);
    if (n == length) {
        BuildTelegram();
        m_strState = kStateSendingData;
        return;
    }
    if (n < 0) {
        m_strError = GetWinSockErrorText(wb::LastSocketError());
        return;
    }
    // The socket took part of it: the rest goes first on the next tick, and
    // the telegram counts as sent, so the next one is built now.
    m_pendingSend.assign(bytes + n, bytes + length);
    m_pendingOffset = 0;
    BuildTelegram();
    m_strState = kStateSendingData;
}

// ---- file -------------------------------------------------------------------

std::vector<uint8_t> CModule::FileRecord()
{
    wb::Archive ar;
    Serialize(ar);
    return ar.Buffer();
}

void CModule::Serialize(wb::Archive& ar)
{
    if (ar.IsStoring()) {
        wb::ScopedLock lock(m_mutex);
        ar << int32_t(2) << m_strHost << m_nPort << m_nTelegramId << m_dwStoredFlag << m_nPeriod
           << m_bUserValues << m_nValueCount;
        if (m_bUserValues) {
            ar << m_dwWalkingBit;
            ar.Write(m_aValues, sizeof m_aValues);
        }
        SerializeData(ar, 2);
        return;
    }
    const int32_t version = ar.ReadBoundedInt(1, 2, "Module version");
    ar >> m_strHost >> m_nPort >> m_nTelegramId >> m_dwStoredFlag >> m_nPeriod >> m_bUserValues;
    m_nValueCount = ar.ReadBoundedInt(0, kValueSlots, "Value count");
    if (version > 1 && m_bUserValues) {
        ar >> m_dwWalkingBit;
        ar.Read(m_aValues, sizeof m_aValues);
    }
    SerializeData(ar, version);
}
