/*
 * Checks the Korvasel real module and the Sisteam integer and real modules. Their first two
 * telegrams are compared byte for byte from hex tables run through CheckFirstTwo, which starts
 * each module without a peer. Fixed properties are checked too: captions, kinds, types, ports,
 * lengths, and that SerializeData writes nothing. A loopback TCP peer then reads a live stream,
 * cut by each telegram's length field, while the value count is raised mid-run.
 */
#include "engine/Korvasel.h"
#include "engine/Sisteam.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "SendingModuleHelpers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using wbtest::CheckFirstTwo;
using wbtest::StartAgainst;

TEST(Korvasel, RealTelegrams)
{
    // The 12-byte header holds the length (0x4C = 76 = 12 + 16 * 4), the id, a counter that starts
    // at 0 and a build number that starts at 1. The values follow: the id as a real, then the
    // build number. A negative count leaves only the header, 12 bytes.
    CheckFirstTwo<CKorvaselRealModule>({
        {"id 3, 16 values", [](auto& m) { m.m_nTelegramId = 3; m.m_nValueCount = 16; },
         "4C 00 00 00 03 00 00 00 01 00 00 00 | 00 00 40 40 (00 00 80 3F)*15",
         "4C 00 00 00 03 00 01 00 02 00 00 00 | 00 00 40 40 (00 00 00 40)*15"},
        {"a negative count sends the header", [](auto& m) { m.m_nTelegramId = 3; m.m_nValueCount = -4; },
         "0C 00 00 00 03 00 00 00 01 00 00 00", "0C 00 00 00 03 00 01 00 02 00 00 00"},
    });
}

TEST(Sisteam, IntegerTelegrams)
{
    // The length field 0x50 = 80 leaves out its own two bytes: 82 = 18 header bytes + 32 two-byte
    // values, the id first and then the build number.
    CheckFirstTwo<CSisteamIntModule>({
        {"id 5", [](auto& m) { m.m_nTelegramId = 5; },
         "50 00 02 00 00 65 4C 00 01 00 05 00 00 00 01 00 00 00 | 05 00 (01 00)*31",
         "50 00 02 00 00 65 4C 00 01 00 05 00 01 00 02 00 00 00 | 05 00 (02 00)*31"},
        {"id 250: kind 2, id 50", [](auto& m) { m.m_nTelegramId = 250; },
         "50 00 02 00 00 65 4C 00 02 00 32 00 00 00 01 00 00 00 | FA 00 (01 00)*31",
         "50 00 02 00 00 65 4C 00 02 00 32 00 01 00 02 00 00 00 | FA 00 (02 00)*31"},
        // 40000 is -25536 in 16 signed bits: the remainder keeps the sign (-36).
        {"id 40000", [](auto& m) { m.m_nTelegramId = 40000; },
         "50 00 02 00 00 65 4C 00 02 00 DC FF 00 00 01 00 00 00 | 40 9C (01 00)*31",
         "50 00 02 00 00 65 4C 00 02 00 DC FF 01 00 02 00 00 00 | 40 9C (02 00)*31"},
    });
}

TEST(Sisteam, RealTelegrams)
{
    // The count is capped at 32, so 40 values give 18 + 32 * 4 = 146 bytes, 0x90 = 144 after the
    // length field's own two bytes.
    CheckFirstTwo<CSisteamRealModule>({
        {"id 205, 8 values", [](auto& m) { m.m_nTelegramId = 205; m.m_nValueCount = 8; },
         "30 00 02 00 00 65 2C 00 02 00 05 00 00 00 01 00 00 00 | 00 00 4D 43 (00 00 80 3F)*7",
         "30 00 02 00 00 65 2C 00 02 00 05 00 01 00 02 00 00 00 | 00 00 4D 43 (00 00 00 40)*7"},
        {"id 105: kind 0", [](auto& m) { m.m_nTelegramId = 105; m.m_nValueCount = 8; },
         "30 00 02 00 00 65 2C 00 00 00 05 00 00 00 01 00 00 00 | 00 00 D2 42 (00 00 80 3F)*7",
         "30 00 02 00 00 65 2C 00 00 00 05 00 01 00 02 00 00 00 | 00 00 D2 42 (00 00 00 40)*7"},
        {"a count above 32 sends 32", [](auto& m) { m.m_nTelegramId = 105; m.m_nValueCount = 40; },
         "90 00 02 00 00 65 8C 00 00 00 05 00 00 00 01 00 00 00 | 00 00 D2 42 (00 00 80 3F)*31",
         "90 00 02 00 00 65 8C 00 00 00 05 00 01 00 02 00 00 00 | 00 00 D2 42 (00 00 00 40)*31"},
    });
}

