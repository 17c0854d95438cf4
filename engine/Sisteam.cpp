/*
 * Fills the two Sisteam telegram images: a start writes the header, the length fields and value 0
 * (the telegram id), and each build runs the shared value step and steps the counter. The real
 * module's value count is derived back from the length latched at start.
 */
#include "engine/Sisteam.h"

#include <cstring>

// The C++ remainder keeps the dividend's sign: 70000 keeps its low 16 bits, 4464, and gives 64;
// 65535 reads as -1 and gives 0xFFFF.
uint16_t SisteamIdMod100(int32_t nId) { return uint16_t(int16_t(int(int16_t(uint16_t(nId))) % 100)); }

namespace {
constexpr uint8_t kPreamble[4] = {0x02, 0x00, 0x00, 0x65};

// The header fields both telegrams share; nKind is the kind of ids below 200.
template <class T>
void SisteamHeader(T& t, int32_t nId, uint16_t nKind)
{
    std::memcpy(t.preamble, kPreamble, sizeof kPreamble);
    t.kind = nId >= 200 ? 2 : nKind;
    t.idMod100 = SisteamIdMod100(nId);
    // Each build adds one before it is sent, so the first telegram built carries 0.
    t.counter = 0xFFFF;
}
} // namespace

// ---- integer ----------------------------------------------------------------

CSisteamIntModule::CSisteamIntModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kSisteamPort; }

std::string CSisteamIntModule::GetName() { return "Sisteam integer module " + std::to_string(m_nTelegramId); }

void CSisteamIntModule::StartTelegram()
{
    m_telegram.length = uint16_t(sizeof(_SISTEAMPADUINT) - 2);
    // The telegram always carries its 32 values, whatever the count says.
    m_telegram.size = uint16_t((kValueSlots + 6) * 2);
    SisteamHeader(m_telegram, m_nTelegramId, 1);
    SetIntValue(0, uint16_t(m_nTelegramId));
}

void CSisteamIntModule::BuildTelegram()
{
    BuildIntegerValues(*this, m_telegram);
    m_telegram.counter = uint16_t(m_telegram.counter + 1);
}

// ---- real -------------------------------------------------------------------

CSisteamRealModule::CSisteamRealModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kSisteamPort; }

std::string CSisteamRealModule::GetName()
{
    return "Sisteam real " + std::to_string(m_nValueCount) + " module " + std::to_string(m_nTelegramId);
}

// A count of 32 gives 146, the whole image; the count is clamped to 0..32 first.
int CSisteamRealModule::CurrentTelegramLength() { return 4 * ClampedValueCount(m_nValueCount) + 18; }

void CSisteamRealModule::StartTelegram()
{
    // A latched length of 38 gives n = 5, a length field of 36 (4 n + 16, the bytes after itself)
    // and a size of 32.
    const int n = (m_nSendLength - 18) / 4;
    m_telegram.length = uint16_t(4 * n + 16);
    m_telegram.size = uint16_t((n + 3) * 4);
    SisteamHeader(m_telegram, m_nTelegramId, 0);
    SetRealValue(0, float(m_nTelegramId));
}

void CSisteamRealModule::BuildTelegram()
{
    // The values sent are those the latched length covers.
    BuildRealValues(*this, m_telegram, (m_nSendLength - 18) / 4);
    m_telegram.counter = uint16_t(m_telegram.counter + 1);
}
