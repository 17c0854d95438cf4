#include "engine/Ethernet.h"

#include "engine/GenericModule.h"
#include "engine/UserNotifier.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

bool ParseEthernetAddress(const std::string& text, uint8_t address[6])
{
    unsigned v[6] = {};
    if (std::sscanf(text.c_str(), "%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 6)
        return false;
    for (int i = 0; i < 6; ++i)
        address[i] = uint8_t(v[i]);
    return true;
}

uint32_t IeeeToVaxFloat(uint32_t ieee)
{
    const uint32_t sign = ieee & 0x80000000u;
    const uint32_t exponent = (ieee >> 23) & 0xFF;
    const uint32_t fraction = ieee & 0x007FFFFFu;
    uint32_t vax;
    if (exponent == 0) {
        // Zero of either sign, and values below the normal range: a VAX zero
        // must have its sign clear (sign with exponent 0 is a reserved operand).
        vax = 0;
    } else if (exponent == 255 && fraction != 0) {
        vax = 0; // NaN has no VAX counterpart
    } else if (exponent >= 254) {
        vax = sign | 0x7FFFFFFFu; // too large (or infinite): the largest VAX magnitude
    } else {
        vax = ieee + (2u << 23); // VAX F counts its exponent two higher
    }
    return (vax << 16) | (vax >> 16);
}

CEthernetModule::CEthernetModule(CInterface* pOwner) : CModule(pOwner)
{
    m_strHost = "010101010101";
    for (int i = 0; i < 32; ++i)
        m_aFieldTypes[i] = i <= 10 ? kFieldByte : (i <= 21 ? kFieldWord : kFieldReal);
}

CEthernetModule::~CEthernetModule()
{
    // No tick may be running while the adapter goes.
    Shutdown();
    ReleaseAdapter();
}

std::string CEthernetModule::GetName() { return "RawEther module " + std::to_string(m_nTelegramId); }

void CEthernetModule::ReleaseAdapter()
{
    wb::ScopedLock lock(m_mutex);
    m_lpAdapter.Close();
}

void CEthernetModule::SetPacket(const uint8_t* data, int length)
{
    m_pPacketData = data;
    m_nPacketLength = length;
}

bool CEthernetModule::IsAdapterOpen()
{
    wb::ScopedLock lock(m_mutex);
    return m_lpAdapter.IsOpen();
}

std::vector<uint8_t> CEthernetModule::GetFrame()
{
    wb::ScopedLock lock(m_mutex);
    if (!m_pPacketData || m_nPacketLength <= 0)
        return {};
    return std::vector<uint8_t>(m_pPacketData, m_pPacketData + m_nPacketLength);
}

void CEthernetModule::Start()
{
    if (!PeriodUsable())
        return; // nothing opened, nothing sent
    {
        wb::ScopedLock lock(m_mutex);
        // A new start never holds two adapters: the one from before goes first.
        StopTimer();
        m_bRunning = 0;
        if (m_lpAdapter.IsOpen()) {
            ReleaseAdapter();
            m_bConnected = 0;
            m_strState = kStateDisconnected;
        }
        if (!m_lpAdapter.Open(m_strAdapterDevice)) {
            m_strError = "Open : " + GetSystemErrorText(uint32_t(m_lpAdapter.LastError()));
            m_bConnected = 0;
            m_strState = kStateDisconnected;
            return;
        }
        std::memset(m_abFrame, 0, sizeof m_abFrame);
    }

    uint8_t destination[6];
    if (!ParseEthernetAddress(m_strHost, destination)) {
        ReleaseAdapter(); // nothing stays held when the start fails
        NotifyUserError(kIncorrectEthernetAddress);
        return;
    }

    {
        wb::ScopedLock lock(m_mutex);
        std::memcpy(m_abFrame, destination, 6);
        uint8_t source[6];
        m_lpAdapter.GetHardwareAddress(source); // zeros when the link has none
        std::memcpy(m_abFrame + 6, source, 6);
        wb::PutU16LE(m_abFrame + 12, 0xFFFF);
        BuildTelegram();
        m_bConnected = 1;
        m_strState = kStateSendingData;
        m_bRunning = 1;
        BuildTelegram();
    }
    StartCycle();
}

void CEthernetModule::OnTimer()
{
    TickLock lock(m_mutex);
    if (!lock || !m_bRunning || !m_lpAdapter.IsOpen() || !m_pPacketData)
        return;
    if (m_lpAdapter.Send(m_pPacketData, size_t(m_nPacketLength)))
        BuildTelegram();
    else // the same frame goes again next time
        m_strError = "Send : " + GetSystemErrorText(uint32_t(m_lpAdapter.LastError()));
}

int CEthernetModule::FieldBytes() const
{
    int n = 0;
    for (uint32_t t : m_aFieldTypes)
        n += FieldSize(t, false);
    return n;
}

size_t CEthernetModule::TextLength(int pos) const
{
    // The text as a C string, cut so it and its zero byte stay in the buffer.
    const size_t room = size_t(kEthernetFrameBuffer - pos - 1);
    return std::min(std::strlen(m_strTechnostring.c_str()), room);
}

int CEthernetModule::GetTelegramLength()
{
    wb::ScopedLock lock(m_mutex);
    const uint64_t n = 16u + uint64_t(FieldBytes()) + std::strlen(m_strTechnostring.c_str()) + 1u;
    const uint64_t length = std::max<uint64_t>(n, m_nMinFrameLength);
    return int(std::min<uint64_t>(length, kEthernetMaxFrame));
}

void CEthernetModule::BuildTelegram()
{
    wb::ScopedLock lock(m_mutex);
    wb::PutU16LE(m_abFrame + 14, uint16_t(wb::GetU16LE(m_abFrame + 14) + 1));

    auto putReal = [this](uint8_t* p, float f) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        wb::PutU32LE(p, m_bVaxFloat ? IeeeToVaxFloat(bits) : bits);
    };

    int pos = 16;
    for (int i = 0; i < 32; ++i) {
        const uint32_t type = m_aFieldTypes[i];
        const int size = FieldSize(type, false);
        if (size == 0)
            continue; // other codes put nothing into the frame
        uint8_t* p = m_abFrame + pos;
        if (!m_bUserValues && i == 0) {
            // Field 0 carries the telegram id.
            if (type == kFieldReal) {
                const float f = float(m_nTelegramId);
                putReal(p, f);
                SetRealValue(0, f);
            } else { // the slot takes the id cut to the field's width, the field shows it
                SetSlot(0, uint32_t(m_nTelegramId) & (size == 1 ? 0xFFu : 0xFFFFu));
                PutCountingFieldLE(m_aValues, p, size, false);
            }
        } else if (type == kFieldReal) {
            // Generated reals grow in the value slot.
            if (!m_bUserValues)
                SetRealValue(i, GetRealValue(i) + 1.0f);
            putReal(p, GetRealValue(i));
        } else {
            // Bytes and words count on in the frame itself.
            PutCountingFieldLE(m_aValues + 4 * i, p, size, !m_bUserValues);
        }
        pos += size;
    }

    const size_t text = TextLength(pos);
    std::memcpy(m_abFrame + pos, m_strTechnostring.data(), text);
    m_abFrame[pos + int(text)] = 0;

    SetPacket(m_abFrame, GetTelegramLength());
}

void CEthernetModule::SerializeData(wb::Archive& ar, int)
{
    if (ar.IsStoring()) {
        wb::ScopedLock lock(m_mutex);
        for (uint32_t t : m_aFieldTypes)
            ar << t;
        ar << m_strAdapterDescription << m_strAdapterDevice;
        return;
    }
    for (uint32_t& t : m_aFieldTypes)
        ar >> t;
    ar >> m_strAdapterDescription >> m_strAdapterDevice;
}
