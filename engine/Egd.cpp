/*
 * Builds Ethernet Global Data production datagrams on the UDP send module base, and picks the
 * producer id from this host's IPv4 address. LocalProducerId looks the id up on every call unless
 * a CProducerIdOnce lives on the thread; then the first lookup is kept in thread-local state until
 * the outermost scope ends. StartTelegram fills the fixed header. BuildTelegram, under the module
 * mutex, steps the request id and writes the 32 typed fields little-endian after the header.
 * SerializeData puts the producer and exchange ids after the base's data.
 */
#include "engine/Egd.h"

#include "engine/GenericModule.h"
#include "platform/LocalAddress.h"
#include "platform/SocketErrors.h"

#include <algorithm>
#include <cstring>

namespace {
uint32_t AddressBytes(const wb::Ipv4Address& a)
{
    uint8_t b[4];
    std::memcpy(b, &a.s_addr, 4); // network order in memory
    return wb::GetU32LE(b);       // so that the little-endian field carries the bytes as they are
}
} // namespace

uint32_t ChooseProducerId(const wb::LookupResult& hostLookup, const std::vector<wb::Ipv4Address>& upInterfaces)
{
    // A failed lookup, a zero address or a loopback address falls through to the interface list;
    // the first interface that is neither loopback nor zero wins.
    if (hostLookup.error == 0 && hostLookup.address.s_addr != 0 && !wb::IsLoopback(hostLookup.address))
        return AddressBytes(hostLookup.address);
    for (const wb::Ipv4Address& a : upInterfaces)
        if (!wb::IsLoopback(a) && a.s_addr != 0)
            return AddressBytes(a);
    return 0;
}

namespace {
struct SharedProducerId {
    int scopes = 0;
    bool known = false;
    uint32_t id = 0;
};
// Thread-local, so scopes opened on one thread never share a cached id with another thread.
thread_local SharedProducerId t_shared;

uint32_t LookUpProducerId()
{
    const std::string name = wb::LocalHostName();
    wb::LookupResult r;
    // An empty host name counts as a failed lookup, so only interface addresses are tried.
    if (name.empty())
        r.error = wb::kWsaHostNotFound;
    else
        r = wb::LookupHost(name);
    return ChooseProducerId(r, wb::UpInterfaceAddresses());
}
} // namespace

uint32_t LocalProducerId()
{
    // With no scope open, each call looks up afresh; inside a scope, only the first call looks up
    // and later calls reuse its id.
    if (t_shared.scopes == 0)
        return LookUpProducerId();
    if (!t_shared.known) {
        t_shared.id = LookUpProducerId();
        t_shared.known = true;
    }
    return t_shared.id;
}

CProducerIdOnce::CProducerIdOnce() { ++t_shared.scopes; }

CProducerIdOnce::~CProducerIdOnce()
{
    // Only the outermost scope's end forgets the id, so the next scope looks up again.
    if (--t_shared.scopes == 0)
        t_shared.known = false;
}

CEgdModule::CEgdModule(CInterface* pOwner) : CUdpSendModule(pOwner)
{
    m_nPort = kEgdPort;
    // Looked up once here; a module read from a file takes the stored id.
    m_nProducerId = LocalProducerId();
    m_strTechnostring.clear();
}

void CEgdModule::SetTelegramId(int nId)
{
    wb::ScopedLock lock(m_mutex);
    // Taken as given: -1 becomes 0xFFFFFFFF here, and GetName casts it back to show -1.
    m_nExchangeId = uint32_t(nId);
}

int CEgdModule::GetTelegramId() { return int(m_nExchangeId); }

std::string CEgdModule::GetName() { return "EGD module " + std::to_string(int32_t(m_nExchangeId)); }

int CEgdModule::CurrentTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    int n = int(sizeof(_EGDHEADER));
    for (uint32_t t : m_aFieldTypes)
        n += FieldSize(t, true);
    // Double words count 4 bytes here. For example, 32 real fields give 32 + 128 = 160 bytes.
    return std::min(n, kUdpMaxDatagram);
}

void CEgdModule::StartTelegram()
{
    _EGDHEADER& h = m_egd.header;
    h.pduType = 0x0D;
    h.pduVersion = 1;
    h.requestId = 0;
    h.producerId = m_nProducerId;
    h.exchangeId = m_nExchangeId;
    h.timestampSec = 0;
    h.timestampNsec = 0;
    h.status = 0;
    h.configSignature = 0;
    h.reserved = 0;
}

void CEgdModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    // Wraps at 16 bits, so 0xFFFF steps to 0.
    m_egd.header.requestId = uint16_t(m_egd.header.requestId + 1);
    // Generated values grow in the telegram and are copied into the slots.
    uint8_t* p = m_egd.data;
    const bool generate = m_bUserValues == 0;
    for (int i = 0; i < 32; ++i) {
        const uint32_t type = m_aFieldTypes[i];
        const int size = FieldSize(type, true);
        if (type == kFieldReal) {
            if (generate) {
                // A generated real counts on from the bytes already in the telegram, and the slot
                // mirrors the new value.
                const float f = wb::GetFloatLE(p) + 1.0f;
                wb::PutFloatLE(p, f);
                SetRealValue(i, f);
            } else {
                // User values go out as the slot's raw bits.
                wb::PutU32LE(p, GetSlot(i));
            }
        } else if (size != 0) {
            // Codes of size 0 write nothing and leave p where it is.
            PutCountingFieldLE(m_aValues + 4 * i, p, size, generate);
        }
        p += size;
    }
}

void CEgdModule::SerializeData(wb::Archive& ar, int nVersion)
{
    CUdpSendModule::SerializeData(ar, nVersion);
    if (ar.IsStoring()) {
        wb::ScopedLock lock(m_mutex);
        // Loading reads the ids in this same order, after the base's data.
        ar << m_nProducerId << m_nExchangeId;
        return;
    }
    ar >> m_nProducerId >> m_nExchangeId;
}
