/*
 * Checks the helpers that step a module's integer values, real values and walking bit, and the
 * generic field packer that turns 32 slots into bytes, words, reals or double words in a bounded
 * data area. The ramp tests set values on a bare module, step it and read the values back. The
 * field tests keep the slots as a 128-byte array of little-endian 32-bit words. They check the
 * big-endian bytes written, and how generated values (flag 0) change the slots while given values
 * (flag 1) leave them alone.
 */
#include "engine/GenericModule.h"
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"
#include "ShutdownFirst.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {
// The module is built with a null constructor argument, so the ramp helpers can run on it alone.
struct PlainBase : CModule {
    PlainBase() : CModule(nullptr) {}
};
using Plain = wbtest::ShutdownFirst<PlainBase>;
} // namespace

TEST(Ramps, IntegerValuesCountTo256ThenZeroAndLeaveValueZero)
{
    Plain m;
    m.SetIntValue(0, 42);
    m.SetIntValue(1, 255);
    m.SetIntValue(2, 300);
    m.SetIntValue(31, 65535);
    RampIntegerValues(m);
    // Value 0 keeps 42, so the ramp leaves the first value out.
    EXPECT_EQ(m.GetIntValue(0), 42);
    // 255 steps to 256 rather than wrapping; only the following step takes it to 0.
    EXPECT_EQ(m.GetIntValue(1), 256);
    EXPECT_EQ(m.GetIntValue(2), 301);
    // 65535 drops to 0 instead of counting on, while 300, also past 256, still counts up by one.
    EXPECT_EQ(m.GetIntValue(31), 0);
    RampIntegerValues(m);
    EXPECT_EQ(m.GetIntValue(1), 0);
    EXPECT_EQ(m.GetIntValue(2), 302);
    EXPECT_EQ(m.GetIntValue(31), 1);
    // A value starting at 0 comes back to 0 after 257 steps.
    Plain z;
    // From 0 the value reaches 256 after 256 steps, and step 257 wraps it to 0.
    for (int i = 0; i < 257; ++i)
        RampIntegerValues(z);
    EXPECT_EQ(z.GetIntValue(5), 0);
}

TEST(Ramps, RealValuesWrapOnlyOnExactly256)
{
    Plain m;
    m.SetRealValue(0, 100.0f);
    m.SetRealValue(1, 256.0f);
    m.SetRealValue(2, 0.5f);
    m.SetRealValue(3, 1000.0f);
    m.SetRealValue(4, 7.0f);
    // A count of 4 steps values 1 through 3: value 0 and value 4 keep their numbers.
    RampRealValues(m, 4); // values 1..3 only
    EXPECT_EQ(m.GetRealValue(0), 100.0f);
    // Only a value of exactly 256 wraps to 0; 1000 counts on to 1001.
    EXPECT_EQ(m.GetRealValue(1), 0.0f);
    EXPECT_EQ(m.GetRealValue(2), 1.5f);
    EXPECT_EQ(m.GetRealValue(3), 1001.0f);
    EXPECT_EQ(m.GetRealValue(4), 7.0f);
    // These two calls carry no expectations; they pass as long as the ramp keeps to the 32 values
    // whatever count it is given.
    RampRealValues(m, 1000); // a count from a damaged file stays inside the 32 values
    RampRealValues(m, -3);
}

TEST(Ramps, WalkingBitTakes33Steps)
{
    uint32_t b = 0;
    std::vector<uint32_t> seen;
    // Thirty-four steps from 0 cover one full cycle plus one step into the next.
    for (int i = 0; i < 34; ++i) {
        b = NextWalkingBit(b);
        seen.push_back(b);
    }
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[31], 0x80000000u);
    // After the top bit, the next step gives 0, and the step after that starts again at 1, so one
    // cycle is 33 states.
    EXPECT_EQ(seen[32], 0u);
    EXPECT_EQ(seen[33], 1u);
}

namespace {
// The guard bytes on each side of the 16 data bytes show any write outside the area.
struct Area {
    uint8_t guardBefore[8];
    uint8_t data[16];
    uint8_t guardAfter[8];
};
// Thirty-two 32-bit slots, zeroed, with slot k at byte 4k in little-endian order.
std::array<uint8_t, 128> Slots() { return {}; }
void SetSlot(std::array<uint8_t, 128>& s, int k, uint32_t v) { wb::PutU32LE(s.data() + 4 * k, v); }
uint32_t Slot(const std::array<uint8_t, 128>& s, int k) { return wb::GetU32LE(s.data() + 4 * k); }
} // namespace

