#pragma once
// CTypedModule<T>: a TCP sending module whose telegram is the wire image T,
// zeroed at construction, filled by Start, rebuilt after every complete send
// and sent by the TCP send tick: whole, or as far as the length latched at
// start says. BuildTelegram is only called with m_mutex held (by Start, the
// send tick and "Send now"), so the builders take no lock of their own. Also
// the value generators the integer and real telegrams share.
#include "engine/Module.h"
#include "platform/ByteOrder.h"

#include <cstring>
#include <type_traits>

template <class T>
class CTypedModule : public CModule {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1, "telegrams are byte-packed wire images");

public:
    explicit CTypedModule(CInterface* pOwner) : CModule(pOwner) { std::memset(&m_telegram, 0, sizeof m_telegram); }
    ~CTypedModule() override { Shutdown(); }
    void OnTimer() override { TcpSendTick(); }

    // Latches the send length and lets the class write what a start puts into
    // the telegram, both under the mutex, then starts as every module does
    // (running, first build, connect or start the timer).
    void Start() override
    {
        {
            wb::ScopedLock lock(m_mutex);
            m_nSendLength = CurrentTelegramLength();
            StartTelegram();
        }
        CModule::Start();
    }

    // Bytes each send carries. While running, the length Start latched (the
    // one the telegram's length field states), so a count or data length a
    // form edits meanwhile counts from the next start; stopped, the length
    // the current settings give.
    int GetTelegramLength() override
    {
        wb::ScopedLock lock(m_mutex);
        return m_bRunning ? m_nSendLength : CurrentTelegramLength();
    }

    // A copy of the telegram as it stands (taken under the mutex).
    T GetTelegram()
    {
        wb::ScopedLock lock(m_mutex);
        return m_telegram;
    }

protected:
    const uint8_t* GetTelegramBytes() const override { return reinterpret_cast<const uint8_t*>(&m_telegram); }

    // The length the current settings give; a fixed-size telegram goes whole.
    virtual int CurrentTelegramLength() { return int(sizeof(T)); }
    // What a start writes (header, value 0), under the mutex, after Start has
    // latched m_nSendLength.
    virtual void StartTelegram() {}

    T m_telegram;
    int m_nSendLength = int(sizeof(T));
};

// Integer values 1..31: +1, except that 256 becomes 0. Value 0 carries the
// telegram id and is never changed.
void RampIntegerValues(CModule& m);
// Real values 1..count-1: +1.0, except that exactly 256.0 becomes 0.0.
void RampRealValues(CModule& m, int count);
// Walking one: 0 -> 1, else doubled in 32 bits (1, 2, ..., 0x80000000, 0, 1).
uint32_t NextWalkingBit(uint32_t bit);
// The value count as a safe loop bound (0..32).
int ClampedValueCount(int32_t count);

// Writes the module's 32 integer values and its walking bit into a telegram
// with values[] and walkingBit fields (of either byte order).
template <class T>
void WriteIntegerValues(const CModule& m, T& t)
{
    for (int i = 0; i < kValueSlots; ++i)
        t.values[i] = m.GetIntValue(i);
    t.walkingBit = m.m_dwWalkingBit;
}

// The value step of the integer and real telegrams: unless user values are
// on, the ramp and the walking bit move; then the values (all 32 integers, or
// the first `count` reals, clamped) and the walking bit are written.
template <class T>
void BuildIntegerValues(CModule& m, T& t)
{
    if (!m.m_bUserValues) {
        RampIntegerValues(m);
        m.m_dwWalkingBit = NextWalkingBit(m.m_dwWalkingBit);
    }
    WriteIntegerValues(m, t);
}

template <class T>
void BuildRealValues(CModule& m, T& t, int count)
{
    count = ClampedValueCount(count);
    if (!m.m_bUserValues) {
        RampRealValues(m, count);
        m.m_dwWalkingBit = NextWalkingBit(m.m_dwWalkingBit);
    }
    for (int i = 0; i < count; ++i)
        t.values[i] = m.GetRealValue(i);
    t.walkingBit = m.m_dwWalkingBit;
}
