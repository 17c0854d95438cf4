#pragma once
// CUdpSendModule: cyclic EtherNet/IP class-1 style I/O datagrams (common
// packet format: a sequenced address item and a connected data item holding
// 32 typed little-endian values and a text). It is also the base of every
// UDP sender: datagram socket, peer resolution and send tick live here, the
// derived classes replace the telegram.
#include "engine/Module.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <string>

inline constexpr int kEnipIoPort = 2222;
inline constexpr int kUdpTelegramSize = 2000; // the buffer a telegram is built in
inline constexpr int kUdpMaxDatagram = 1500;  // longer telegrams are sent cut to this

// Common packet format header of an I/O datagram, 24 bytes, little-endian.
struct _CPFIOHEADER {
    wb::le16 itemCount;      // 2
    wb::le16 addressType;    // 0x8002 sequenced address item
    wb::le16 addressLength;  // 8
    wb::le32 connectionId;   // telegram id at start
    wb::le32 sequence;       // 0 at start, +1 per build
    wb::le16 dataType;       // 0x00B1 connected data item
    wb::le16 dataLength;     // bytes sent - 18
    wb::le16 cipSequence;    // sequence * 10, 16 bits
    uint8_t runIdle[4];      // 0
};
static_assert(sizeof(_CPFIOHEADER) == 24);

struct _CPFIOTELEGRAM {
    _CPFIOHEADER header;
    uint8_t data[kUdpTelegramSize - sizeof(_CPFIOHEADER)]; // fields, then the text and its zero
};
static_assert(sizeof(_CPFIOTELEGRAM) == kUdpTelegramSize);

// Type id 14.
class CUdpSendModule : public CModule {
public:
    ~CUdpSendModule() override { Shutdown(); }
    explicit CUdpSendModule(CInterface* pOwner);

    void OnTimer() override;
    void Connect() override;
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewEthernetIpUdp; }
    void Start() override;
    int GetType() override { return kTypeUdpSend; }
    void BuildTelegram() override;
    // While running: the bytes sent per datagram, latched at start with the
    // length field. Otherwise what the current types and text would give.
    int GetTelegramLength() override;
    void SerializeData(wb::Archive& ar, int nVersion) override;

    // A copy of the bytes the next tick sends (taken under the mutex).
    std::vector<uint8_t> GetTelegramCopy();

    uint32_t m_aFieldTypes[32];
    std::string m_strTechnostring = "Techno 0001";

protected:
    // The telegram length the current settings give (no latch).
    virtual int CurrentTelegramLength();
    // Writes what a start puts into the telegram (its header), under the
    // mutex, after Start has latched m_nSendLength.
    virtual void StartTelegram();
    // The telegram buffer and its size: the tick never sends past it.
    const uint8_t* GetTelegramBytes() const override { return reinterpret_cast<const uint8_t*>(&m_abTelegram); }
    virtual int TelegramCapacity() const { return int(sizeof m_abTelegram); }

    // The peer is known: the module counts as connected and runs if started.
    void PeerResolved();

    void OnReceive(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;

    _CPFIOTELEGRAM m_abTelegram{};
    int m_nSendLength = 0;
};
