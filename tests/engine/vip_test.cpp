/*
 * Checks the VIP TCP modules for integers, reals and generic fields. CheckFirstTwo runs each
 * case's setup and matches the first two telegrams against hex patterns. Each telegram starts with
 * a big-endian length, id and counter. Further tests cover captions and defaults and the stored
 * generic layout. Over a loopback listener, a stream is cut back into telegrams by their length
 * fields, as a receiver does.
 */
#include "engine/Vip.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "SendingModuleHelpers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using wbtest::CheckFirstTwo;
using wbtest::StartAgainst;

namespace {
// Turns on user values, so the module sends slot values without stepping them.
void UserValues(CModule& m) { m.m_bUserValues = 1; }
} // namespace

TEST(Vip, IntegerTelegrams)
{
    // An integer telegram is 6 + 2 + 62 + 4 = 74 bytes (0x4A). After the header come the id as
    // value 0, values 1 to 31 stepped from 0, and a walking bit that goes 1 then 2.
    CheckFirstTwo<CVipIntModule>({
        {"fresh, id 7", [](auto& m) { m.m_nTelegramId = 7; },
         "00 4A 00 07 00 00 | 00 07 (00 01)*31 | 00 00 00 01",
         "00 4A 00 07 00 01 | 00 07 (00 02)*31 | 00 00 00 02"},
        {"256 wraps to 0, id takes the low 16 bits", [](auto& m) { m.m_nTelegramId = 0x11170; m.SetIntValue(31, 255); },
         "00 4A 11 70 00 00 | 11 70 (00 01)*30 01 00 | 00 00 00 01",
         "00 4A 11 70 00 01 | 11 70 (00 02)*30 00 00 | 00 00 00 02"},
        {"user values: only the counter moves", [](auto& m) {
             // With user values the values and the walking bit 0x80 stay as set, and only the
             // header counter goes 0 then 1.
             UserValues(m); m.m_nTelegramId = 7; m.SetIntValue(1, 0x1234); m.m_dwWalkingBit = 0x80; },
         "00 4A 00 07 00 00 | 00 07 12 34 (00 00)*30 | 00 00 00 80",
         "00 4A 00 07 00 01 | 00 07 12 34 (00 00)*30 | 00 00 00 80"},
    });
}

TEST(Vip, RealTelegrams)
{
    // A real telegram is 6 + 4 + 4 per value: 8 values give 42 (0x2A), 32 give 138 (0x8A) and none
    // give 10. Value 0 carries the id as a real, 100.0f. The four bytes after the header step 1,
    // 2, but stay 0 with user values.
    CheckFirstTwo<CVipRealModule>({
        {"id 100, 8 values", [](auto& m) { m.m_nTelegramId = 100; m.m_nValueCount = 8; },
         "00 2A 00 64 00 00 | 00 00 00 01 | 42 C8 00 00 (3F 80 00 00)*7",
         "00 2A 00 64 00 01 | 00 00 00 02 | 42 C8 00 00 (40 00 00 00)*7"},
        {"a count above 32 from a file sends 32", [](auto& m) { m.m_nTelegramId = 100; m.m_nValueCount = 40; },
         "00 8A 00 64 00 00 | 00 00 00 01 | 42 C8 00 00 (3F 80 00 00)*31",
         "00 8A 00 64 00 01 | 00 00 00 02 | 42 C8 00 00 (40 00 00 00)*31"},
        {"no values", [](auto& m) { m.m_nTelegramId = 100; m.m_nValueCount = 0; },
         "00 0A 00 64 00 00 | 00 00 00 01", "00 0A 00 64 00 01 | 00 00 00 02"},
        {"user values", [](auto& m) { UserValues(m); m.m_nTelegramId = 101; m.m_nValueCount = 2; m.SetRealValue(1, -2.5f); },
         "00 12 00 65 00 00 | 00 00 00 00 | 42 CA 00 00 C0 20 00 00",
         "00 12 00 65 00 01 | 00 00 00 00 | 42 CA 00 00 C0 20 00 00"},
    });
}