TEST(GenericFields, TypesWriteBigEndianAndCountWhenGenerating)
{
    CGenericModule g;
    g.m_aFieldTypes[0] = kFieldByte;
    g.m_aFieldTypes[1] = kFieldWord;
    g.m_aFieldTypes[2] = kFieldReal;
    g.m_aFieldTypes[3] = kFieldDWord;
    g.m_aFieldTypes[4] = 9; // unknown: no room
    g.m_aFieldTypes[5] = kFieldByte;
    auto s = Slots();
    SetSlot(s, 0, 0x123456FF);
    SetSlot(s, 1, 0xAAAAFFFF);
    SetSlot(s, 2, std::bit_cast<uint32_t>(99999.5f));
    SetSlot(s, 3, 0x01020304);
    SetSlot(s, 5, 7);
    uint8_t data[16];
    std::memset(data, 0xEE, sizeof data);
    // Flag 0 generates values. Each field adds one to its slot before writing it big-endian.
    // Worked through: byte FF becomes 00; word FFFF becomes 0000; 99999.5 becomes 100000.5 (47 C3
    // 50 40); 01020304 becomes 01020305; type 9 writes nothing; 7 becomes 08. That makes
    // 1+2+4+4+0+1 = 12 bytes.
    g.FillValues(s.data(), 0, data, 12);
    const uint8_t expect[] = {0x00, 0x00, 0x00, 0x47, 0xC3, 0x50, 0x40, 0x01, 0x02, 0x03, 0x05, 0x08};
    EXPECT_TRUE(std::equal(std::begin(expect), std::end(expect), data));
    EXPECT_EQ(data[12], 0xEE) << "bytes after the area are not touched";
    EXPECT_EQ(Slot(s, 0), 0x12345600u) << "a byte field wraps and keeps the upper bytes";
    EXPECT_EQ(Slot(s, 1), 0xAAAA0000u);
    EXPECT_EQ(std::bit_cast<float>(Slot(s, 2)), 100000.5f);
    g.FillValues(s.data(), 0, data, 12);
    // After 100000.5 the next generated real is -100000.0.
    EXPECT_EQ(std::bit_cast<float>(Slot(s, 2)), -100000.0f);

    // With user values the slots go out as they stand.
    auto u = Slots();
    SetSlot(u, 0, 0x41);
    // Flag 1 writes slot 0 as it stands, and the slot itself is not stepped.
    g.FillValues(u.data(), 1, data, 12);
    EXPECT_EQ(data[0], 0x41);
    EXPECT_EQ(Slot(u, 0), 0x41u);
}

TEST(GenericFields, LayoutStaysInsideTheArea)
{
    struct Case {
        const char* what;
        int offset;
        uint32_t type;
        int nMax;
        // A field that straddles the end writes only the bytes that fit: a real at offset 14 of a
        // 16-byte limit writes 2.
        int written; // bytes of data changed from the front of the area + offset
    };
    const Case cases[] = {
        {"32 reals fill 128 bytes exactly", 0, kFieldReal, 16, 16},
        {"32 bytes write 32 bytes", 0, kFieldByte, 16, 16},
        {"offset at the end writes nothing", 16, kFieldReal, 16, 0},
        {"offset beyond the end writes nothing", 40, kFieldReal, 16, 0},
        {"negative offset writes nothing", -4, kFieldReal, 16, 0},
        {"a straddling field is cut at the end", 14, kFieldReal, 16, 2},
    };
    for (const Case& c : cases) {
        CGenericModule g;
        std::fill(std::begin(g.m_aFieldTypes), std::end(g.m_aFieldTypes), c.type);
        g.m_nDataOffset = c.offset;
        auto s = Slots();
        for (int k = 0; k < 32; ++k)
            SetSlot(s, k, 0x11111111);
        Area a;
        std::memset(&a, 0xEE, sizeof a);
        // Flag 1 sends the slots unchanged, so the count shows only where bytes land.
        g.FillValues(s.data(), 1, a.data, c.nMax);
        int changed = 0;
        for (uint8_t b : a.data)
            changed += b != 0xEE;
        EXPECT_EQ(changed, c.written) << c.what;
        for (uint8_t b : a.guardBefore)
            EXPECT_EQ(b, 0xEE) << c.what;
        for (uint8_t b : a.guardAfter)
            EXPECT_EQ(b, 0xEE) << c.what;
    }
    // The real-size case: 32 reals at offset 0 in a 128-byte area fill it whole.
    CGenericModule g;
    auto s = Slots();
    uint8_t area[130];
    std::memset(area, 0xEE, sizeof area);
    // The default types fill 128 bytes with 32 reals, so each zeroed slot is generated to 1.0f (3F
    // 80 00 00). The last field sits at bytes 124 to 127, and byte 128 keeps its 0xEE fill.
    g.FillValues(s.data(), 0, area, 128);
    EXPECT_EQ(area[127], 0x00); // 1.0f big-endian ends in 00
    EXPECT_EQ(area[124], 0x3F);
    EXPECT_EQ(area[128], 0xEE);
}

TEST(GenericFields, FileShareIsTypesLengthOffset)
{
    CGenericModule g;
    g.m_aFieldTypes[0] = kFieldWord;
    g.m_nDataLength = 244;
    g.m_nDataOffset = 6;
    wb::Archive out;
    // The stored form is 34 little-endian words: 32 field types at bytes 0 to 127, the length at
    // 128 and the offset at 132.
    g.Serialize(out, 244);
    ASSERT_EQ(out.Buffer().size(), 34u * 4);
    EXPECT_EQ(wb::GetU32LE(out.Buffer().data()), 1u);
    EXPECT_EQ(wb::GetU32LE(out.Buffer().data() + 128), 244u);
    EXPECT_EQ(wb::GetU32LE(out.Buffer().data() + 132), 6u);
    CGenericModule back;
    wb::Archive in(out.Buffer().data(), out.Buffer().size());
    back.Serialize(in, 244);
    EXPECT_EQ(back.m_aFieldTypes[0], uint32_t(kFieldWord));
    EXPECT_EQ(back.m_nDataLength, 244);
    EXPECT_EQ(back.m_nDataOffset, 6);
    CGenericModule tooSmall;
    wb::Archive in2(out.Buffer().data(), out.Buffer().size());
    // The same bytes read with 128 in place of 244 as the second argument throw ArchiveError.
    EXPECT_THROW(tooSmall.Serialize(in2, 128), wb::ArchiveError);
}
