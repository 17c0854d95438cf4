/*
 * Value generators that the integer and real telegrams share: the ramps step every value except
 * slot 0, wrapping 256 to 0.
 */
#include "engine/TypedModule.h"

#include <algorithm>

void RampIntegerValues(CModule& m)
{
    for (int i = 1; i < kValueSlots; ++i) {
        const uint16_t v = m.GetIntValue(i);
        m.SetIntValue(i, v == 256 ? 0 : uint16_t(v + 1));
    }
}

void RampRealValues(CModule& m, int count)
{
    count = ClampedValueCount(count);
    for (int i = 1; i < count; ++i) {
        const float v = m.GetRealValue(i);
        m.SetRealValue(i, v == 256.0f ? 0.0f : v + 1.0f);
    }
}

// 0x80000000 shifts out to 0, and the next call gives 1 again.
uint32_t NextWalkingBit(uint32_t bit) { return bit == 0 ? 1u : uint32_t(bit << 1); }

int ClampedValueCount(int32_t count) { return std::clamp<int32_t>(count, 0, kValueSlots); }