TEST(Vip, GenericTelegrams)
{
    // The generic telegram is 6 bytes plus the data length: 10 gives 16, and the default 4096
    // gives 4102 (0x1006). The 128 bytes of fields are followed by 3968 zeros. A length above 4096
    // is held at 4096, and a negative length leaves only the header. Fields cut at the length lose
    // their tail, as the last real with 3 bytes does.
    CheckFirstTwo<CVipGenericModule>({
        // Slot 0 holds 200.0f (0x43480000) as a byte field: its low byte 00 counts to 01.
        {"length 10, byte word real real", [](auto& m) {
             m.m_nTelegramId = 200; m.m_nDataLength = 10;
             m.m_aFieldTypes[0] = kFieldByte; m.m_aFieldTypes[1] = kFieldWord; },
         "00 10 00 C8 00 00 | 01 | 00 01 | 3F 80 00 00 | 3F 80 00",
         "00 10 00 C8 00 01 | 02 | 00 02 | 40 00 00 00 | 40 00 00"},
        {"default layout: field 0 carries the id plus one", [](auto& m) { m.m_nTelegramId = 200; },
         "10 06 00 C8 00 00 | 43 49 00 00 (3F 80 00 00)*31 (00)*3968",
         "10 06 00 C8 00 01 | 43 4A 00 00 (40 00 00 00)*31 (00)*3968"},
        {"a length above the area sends the area", [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = 5000; },
         "10 06 00 C8 00 00 | 43 49 00 00 (3F 80 00 00)*31 (00)*3968",
         "10 06 00 C8 00 01 | 43 4A 00 00 (40 00 00 00)*31 (00)*3968"},
        {"a negative length sends the header", [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = -3; },
         "00 06 00 C8 00 00", "00 06 00 C8 00 01"},
        {"user values: slot 0 still takes the id", [](auto& m) {
             // With user values field 0 takes the id as it stands, 201.0f in both telegrams,
             // overriding the 7.0f set in the slot.
             UserValues(m); m.m_nTelegramId = 201; m.m_nDataLength = 8; m.m_nDataOffset = 0;
             m.SetRealValue(0, 7.0f); m.SetRealValue(1, 1.5f); },
         "00 0E 00 C9 00 00 | 43 49 00 00 3F C0 00 00",
         "00 0E 00 C9 00 01 | 43 49 00 00 3F C0 00 00"},
    });
}

TEST(Vip, CaptionsKindsAndTypes)
{
    CVipIntModule i(nullptr);
    CVipRealModule r(nullptr);
    CVipGenericModule g(nullptr);
    i.SetTelegramId(150);
    r.SetTelegramId(5);
    r.m_nValueCount = 16;
    g.SetTelegramId(3);
    // The numbers in the captions are not the ids as set: 150 shows as 50, 5 as 105 and 3 as 203.
    EXPECT_EQ(i.GetName(), "VIP TCP integer module 50");
    EXPECT_EQ(r.GetName(), "VIP TCP real 16 module 105");
    EXPECT_EQ(g.GetName(), "VIP TCP generic module 203");
    EXPECT_EQ((std::vector<int>{i.GetType(), r.GetType(), g.GetType()}), (std::vector<int>{1, 2, 19}));
    EXPECT_EQ((std::vector<int>{i.GetViewKind(), r.GetViewKind(), g.GetViewKind()}), (std::vector<int>{3, 6, 14}));
    EXPECT_EQ((std::vector<uint32_t>{i.m_nPort, r.m_nPort, g.m_nPort}), (std::vector<uint32_t>{5001, 5001, 5001}));
    EXPECT_EQ(g.m_nDataLength, 4096);
    // With 16 values the real telegram is 6 + 4 + 64 = 74 bytes.
    EXPECT_EQ(r.GetTelegramLength(), 74);
}

TEST(Vip, GenericFileShareRoundTrips)
{
    CVipGenericModule a(nullptr);
    a.m_aFieldTypes[3] = kFieldDWord;
    a.m_nDataLength = 100;
    a.m_nDataOffset = 6;
    wb::Archive out;
    // The generic module stores 34 words (types, length, offset), and the integer module stores
    // nothing.
    a.SerializeData(out, 2);
    EXPECT_EQ(out.Buffer().size(), 34u * 4);
    wb::Archive in(out.Buffer().data(), out.Buffer().size());
    CVipGenericModule b(nullptr);
    b.SerializeData(in, 2);
    EXPECT_EQ(b.m_aFieldTypes[3], uint32_t(kFieldDWord));
    EXPECT_EQ(b.m_nDataLength, 100);
    EXPECT_EQ(b.m_nDataOffset, 6);
    wb::Archive none;
    CVipIntModule i(nullptr);
    i.SerializeData(none, 2);
    EXPECT_TRUE(none.Buffer().empty());
}

