#pragma once
// CGComModule (type id 18, view kind 13): the master station of a GCOM link.
// Every cycle it sends one IEEE 802.3 frame with an LLC header and one GCOM
// message (big-endian values), stepping through messages 80..90:
// 80 81 82 83, then (89 86 87 85) a hundred times, then 90, and again.
// Adapter handling and the send tick are the raw Ethernet module's.
#include "engine/Ethernet.h"

inline constexpr int kGComFrameBuffer = 128;

class CGComModule : public CEthernetModule {
public:
    ~CGComModule() override { Shutdown(); }
    explicit CGComModule(CInterface* pOwner);

    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewGcom; }
    void Start() override;
    int GetType() override { return kTypeGCom; }
    void BuildTelegram() override;
    int GetTelegramLength() override { return kGComFrameBuffer; }
    void SerializeData(wb::Archive& ar, int nVersion) override;

    // Writes the frame header and begins the message cycle afresh (what
    // Start does before it opens the adapter).
    void ResetCycle();

    uint8_t m_nNetworkId = 11;
    uint8_t m_nMasterNodeId = 11;
    uint8_t m_nLoggerNodeId = 12;
    uint8_t m_nMessage = 80;
    uint8_t m_nCycleCount = 0;
    uint8_t m_abGcomFrame[kGComFrameBuffer] = {};
};
