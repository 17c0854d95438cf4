#pragma once
// CEthernetModule (type id 9, view kind 7): sends one raw Ethernet II frame
// per cycle on the chosen adapter: destination, the adapter's own address,
// type 0xFFFF, a 16-bit frame counter, 32 typed fields and a zero-ended
// text, all little-endian, padded to a minimum length and capped at 1500.
// It uses no socket of the module base; Connect does nothing.
//
// Base of the GCOM module, which builds its own frame and keeps the adapter
// handling and the send tick.
#include "engine/Adapters.h"
#include "engine/Module.h"
#include "platform/PacketSocket.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kIncorrectEthernetAddress = "Incorrect Ethernet adress";
inline constexpr int kEthernetFrameBuffer = 2000;
inline constexpr int kEthernetMaxFrame = 1500;

// Destination address text: six hexadecimal numbers of at most two digits
// each, read as scanf's "%2x%2x%2x%2x%2x%2x" reads them. False when fewer
// than six are read.
bool ParseEthernetAddress(const std::string& text, uint8_t address[6]);

// The IEEE single `ieee` (its bit pattern) as a VAX F-float pattern, to be
// stored little-endian. Zero of either sign, NaN and values too small to be
// normal give 0; values beyond the VAX range (and infinities) give the
// largest VAX magnitude with their sign.
uint32_t IeeeToVaxFloat(uint32_t ieee);

class CEthernetModule : public CModule {
public:
    explicit CEthernetModule(CInterface* pOwner);
    ~CEthernetModule() override;

    void OnTimer() override;
    void Connect() override {}
    // Raw frames have no link to end: a running module keeps sending to the
    // old address and takes the new one at its next start.
    void Readdress() override {}
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewEthernet; }
    void Start() override;
    void StopNotifications() override {}
    int GetType() override { return kTypeEthernet; }
    void BuildTelegram() override;
    int GetTelegramLength() override;
    void SerializeData(wb::Archive& ar, int nVersion) override;

    static void EnumAdapters(std::vector<CAdapter>& adapters) { ::EnumAdapters(adapters); }

    // A copy of the frame the next tick sends (empty when none is prepared).
    std::vector<uint8_t> GetFrame();
    // Is an adapter open?
    bool IsAdapterOpen();

    std::string m_strAdapterDescription;
    std::string m_strAdapterDevice;
    uint32_t m_aFieldTypes[32];
    std::string m_strTechnostring = "Techno 0001";
    uint32_t m_nMinFrameLength = 128;
    uint32_t m_bVaxFloat = 0;

protected:
    // Closes the adapter (under the mutex).
    void ReleaseAdapter();
    // Points the send tick at `data` (length bytes).
    void SetPacket(const uint8_t* data, int length);

    wb::PacketSocket m_lpAdapter;   // the open adapter
    const uint8_t* m_pPacketData = nullptr;
    int m_nPacketLength = 0;
    uint8_t m_abFrame[kEthernetFrameBuffer] = {};

private:
    // Bytes of the text that fit behind the fields (the zero byte after it included).
    size_t TextLength(int pos) const;
    int FieldBytes() const;
};