namespace {
// Holds the parsed header words, and in bytes the whole telegram from its first header byte on.
struct VipTelegram {
    uint16_t length, id, counter;
    std::vector<uint8_t> bytes;
};

// Cuts a VIP stream as a receiver does: each telegram starts with its length.
std::vector<VipTelegram> ReadVip(wbtest::LoopbackListener& peer, size_t count)
{
    std::vector<VipTelegram> out;
    while (out.size() < count) {
        // Reading stops on a short header, a length below the header size, or a short body, so a
        // cut stream gives fewer telegrams than asked for.
        auto head = peer.Read(6);
        if (head.size() < 6)
            break;
        VipTelegram t{wb::GetU16BE(&head[0]), wb::GetU16BE(&head[2]), wb::GetU16BE(&head[4]), head};
        if (t.length < 6)
            break;
        auto rest = peer.Read(t.length - 6u);
        if (rest.size() != t.length - 6u)
            break;
        t.bytes.insert(t.bytes.end(), rest.begin(), rest.end());
        out.push_back(std::move(t));
    }
    return out;
}
} // namespace

TEST(Vip, PeerCutsTheStreamByTheLengthFieldWhileTheCountChanges)
{
    wbtest::LoopbackListener peer;
    CVipRealModule m(nullptr);
    m.m_nTelegramId = 100;
    m.m_nValueCount = 8;
    // The period is 2.
    ASSERT_TRUE(StartAgainst(m, peer, 2));
    auto first = ReadVip(peer, 20);
    ASSERT_EQ(first.size(), 20u);
    {
        // A form changes the count while the module runs: the telegrams keep
        // the length latched at start, and the length field stays true.
        wb::ScopedLock lock(m.m_mutex);
        m.m_nValueCount = 32;
    }
    auto more = ReadVip(peer, 30);
    ASSERT_EQ(more.size(), 30u);
    first.insert(first.end(), more.begin(), more.end());
    for (size_t k = 0; k < first.size(); ++k) {
        SCOPED_TRACE(k);
        // Eight values give 6 + 4 + 32 = 42, the length latched at Start, even after the count
        // changed to 32.
        EXPECT_EQ(first[k].length, 42);
        EXPECT_EQ(first[k].id, 100);
        EXPECT_EQ(first[k].counter, k);
        // Bytes 10 to 13 are value 0, which carries the id 100.
        EXPECT_EQ(wb::GetFloatBE(&first[k].bytes[10]), 100.0f);
    }
    // The next start takes the new count.
    m.Stop();
    // Whatever is still queued from the old run is read away, so the next read starts at the first
    // telegram of the new start.
    peer.Read(1 << 20, 50ms);
    m.Start();
    auto after = ReadVip(peer, 3);
    ASSERT_EQ(after.size(), 3u);
    // The new start takes 32 values: 6 + 4 + 128 = 138, and the counter begins again at 0.
    EXPECT_EQ(after[0].length, 138);
    EXPECT_EQ(after[0].counter, 0);
    m.Shutdown();
}

TEST(Vip, LargestTelegramsArriveWhole)
{
    wbtest::LoopbackListener peer;
    CVipGenericModule m(nullptr);
    m.m_nTelegramId = 200;
    ASSERT_TRUE(StartAgainst(m, peer, 1));
    auto t = ReadVip(peer, 200);
    ASSERT_EQ(t.size(), 200u);
    for (size_t k = 0; k < t.size(); ++k) {
        // The default generic telegram is the largest, 6 + 4096 = 4102 bytes, and each of the 200
        // arrives whole.
        ASSERT_EQ(t[k].length, 4102) << k;
        ASSERT_EQ(t[k].counter, k);
        // Field 0 counts up from the id, one per telegram.
        ASSERT_EQ(wb::GetFloatBE(&t[k].bytes[6]), 201.0f + float(k)) << k;
    }
    m.Shutdown();
}