TEST(KorvaselSisteam, CaptionsKindsTypesPorts)
{
    CKorvaselRealModule k(nullptr);
    CSisteamIntModule si(nullptr);
    CSisteamRealModule sr(nullptr);
    k.SetTelegramId(150);
    si.SetTelegramId(7);
    sr.SetTelegramId(7);
    k.m_nValueCount = 16;
    sr.m_nValueCount = 8;
    EXPECT_EQ(k.GetName(), "Korvasel real 16 module 50");
    EXPECT_EQ(si.GetName(), "Sisteam integer module 7");
    EXPECT_EQ(sr.GetName(), "Sisteam real 8 module 107");
    EXPECT_EQ((std::vector<int>{k.GetType(), si.GetType(), sr.GetType()}), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ((std::vector<int>{k.GetViewKind(), si.GetViewKind(), sr.GetViewKind()}), (std::vector<int>{4, 3, 4}));
    EXPECT_EQ((std::vector<uint32_t>{k.m_nPort, si.m_nPort, sr.m_nPort}), (std::vector<uint32_t>{40000, 8738, 8738}));
    EXPECT_EQ((std::vector<int>{k.GetTelegramLength(), si.GetTelegramLength(), sr.GetTelegramLength()}),
              (std::vector<int>{76, 82, 50}));
    wb::Archive ar;
    k.SerializeData(ar, 2);
    si.SerializeData(ar, 2);
    sr.SerializeData(ar, 2);
    EXPECT_TRUE(ar.Buffer().empty()) << "no class part in the file";
}

namespace {
// Reads `count` little-endian length-prefixed telegrams; `extra` is what the
// length field leaves out (Sisteam counts the bytes after it).
std::vector<std::vector<uint8_t>> ReadLe(wbtest::LoopbackListener& peer, size_t count, size_t extra)
{
    // Each pass reads the two-byte length and adds `extra` to get the full size. A short read ends
    // the loop, so the caller sees fewer telegrams than it asked for.
    std::vector<std::vector<uint8_t>> out;
    while (out.size() < count) {
        auto t = peer.Read(2);
        if (t.size() != 2)
            break;
        const size_t total = wb::GetU16LE(t.data()) + extra;
        auto rest = peer.Read(total - 2);
        if (rest.size() != total - 2)
            break;
        t.insert(t.end(), rest.begin(), rest.end());
        out.push_back(std::move(t));
    }
    return out;
}

// The module starts with 8 values; after 10 telegrams the count is raised to 32. All 30 telegrams
// must keep the length from the start (Korvasel 12 + 32 = 44, Sisteam 18 + 32 = 50), and the
// counter at `counterAt` must run 0 to 29 with no gap.
template <class M>
void StreamKeepsLengthWhileCountChanges(size_t extra, size_t counterAt, size_t expectLength)
{
    wbtest::LoopbackListener peer;
    M m(nullptr);
    m.m_nTelegramId = 105;
    m.m_nValueCount = 8;
    ASSERT_TRUE(StartAgainst(m, peer, 2));
    auto t = ReadLe(peer, 10, extra);
    {
        // This is the same mutex NextTelegram holds around BuildTelegram, so the count changes
        // between builds, not during one.
        wb::ScopedLock lock(m.m_mutex);
        m.m_nValueCount = 32;
    }
    auto more = ReadLe(peer, 20, extra);
    t.insert(t.end(), more.begin(), more.end());
    ASSERT_EQ(t.size(), 30u);
    for (size_t k = 0; k < t.size(); ++k) {
        EXPECT_EQ(t[k].size(), expectLength) << k;
        EXPECT_EQ(wb::GetU16LE(&t[k][counterAt]), k) << k;
    }
    m.Shutdown();
}
} // namespace

TEST(Korvasel, PeerCutsStreamByLength)
{
    StreamKeepsLengthWhileCountChanges<CKorvaselRealModule>(0, 6, 44);
}

TEST(Sisteam, PeerCutsStreamByLength)
{
    StreamKeepsLengthWhileCountChanges<CSisteamRealModule>(2, 12, 50);
}
