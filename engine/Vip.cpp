/*
 * Writes VIP telegram images through free start and build steps usable with any CModule, and ties
 * them to three TCP module classes. A start writes the header from the latched length with counter
 * 0xFFFF and puts the telegram id in value slot 0; each build refills the values and adds one to
 * the counter, so the first telegram after a start carries counter 0.
 */
#include "engine/Vip.h"

#include <algorithm>

// Four bytes per value plus the 10 bytes of length, id, counter and walking bit: 8 values give
// 4*8+10 = 42 bytes.
int VipRealLength(int32_t nValueCount) { return 4 * ClampedValueCount(nValueCount) + 10; }

// A data length of 5000 clamps to 4096 and gives 4102, the whole image; -5 gives 6, the header
// alone.
int VipGenericLength(int32_t nDataLength) { return std::clamp<int32_t>(nDataLength, 0, kVipGenericArea) + 6; }

namespace {
// The casts keep only the low 16 bits: a telegram id of 70000 is written as 4464.
template <class T>
void VipHeader(T& t, int nLength, int32_t nId)
{
    t.length = uint16_t(nLength);
    t.id = uint16_t(nId);
    t.counter = 0xFFFF;
}
} // namespace

void VipStartInt(CModule& m, _VIPPADUINT& t)
{
    VipHeader(t, VipIntLength(), m.m_nTelegramId);
    m.SetIntValue(0, uint16_t(m.m_nTelegramId));
}

void VipStartReal(CModule& m, _VIPPADUREAL& t, int nLength)
{
    VipHeader(t, nLength, m.m_nTelegramId);
    m.SetRealValue(0, float(m.m_nTelegramId));
}

void VipStartGeneric(CModule& m, _VIPGENERIC& t, int nLength)
{
    VipHeader(t, nLength, m.m_nTelegramId);
    // Slot 0 carries the id as a float whatever field 0's type and whether
    // or not user values are on.
    m.SetRealValue(0, float(m.m_nTelegramId));
}

void VipBuildInt(CModule& m, _VIPPADUINT& t)
{
    BuildIntegerValues(m, t);
    // The cast wraps 0xFFFF to 0, so the first build after a start sends counter 0.
    t.counter = uint16_t(t.counter + 1);
}

void VipBuildReal(CModule& m, _VIPPADUREAL& t, int32_t nValueCount)
{
    BuildRealValues(m, t, nValueCount);
    t.counter = uint16_t(t.counter + 1);
}

void VipBuildGeneric(CModule& m, CGenericModule& g, _VIPGENERIC& t)
{
    g.FillValues(m.m_aValues, m.m_bUserValues, t.data, kVipGenericArea);
    t.counter = uint16_t(t.counter + 1);
}

// ---- integer ----------------------------------------------------------------

CVipIntModule::CVipIntModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kVipPort; }

std::string CVipIntModule::GetName() { return "VIP TCP integer module " + std::to_string(m_nTelegramId); }

void CVipIntModule::StartTelegram()
{
    VipStartInt(*this, m_telegram);
}

void CVipIntModule::BuildTelegram() { VipBuildInt(*this, m_telegram); }

// ---- real -------------------------------------------------------------------

CVipRealModule::CVipRealModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kVipPort; }

std::string CVipRealModule::GetName()
{
    return "VIP TCP real " + std::to_string(m_nValueCount) + " module " + std::to_string(m_nTelegramId);
}

int CVipRealModule::CurrentTelegramLength() { return VipRealLength(m_nValueCount); }

void CVipRealModule::StartTelegram()
{
    VipStartReal(*this, m_telegram, m_nSendLength);
}

void CVipRealModule::BuildTelegram()
{
    // The values sent are those the latched length covers.
    VipBuildReal(*this, m_telegram, (m_nSendLength - 10) / 4);
}

// ---- generic ----------------------------------------------------------------

CVipGenericModule::CVipGenericModule(CInterface* pOwner) : CTypedModule(pOwner)
{
    m_nPort = kVipPort;
    m_nDataLength = kVipGenericArea;
}

std::string CVipGenericModule::GetName() { return "VIP TCP generic module " + std::to_string(m_nTelegramId); }

int CVipGenericModule::CurrentTelegramLength() { return VipGenericLength(m_nDataLength); }

void CVipGenericModule::StartTelegram()
{
    VipStartGeneric(*this, m_telegram, m_nSendLength);
}

void CVipGenericModule::BuildTelegram() { VipBuildGeneric(*this, *this, m_telegram); }

void CVipGenericModule::SerializeData(wb::Archive& ar, int)
{
    // Only the generic layout is stored, bounded by the 4096-byte data area.
    CGenericModule::Serialize(ar, kVipGenericArea);
}
