/*
 * Builds the Technostring text. BuildFormat parses the template into literal pieces and up to
 * three counters, and each BuildTelegram copies those pieces and counters into the telegram, then
 * advances the tick and the counters that are due. A start parses anew and zeroes the counters and
 * tick; Send now parses anew but keeps them. m_bBuilt tells Send now whether a telegram was built
 * since the last stop.
 */
#include "engine/Techno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kMaxTemplate = 4999;
constexpr size_t kMaxSent = kTechnoTextSize - 1; // text and terminator, without the zero
} // namespace

CTechnoModule::CTechnoModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kTechnoPort; }

std::string CTechnoModule::GetName() { return "Technostring module " + std::to_string(m_nTelegramId); }

int CTechnoModule::GetTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    return m_nTextLength;
}

std::string CTechnoModule::GetText()
{
    wb::ScopedLock lock(m_mutex);
    return std::string(m_telegram.text, size_t(m_nTextLength));
}

void CTechnoModule::BuildFormat()
{
    wb::ScopedLock lock(m_mutex);
    // A zero byte ends the template, as it ends the text that is sent.
    std::string t = m_strTemplate.substr(0, std::min(kMaxTemplate, strnlen(m_strTemplate.c_str(), m_strTemplate.size())));
    m_strFormat.clear();
    m_nPlaceholders = 0;
    for (std::string& s : m_aLiteral)
        s.clear();
    std::fill(std::begin(m_anSlotPeriod), std::end(m_anSlotPeriod), 0u);

    size_t pos = 0;
    while (m_nPlaceholders < 3) {
        const size_t pct = t.find('%', pos);
        if (pct == std::string::npos)
            break;
        // A '%' at the very end counts as a counter-3 placeholder and ends the template.
        const char c = pct + 1 < t.size() ? t[pct + 1] : '\0';
        const int k = m_nPlaceholders++;
        // The character after '%' picks the period: '1' the first, '2' the second, anything else
        // the third. It is consumed either way, so "%x" prints a counter and the x is lost.
        m_anSlotPeriod[k] = c == '1' ? m_anPeriod[0] : c == '2' ? m_anPeriod[1] : m_anPeriod[2];
        m_aLiteral[k] = t.substr(pos, pct - pos);
        m_strFormat += t.substr(pos, pct - pos + 1) + "06d";
        pos = std::min(pct + 2, t.size());
    }
    if (pos < t.size()) {
        const size_t pct = t.find('%', pos);
        // The tail runs only to a next '%', so nothing from a fourth '%' on is sent.
        m_aLiteral[m_nPlaceholders] = t.substr(pos, pct == std::string::npos ? std::string::npos : pct - pos);
        m_strFormat += m_aLiteral[m_nPlaceholders];
    }
    m_byFormatTerminator = m_byTerminator;
    if (m_byFormatTerminator != 0)
        m_strFormat += char(m_byFormatTerminator);
}

void CTechnoModule::BuildTelegram()
{
    // Runs every tick: the text goes straight into the telegram, an overlong
    // one cut so that it and its terminator fit the buffer.
    const size_t room = m_byFormatTerminator != 0 ? kMaxSent - 1 : kMaxSent;
    size_t n = 0;
    auto append = [&](const char* p, size_t len) {
        len = std::min(len, room - n);
        std::memcpy(m_telegram.text + n, p, len);
        n += len;
    };
    for (int k = 0; k < m_nPlaceholders; ++k) {
        char number[16];
        // Counters are unsigned but print signed, as receivers have always seen them.
        const int digits = std::snprintf(number, sizeof number, "%06d", int32_t(m_anCounter[k]));
        append(m_aLiteral[k].data(), m_aLiteral[k].size());
        append(number, size_t(digits));
    }
    append(m_aLiteral[m_nPlaceholders].data(), m_aLiteral[m_nPlaceholders].size());
    if (m_byFormatTerminator != 0)
        m_telegram.text[n++] = char(m_byFormatTerminator);
    m_telegram.text[n] = '\0';
    m_nTextLength = int(n);

    // The tick moves after the text is built, so the first telegram shows zeros. With periods 1
    // and 10, the first counter rises with every telegram and the second with every tenth.
    ++m_nTick;
    for (int k = 0; k < 3; ++k) {
        if (m_anSlotPeriod[k] != 0 && m_nTick % m_anSlotPeriod[k] == 0)
            ++m_anCounter[k];
    }
}

void CTechnoModule::StartTelegram()
{
    BuildFormat();
    std::fill(std::begin(m_anCounter), std::end(m_anCounter), 0u);
    m_nTick = 0;
    m_bBuilt = 1;
}

void CTechnoModule::Stop()
{
    wb::ScopedLock lock(m_mutex);
    m_bBuilt = 0;
    CModule::Stop();
}

void CTechnoModule::SendNow()
{
    wb::ScopedLock lock(m_mutex);
    BuildFormat();
    // While built, the text already in the telegram is sent; the new format shows from the next
    // build.
    if (!m_bBuilt) {
        BuildTelegram();
        m_bBuilt = 1;
    }
    TcpSendTick();
}

void CTechnoModule::SerializeData(wb::Archive& ar, int)
{
    if (ar.IsStoring()) {
        wb::ScopedLock lock(m_mutex);
        ar << m_anPeriod[0] << m_anPeriod[1] << m_anPeriod[2] << m_strTemplate << m_byTerminator;
        return;
    }
    ar >> m_anPeriod[0] >> m_anPeriod[1] >> m_anPeriod[2] >> m_strTemplate >> m_byTerminator;
}
