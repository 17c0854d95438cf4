#include "engine/Korvasel.h"

CKorvaselRealModule::CKorvaselRealModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kKorvaselPort; }

std::string CKorvaselRealModule::GetName()
{
    return "Korvasel real " + std::to_string(m_nValueCount) + " module " + std::to_string(m_nTelegramId);
}

int CKorvaselRealModule::GetTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    return 4 * (m_bRunning ? m_nSendCount : ClampedValueCount(m_nValueCount)) + 12;
}

void CKorvaselRealModule::Start()
{
    {
        wb::ScopedLock lock(m_mutex);
        m_nSendCount = ClampedValueCount(m_nValueCount);
        m_telegram.id = uint16_t(m_nTelegramId);
        m_telegram.zero = 0;
        m_telegram.counter = 0xFFFF;
        m_telegram.length = uint16_t(4 * m_nSendCount + 12);
        SetRealValue(0, float(m_nTelegramId));
    }
    CModule::Start();
}

void CKorvaselRealModule::BuildTelegram()
{
    BuildRealValues(*this, m_telegram, m_nSendCount);
    m_telegram.counter = uint16_t(m_telegram.counter + 1);
}
