#include "engine/UdpSend.h"

#include "engine/GenericModule.h"
#include "platform/SocketErrors.h"

#include <algorithm>
#include <cstring>

CUdpSendModule::CUdpSendModule(CInterface* pOwner) : CModule(pOwner)
{
    m_nPort = kEnipIoPort;
    for (int i = 0; i < 32; ++i)
        m_aFieldTypes[i] = i < 8 ? kFieldByte : i < 16 ? kFieldWord : kFieldReal;
}

std::string CUdpSendModule::GetName() { return "Ethernet IP UDP module " + std::to_string(m_nTelegramId); }

int CUdpSendModule::CurrentTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    int n = int(sizeof(_CPFIOHEADER));
    for (uint32_t t : m_aFieldTypes)
        n += FieldSize(t, false);
    const size_t total = size_t(n) + m_strTechnostring.size() + 1;
    return int(std::min<size_t>(total, kUdpMaxDatagram));
}

int CUdpSendModule::GetTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    return m_bRunning ? m_nSendLength : CurrentTelegramLength();
}

std::vector<uint8_t> CUdpSendModule::GetTelegramCopy()
{
    wb::ScopedLock lock(m_mutex);
    const uint8_t* p = GetTelegramBytes();
    const int n = std::clamp(GetTelegramLength(), 0, TelegramCapacity());
    return std::vector<uint8_t>(p, p + n);
}

void CUdpSendModule::Start()
{
    {
        wb::ScopedLock lock(m_mutex);
        // The datagram keeps the size it had at start, so a length field
        // written once here always matches what is sent.
        m_nSendLength = CurrentTelegramLength();
        StartTelegram();
    }
    CModule::Start();
}

void CUdpSendModule::StartTelegram()
{
    _CPFIOHEADER& h = m_abTelegram.header;
    h.itemCount = 2;
    h.addressType = 0x8002;
    h.addressLength = 8;
    h.connectionId = uint32_t(m_nTelegramId);
    h.sequence = 0;
    h.dataType = 0x00B1;
    h.dataLength = uint16_t(m_nSendLength - 18);
}

void CUdpSendModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    _CPFIOHEADER& h = m_abTelegram.header;
    const uint32_t seq = h.sequence + 1;
    h.sequence = seq;
    h.cipSequence = uint16_t(seq * 10);

    uint8_t* p = m_abTelegram.data;
    const bool generate = m_bUserValues == 0;
    for (int i = 0; i < 32; ++i) {
        const uint32_t type = m_aFieldTypes[i];
        const int size = FieldSize(type, false);
        if (type == kFieldReal) {
            // Generated reals grow in the value slot, without wrap.
            if (generate)
                SetRealValue(i, GetRealValue(i) + 1.0f);
            wb::PutU32LE(p, GetSlot(i));
        } else if (size != 0) {
            PutCountingFieldLE(m_aValues + 4 * i, p, size, generate);
        }
        p += size;
    }
    // The text and its zero; cut so it never runs past the buffer.
    uint8_t* end = reinterpret_cast<uint8_t*>(&m_abTelegram) + sizeof m_abTelegram;
    const size_t room = size_t(end - p) - 1;
    const size_t n = std::min(m_strTechnostring.size(), room);
    std::memcpy(p, m_strTechnostring.data(), n);
    p[n] = 0;
}

void CUdpSendModule::SerializeData(wb::Archive& ar, int)
{
    if (ar.IsStoring()) {
        wb::ScopedLock lock(m_mutex);
        for (uint32_t t : m_aFieldTypes)
            ar << t;
        return;
    }
    for (uint32_t& t : m_aFieldTypes)
        ar >> t;
}

// ---- datagram socket, peer and send tick, shared by every UDP sender -------

void CUdpSendModule::Connect()
{
    if (!PeerPortUsable())
        return;
    if (!m_bSocketCreated) {
        if (!Create(SOCK_DGRAM, 0, kAllEvents)) {
            SetError(GetWinSockErrorText(wb::LastSocketError()));
            return;
        }
        m_bSocketCreated = 1;
        SetState(kStateSocketCreated);
    }
    if (wb::IsResolved(m_addr))
        return;
    ResolvePeer(static_cast<void (CModule::*)()>(&CUdpSendModule::PeerResolved));
}

void CUdpSendModule::PeerResolved()
{
    if (!m_bSocketCreated || !IsOpen())
        return; // disconnected while the name was looked up
    // Tying the socket to the peer lets a refusing port (ICMP) come back as
    // an error of a later send or receive, which an unbound socket never hears.
    if (!wb::AsyncSocket::Connect(m_addr))
        SetError(GetWinSockErrorText(wb::LastSocketError()));
    wb::ScopedLock lock(m_mutex);
    m_strState = kStateSocketCreated;
    m_bConnected = 1;
    if (m_bRunning)
        StartCycle();
}

void CUdpSendModule::OnConnect(int)
{
    // A datagram socket's connect only sets the peer; failures were stored
    // when it was called.
}

void CUdpSendModule::OnReceive(int)
{
    // Whatever comes back is dropped; an error that comes back (the peer's
    // port refused an earlier datagram) is shown.
    uint8_t scratch[512];
    if (Receive(scratch, sizeof scratch) < 0) {
        const int code = wb::LastSocketError();
        if (code != wb::kWsaEWOULDBLOCK)
            SetError(GetWinSockErrorText(code));
    }
}

void CUdpSendModule::OnTimer()
{
    TickLock lock(m_mutex);
    if (!lock || !m_bSocketCreated || !IsOpen() || !wb::IsResolved(m_addr))
        return;
    const int length = std::clamp(GetTelegramLength(), 0, TelegramCapacity());
    const int n = SendTo(GetTelegramBytes(), length, m_addr);
    if (n == length) {
        BuildTelegram();
        m_strState = kStateSendingData;
        return;
    }
    // The same telegram goes again next tick.
    m_strError = GetWinSockErrorText(n < 0 ? wb::LastSocketError() : wb::kWsaEMSGSIZE);
}
