/*
 * Korvasel real telegram: a 12-byte header and 4-byte floats, with 4n + 12 bytes sent.
 * StartTelegram latches the length and the id and seeds the counter; BuildTelegram fills the
 * covered values and steps the counter.
 */
#include "engine/Korvasel.h"

CKorvaselRealModule::CKorvaselRealModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kKorvaselPort; }

std::string CKorvaselRealModule::GetName()
{
    return "Korvasel real " + std::to_string(m_nValueCount) + " module " + std::to_string(m_nTelegramId);
}

int CKorvaselRealModule::CurrentTelegramLength() { return 4 * ClampedValueCount(m_nValueCount) + 12; }

void CKorvaselRealModule::StartTelegram()
{
    m_telegram.length = uint16_t(m_nSendLength);
    m_telegram.id = uint16_t(m_nTelegramId);
    m_telegram.zero = 0;
    m_telegram.counter = 0xFFFF;
    SetRealValue(0, float(m_nTelegramId));
}

void CKorvaselRealModule::BuildTelegram()
{
    // The values sent are those the latched length covers.
    BuildRealValues(*this, m_telegram, (m_nSendLength - 12) / 4);
    // Wraps at 16 bits, so from 0xFFFF the first build makes it 0.
    m_telegram.counter = uint16_t(m_telegram.counter + 1);
}
