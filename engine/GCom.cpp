#include "engine/GCom.h"

#include "platform/ByteOrder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct GComMessage {
    uint8_t number;
    int slot;    // value slot that feeds it
    int count;   // number of 4-byte values
    bool real;
    uint8_t next;
};

// The message cycle; after 85 the next is 89, or 90 after every 100th 85.
constexpr GComMessage kMessages[] = {
    {80, 0, 12, false, 81}, {81, 1, 8, true, 82},   {82, 2, 24, false, 83},
    {83, 3, 15, false, 89}, {89, 4, 14, true, 86},  {86, 5, 24, false, 87},
    {87, 6, 15, false, 85}, {85, 7, 9, false, 89},  {90, 8, 10, false, 80},
};

const GComMessage* FindMessage(uint8_t number)
{
    for (const GComMessage& m : kMessages)
        if (m.number == number)
            return &m;
    return nullptr;
}

// f + 1, brought below 1000 by whole thousands. Computed in one step, so
// huge values finish at once; values that are not numbers start again at 0.
float NextRealSlot(float f)
{
    float g = f + 1.0f;
    if (!std::isfinite(g))
        return 0.0f;
    if (g >= 1000.0f)
        g = std::fmod(g, 1000.0f);
    return g;
}

} // namespace

CGComModule::CGComModule(CInterface* pOwner) : CEthernetModule(pOwner)
{
    char host[32];
    std::snprintf(host, sizeof host, "00002300%X01", 12);
    m_strHost = host;
}

std::string CGComModule::GetName()
{
    char text[64];
    std::snprintf(text, sizeof text, "ABB master %d.%d.%d", m_nNetworkId, m_nMasterNodeId, m_nLoggerNodeId);
    return text;
}

void CGComModule::ResetCycle()
{
    wb::ScopedLock lock(m_mutex);
    m_nMessage = 80;
    m_nCycleCount = 0;
    uint8_t* f = m_abGcomFrame;
    std::memset(f, 0, sizeof m_abGcomFrame);
    const uint8_t destination[6] = {0x00, 0x00, 0x23, 0x00, m_nLoggerNodeId, 0x01};
    const uint8_t source[6] = {0x00, 0x00, 0x23, 0x00, m_nMasterNodeId, 0x01};
    std::memcpy(f, destination, 6);
    std::memcpy(f + 6, source, 6);
    wb::PutU16BE(f + 12, 0x0072); // the peer expects this length whatever the frame's size
    f[14] = 0x14;
    f[15] = 0x14;
    f[16] = 0x03;
    f[17] = 0x30;
    f[18] = m_nMasterNodeId;
    f[19] = 0; // sequence number
    f[20] = m_nNetworkId;
    f[21] = m_nLoggerNodeId;
    f[24] = m_nNetworkId;
    f[25] = m_nMasterNodeId;
    f[28] = 3;
    f[29] = 80;
    wb::PutU16BE(f + 30, 96);
}

void CGComModule::Start()
{
    {
        // No tick of an earlier start may step the fresh cycle on.
        wb::ScopedLock lock(m_mutex);
        StopTimer();
        ResetCycle();
    }
    CEthernetModule::Start();
}

void CGComModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    uint8_t* f = m_abGcomFrame;
    f[19] = uint8_t((f[19] + 1) % 128);
    f[29] = m_nMessage;

    const GComMessage* m = FindMessage(m_nMessage);
    if (!m) { // not a message of the cycle: nothing new, the number stays
        const int payload = std::min<int>(wb::GetU16BE(f + 30), kGComFrameBuffer - 32);
        SetPacket(f, payload + 32);
        return;
    }

    uint8_t* p = f + 32;
    if (m->real) {
        const float v = GetRealValue(m->slot);
        for (int i = 0; i < m->count; ++i)
            wb::PutFloatBE(p + 4 * i, v + float(i));
        if (!m_bUserValues)
            SetRealValue(m->slot, NextRealSlot(v));
    } else {
        const uint32_t v = GetSlot(m->slot);
        for (int i = 0; i < m->count; ++i)
            wb::PutU32BE(p + 4 * i, v + uint32_t(i));
        if (!m_bUserValues)
            SetSlot(m->slot, uint32_t((uint64_t(v) + 1) % 1000));
    }

    const int payload = m->count * 4;
    wb::PutU16BE(f + 30, uint16_t(payload));
    m_nMessage = m->next;
    if (m->number == 85) {
        if (++m_nCycleCount >= 100) {
            m_nCycleCount = 0;
            m_nMessage = 90;
        }
    }
    SetPacket(f, payload + 32);
}

void CGComModule::SerializeData(wb::Archive& ar, int nVersion)
{
    CEthernetModule::SerializeData(ar, nVersion);
    if (ar.IsStoring()) {
        wb::ScopedLock lock(m_mutex);
        ar << m_nNetworkId << m_nMasterNodeId << m_nLoggerNodeId;
        return;
    }
    ar >> m_nNetworkId >> m_nMasterNodeId >> m_nLoggerNodeId;
}
