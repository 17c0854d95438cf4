#include "engine/Modbus.h"

#include <algorithm>

namespace {
// The header for nDataBytes of register data: the length counts unit,
// function, start, quantity and byte count (7 bytes) and the data; the
// quantity is the whole registers in it.
void FillHeader(_MODBUSHEADER& h, int32_t nId, int nDataBytes)
{
    h.transaction = 0xFFFF;
    h.protocol = 0;
    h.length = uint16_t(nDataBytes + 7);
    h.unit = 0;
    h.function = 0x10;
    h.start = uint16_t(nId);
    h.quantity = uint16_t(nDataBytes / 2);
    h.byteCount = uint8_t(nDataBytes);
}

constexpr int kIntDataBytes = int(sizeof(_MODBUSPADUINT) - sizeof(_MODBUSHEADER));   // 68
constexpr int kRealDataBytes = int(sizeof(_MODBUSPADUREAL) - sizeof(_MODBUSHEADER)); // 132

void NextTransaction(_MODBUSHEADER& h) { h.transaction = uint16_t(h.transaction + 1); }

int GenericDataLength(int32_t nDataLength) { return std::clamp<int32_t>(nDataLength, 0, kModbusGenericArea); }

// Registers are whole words: an odd data length is padded with one zero byte
// (the area is even, so the pad always fits).
int PaddedDataLength(int nDataBytes) { return nDataBytes + (nDataBytes & 1); }
} // namespace

// ---- integer ----------------------------------------------------------------

CModBusIntModule::CModBusIntModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kModbusPort; }

std::string CModBusIntModule::GetName() { return "ModBus integer module " + std::to_string(m_nTelegramId); }

void CModBusIntModule::StartTelegram()
{
    FillHeader(m_telegram.header, m_nTelegramId, kIntDataBytes);
    SetIntValue(0, uint16_t(m_nTelegramId));
}

void CModBusIntModule::BuildTelegram()
{
    BuildIntegerValues(*this, m_telegram);
    NextTransaction(m_telegram.header);
}

// ---- real -------------------------------------------------------------------

CModBusRealModule::CModBusRealModule(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kModbusPort; }

std::string CModBusRealModule::GetName()
{
    return "ModBus real " + std::to_string(m_nValueCount) + " module " + std::to_string(m_nTelegramId);
}

void CModBusRealModule::StartTelegram()
{
    FillHeader(m_telegram.header, m_nTelegramId, kRealDataBytes);
    SetRealValue(0, float(m_nTelegramId));
}

void CModBusRealModule::BuildTelegram()
{
    // Registers past the count keep what they held: the request always carries 32.
    BuildRealValues(*this, m_telegram, m_nValueCount);
    NextTransaction(m_telegram.header);
}

// ---- dig512 -----------------------------------------------------------------

CModBusDig512Module::CModBusDig512Module(CInterface* pOwner) : CTypedModule(pOwner) { m_nPort = kModbusPort; }

std::string CModBusDig512Module::GetName() { return "ModBus dig512 module " + std::to_string(m_nTelegramId); }

void CModBusDig512Module::StartTelegram()
{
    FillHeader(m_telegram.header, m_nTelegramId, kIntDataBytes);
    // The bit preset is written at every start, user values or not:
    // 1..15 climb, 16..30 mirror them, 31 holds the lowest bit.
    SetIntValue(0, uint16_t(m_nTelegramId));
    for (int k = 1; k <= 15; ++k)
        SetIntValue(k, uint16_t(1u << k));
    for (int k = 16; k <= 30; ++k)
        SetIntValue(k, uint16_t(1u << (31 - k)));
    SetIntValue(31, 0x0001);
}

void CModBusDig512Module::BuildTelegram()
{
    if (!m_bUserValues) {
        for (int k = 1; k < kValueSlots; ++k) {
            const uint16_t v = GetIntValue(k);
            SetIntValue(k, (v & 0x8000) ? uint16_t(1) : uint16_t(v << 1));
        }
        m_dwWalkingBit = NextWalkingBit(m_dwWalkingBit);
    }
    WriteIntegerValues(*this, m_telegram);
    NextTransaction(m_telegram.header);
}

// ---- generic ----------------------------------------------------------------

CModbusGenericModule::CModbusGenericModule(CInterface* pOwner) : CTypedModule(pOwner)
{
    m_nPort = kModbusPort;
    m_nDataLength = kModbusGenericArea;
}

std::string CModbusGenericModule::GetName() { return "Modbus generic module " + std::to_string(m_nTelegramId); }

int CModbusGenericModule::CurrentTelegramLength()
{
    return PaddedDataLength(GenericDataLength(m_nDataLength)) + int(sizeof(_MODBUSHEADER));
}

void CModbusGenericModule::StartTelegram()
{
    // A length beyond the telegram's area (the typed-field view allows
    // up to 4096) is cut to the area; header and bytes sent agree.
    m_nDataBytes = GenericDataLength(m_nDataLength);
    FillHeader(m_telegram.header, m_nTelegramId, m_nSendLength - int(sizeof(_MODBUSHEADER)));
}

void CModbusGenericModule::BuildTelegram()
{
    FillValues(m_aValues, m_bUserValues, m_telegram.data, kModbusGenericArea);
    // The pad byte stays zero, whatever field runs on past the data length.
    const int sent = m_nSendLength - int(sizeof(_MODBUSHEADER));
    std::fill(m_telegram.data + m_nDataBytes, m_telegram.data + std::max(sent, m_nDataBytes), uint8_t(0));
    NextTransaction(m_telegram.header);
}

void CModbusGenericModule::SerializeData(wb::Archive& ar, int)
{
    // Loading accepts what the typed-field view lets the user set (up to
    // 4096); the send cuts it to the area.
    CGenericModule::Serialize(ar, 4096);
}
