/*
 * Fits the VIP images and their steps onto the UDP sender: each class keeps its own image, which
 * the sender's tick sends from, and its BuildTelegram takes the mutex before the shared build
 * step. The sender's Start latches the length under the mutex and then calls StartTelegram.
 */
#include "engine/VipUdp.h"

// ---- integer ----------------------------------------------------------------

CVipUDPIntegerModule::CVipUDPIntegerModule(CInterface* pOwner) : CUdpSendModule(pOwner) { m_nPort = kVipPort; }

std::string CVipUDPIntegerModule::GetName() { return "VIP UDP integer module " + std::to_string(m_nTelegramId); }

void CVipUDPIntegerModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    VipBuildInt(*this, m_telegram);
}

// ---- real -------------------------------------------------------------------

CVipUDPRealModule::CVipUDPRealModule(CInterface* pOwner) : CUdpSendModule(pOwner) { m_nPort = kVipPort; }

std::string CVipUDPRealModule::GetName()
{
    return "VIP UDP real " + std::to_string(m_nValueCount) + " module " + std::to_string(m_nTelegramId);
}

int CVipUDPRealModule::CurrentTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    // 32 values give 138 bytes, the whole _VIPPADUREAL, which is also the capacity the tick clamps
    // to.
    return VipRealLength(m_nValueCount);
}

void CVipUDPRealModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    // The values sent are those the latched length covers.
    VipBuildReal(*this, m_telegram, (m_nSendLength - 10) / 4);
}

// ---- generic ----------------------------------------------------------------

CVipUDPGenericModule::CVipUDPGenericModule(CInterface* pOwner) : CUdpSendModule(pOwner)
{
    m_nPort = kVipPort;
    m_nDataLength = kVipGenericArea;
}

std::string CVipUDPGenericModule::GetName() { return "VIP UDP generic module " + std::to_string(m_nTelegramId); }

int CVipUDPGenericModule::CurrentTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    // This replaces the sender's own length, so no 1500-byte cut applies: the default 4096 gives
    // 4102 bytes per datagram.
    return VipGenericLength(m_nDataLength);
}

void CVipUDPGenericModule::StartTelegram()
{
    // Unlike the TCP generic module, value 0 is left as it is.
    m_telegram.length = uint16_t(m_nSendLength);
    m_telegram.id = uint16_t(m_nTelegramId);
    m_telegram.counter = 0xFFFF;
}

void CVipUDPGenericModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    VipBuildGeneric(*this, *this, m_telegram);
}

void CVipUDPGenericModule::SerializeData(wb::Archive& ar, int nVersion)
{
    // The sender's field types come first, then the generic layout; loading reads them in the same
    // order, so both calls must keep it.
    CUdpSendModule::SerializeData(ar, nVersion);
    CGenericModule::Serialize(ar, kVipGenericArea);
}
