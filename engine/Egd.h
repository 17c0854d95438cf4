#pragma once
// CEgdModule: Ethernet Global Data producer. Every tick sends one production
// datagram (32-byte header, PDU type 0x0D, version 1, little-endian) with 32
// typed values, over the datagram socket, peer resolution and send tick of
// CUdpSendModule.
#include "engine/UdpSend.h"
#include "platform/Resolver.h"

#include <vector>

inline constexpr int kEgdPort = 18246;

struct _EGDHEADER {
    uint8_t pduType;           // 0x0D
    uint8_t pduVersion;        // 1
    wb::le16 requestId;        // 0 at start, +1 per build
    wb::le32 producerId;       // IPv4 address bytes in network order
    wb::le32 exchangeId;
    wb::le32 timestampSec;     // 0
    wb::le32 timestampNsec;    // 0
    wb::le32 status;           // 0
    wb::le32 configSignature;  // 0
    wb::le32 reserved;         // 0
};
static_assert(sizeof(_EGDHEADER) == 32);

struct _EGDTELEGRAM {
    _EGDHEADER header;
    uint8_t data[kUdpTelegramSize - sizeof(_EGDHEADER)];
};
static_assert(sizeof(_EGDTELEGRAM) == kUdpTelegramSize);

// The producer id for this host: the host name's address, unless that is a
// loopback address (Debian maps the host name to 127.0.1.1) or the lookup
// failed; then the first address of an interface that is up; else 0. The
// result holds the address bytes in network order, as the header carries them.
uint32_t ChooseProducerId(const wb::LookupResult& hostLookup, const std::vector<wb::Ipv4Address>& upInterfaces);
uint32_t LocalProducerId();

// While one of these lives on a thread, the modules made there share one
// lookup of the local producer id, made by the first EGD module that asks.
// A document being read makes many modules whose ids the file then replaces.
class CProducerIdOnce {
public:
    CProducerIdOnce();
    ~CProducerIdOnce();
    CProducerIdOnce(const CProducerIdOnce&) = delete;
    CProducerIdOnce& operator=(const CProducerIdOnce&) = delete;
};

// Type id 17.
class CEgdModule : public CUdpSendModule {
public:
    ~CEgdModule() override { Shutdown(); }
    explicit CEgdModule(CInterface* pOwner);

    // The exchange id is the module's number, taken as given.
    void SetTelegramId(int nId) override;
    int GetTelegramId() override;
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewEgd; }
    int GetType() override { return kTypeEgd; }
    void BuildTelegram() override;
    // No length field: the datagram follows the field types at once.
    int GetTelegramLength() override { return CurrentTelegramLength(); }
    void SerializeData(wb::Archive& ar, int nVersion) override;

    uint32_t m_nProducerId = 0;
    uint32_t m_nExchangeId = 100;

protected:
    int CurrentTelegramLength() override;
    void StartTelegram() override;
    const uint8_t* GetTelegramBytes() const override { return reinterpret_cast<const uint8_t*>(&m_egd); }
    int TelegramCapacity() const override { return int(sizeof m_egd); }

    _EGDTELEGRAM m_egd{};
};
