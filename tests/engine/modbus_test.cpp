/*
 * Checks the Modbus/TCP sending modules by the bytes they build. CheckFirstTwo configures a module
 * through a lambda and compares its first two requests with expected hex. The Dig512 pattern is
 * stepped through sixteen builds, and a loopback peer parses forty live requests, answering each
 * with an exception. Each request opens with 13 bytes: the 7-byte MBAP header (transaction,
 * protocol 0, length, unit), then function 16, start register, quantity and byte count.
 */
#include "engine/Modbus.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "SendingModuleHelpers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using wbtest::CheckFirstTwo;
using wbtest::NextTelegram;
using wbtest::StartOffline;
using wbtest::StartAgainst;

TEST(Modbus, IntegerRequests)
{
    // MBAP length 0x4B gives 6 + 75 = 81 bytes. Quantity 0x22 = 34 registers are the id, 31 values
    // and the walking bit's two, so the byte count is 0x44 = 68. The walking bit is already
    // advanced in the first request: from 0 it shows 1, and from 0x40000000 it shows 0x80000000
    // and then wraps to 0.
    CheckFirstTwo<CModBusIntModule>({
        {"id 3", [](auto& m) { m.m_nTelegramId = 3; },
         "00 00 00 00 00 4B 00 10 00 03 00 22 44 | 00 03 (00 01)*31 | 01 00 00 00",
         "00 01 00 00 00 4B 00 10 00 03 00 22 44 | 00 03 (00 02)*31 | 02 00 00 00"},
        {"walking bit stays little-endian at its top", [](auto& m) { m.m_nTelegramId = 3; m.m_dwWalkingBit = 0x40000000; },
         "00 00 00 00 00 4B 00 10 00 03 00 22 44 | 00 03 (00 01)*31 | 00 00 00 80",
         "00 01 00 00 00 4B 00 10 00 03 00 22 44 | 00 03 (00 02)*31 | 00 00 00 00"},
    });
}

TEST(Modbus, RealRequests)
{
    // The 66 registers hold 32 floats plus the walking bit. A count of 8 sends the id float and
    // seven values, with 96 zero bytes filling the other 24 floats. A count above 32 sends the id
    // and 31 values, still 145 bytes.
    CheckFirstTwo<CModBusRealModule>({
        {"id 100, 8 values: 145 bytes, the rest zero", [](auto& m) { m.m_nTelegramId = 100; m.m_nValueCount = 8; },
         "00 00 00 00 00 8B 00 10 00 64 00 42 84 | 42 C8 00 00 (3F 80 00 00)*7 (00)*96 | 01 00 00 00",
         "00 01 00 00 00 8B 00 10 00 64 00 42 84 | 42 C8 00 00 (40 00 00 00)*7 (00)*96 | 02 00 00 00"},
        {"a count above 32 writes 32", [](auto& m) { m.m_nTelegramId = 100; m.m_nValueCount = 99; },
         "00 00 00 00 00 8B 00 10 00 64 00 42 84 | 42 C8 00 00 (3F 80 00 00)*31 | 01 00 00 00",
         "00 01 00 00 00 8B 00 10 00 64 00 42 84 | 42 C8 00 00 (40 00 00 00)*31 | 02 00 00 00"},
    });
}

TEST(Modbus, Dig512Requests)
{
    // With user values both requests match except for the transaction, the 0x1234 set on value 1
    // never appears, and the walking bit stays 0.
    CheckFirstTwo<CModBusDig512Module>({
        {"id 0, generating", [](auto& m) { m.m_nTelegramId = 0; },
         "00 00 00 00 00 4B 00 10 00 00 00 22 44 | 00 00"
         " 00 04 00 08 00 10 00 20 00 40 00 80 01 00 02 00 04 00 08 00 10 00 20 00 40 00 80 00 | 00 01"
         " | 00 01 | 80 00 40 00 20 00 10 00 08 00 04 00 02 00 01 00 00 80 00 40 00 20 00 10 00 08 00 04"
         " | 00 02 | 01 00 00 00",
         "00 01 00 00 00 4B 00 10 00 00 00 22 44 | 00 00"
         " 00 08 00 10 00 20 00 40 00 80 01 00 02 00 04 00 08 00 10 00 20 00 40 00 80 00 | 00 01 00 02"
         " | 00 02 00 01 | 80 00 40 00 20 00 10 00 08 00 04 00 02 00 01 00 00 80 00 40 00 20 00 10 00 08"
         " | 00 04 | 02 00 00 00"},
        {"user values: the preset is written anyway and stands", [](auto& m) {
             m.m_nTelegramId = 5; m.m_bUserValues = 1; m.SetIntValue(1, 0x1234); },
         "00 00 00 00 00 4B 00 10 00 05 00 22 44 | 00 05"
         " 00 02 00 04 00 08 00 10 00 20 00 40 00 80 01 00 02 00 04 00 08 00 10 00 20 00 40 00 80 00"
         " 80 00 40 00 20 00 10 00 08 00 04 00 02 00 01 00 00 80 00 40 00 20 00 10 00 08 00 04 00 02"
         " 00 01 | 00 00 00 00",
         "00 01 00 00 00 4B 00 10 00 05 00 22 44 | 00 05"
         " 00 02 00 04 00 08 00 10 00 20 00 40 00 80 01 00 02 00 04 00 08 00 10 00 20 00 40 00 80 00"
         " 80 00 40 00 20 00 10 00 08 00 04 00 02 00 01 00 00 80 00 40 00 20 00 10 00 08 00 04 00 02"
         " 00 01 | 00 00 00 00"},
    });
}

TEST(Modbus, Dig512SetsEverySignalOnceEvery16Builds)
{
    CModBusDig512Module m(nullptr);
    StartOffline(m);
    // Indexed by value and bit position; row 0 stays unused because value 0 is not checked.
    int seen[32][16] = {};
    for (int b = 0; b < 16; ++b) {
        const auto t = m.GetTelegram();
        for (int k = 1; k < 32; ++k) {
            const uint16_t v = t.values[k];
            ASSERT_EQ(std::popcount(v), 1) << "value " << k << " build " << b;
            ++seen[k][std::countr_zero(v)];
        }
        NextTelegram(m);
    }
    // Sixteen builds, one count per bit: each position must come up exactly once for every value.
    for (int k = 1; k < 32; ++k)
        for (int bit = 0; bit < 16; ++bit)
            EXPECT_EQ(seen[k][bit], 1) << "value " << k << " bit " << bit;
    m.Stop();
}

TEST(Modbus, GenericRequests)
{
    // The byte count is the data length rounded up to even and capped at 244, the quantity is half
    // of it, and the MBAP length is 7 more. For example, 11 gives 12 bytes, 6 registers and 0x13,
    // while 243 gives 0xF4 bytes, 0x7A registers and 0xFB. A negative length sends zero registers.
    CheckFirstTwo<CModbusGenericModule>({
        {"length 10", [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = 10; },
         "00 00 00 00 00 11 00 10 00 C8 00 05 0A | 3F 80 00 00 3F 80 00 00 3F 80",
         "00 01 00 00 00 11 00 10 00 C8 00 05 0A | 40 00 00 00 40 00 00 00 40 00"},
        {"odd length 11: one zero byte pads it to 12 bytes, 6 registers",
         [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = 11; },
         "00 00 00 00 00 13 00 10 00 C8 00 06 0C | 3F 80 00 00 3F 80 00 00 3F 80 00 | 00",
         "00 01 00 00 00 13 00 10 00 C8 00 06 0C | 40 00 00 00 40 00 00 00 40 00 00 | 00"},
        {"odd length 9: the pad is zero where a field goes on", [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = 9; },
         "00 00 00 00 00 11 00 10 00 C8 00 05 0A | 3F 80 00 00 3F 80 00 00 3F | 00",
         "00 01 00 00 00 11 00 10 00 C8 00 05 0A | 40 00 00 00 40 00 00 00 40 | 00"},
        {"odd length 243 pads to the whole area", [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = 243; },
         "00 00 00 00 00 FB 00 10 00 C8 00 7A F4 | (3F 80 00 00)*32 (00)*115 | 00",
         "00 01 00 00 00 FB 00 10 00 C8 00 7A F4 | (40 00 00 00)*32 (00)*115 | 00"},
        {"length 300 is cut to the 244-byte area", [](auto& m) { m.m_nTelegramId = 200; m.m_nDataLength = 300; },
         "00 00 00 00 00 FB 00 10 00 C8 00 7A F4 | (3F 80 00 00)*32 (00)*116",
         "00 01 00 00 00 FB 00 10 00 C8 00 7A F4 | (40 00 00 00)*32 (00)*116"},
        {"negative length: header only", [](auto& m) { m.m_nTelegramId = 201; m.m_nDataLength = -1; },
         "00 00 00 00 00 07 00 10 00 C9 00 00 00", "00 01 00 00 00 07 00 10 00 C9 00 00 00"},
    });
}

TEST(Modbus, CaptionsKindsAndTypes)
{
    CModBusIntModule i(nullptr);
    CModBusRealModule r(nullptr);
    CModBusDig512Module d(nullptr);
    CModbusGenericModule g(nullptr);
    // The names show the real module's id as 104 and the generic's as 206, while integer and
    // dig512 show the id as set.
    i.SetTelegramId(3);
    r.SetTelegramId(4);
    r.m_nValueCount = 8;
    d.SetTelegramId(5);
    g.SetTelegramId(6);
    EXPECT_EQ(i.GetName(), "ModBus integer module 3");
    EXPECT_EQ(r.GetName(), "ModBus real 8 module 104");
    EXPECT_EQ(d.GetName(), "ModBus dig512 module 5");
    EXPECT_EQ(g.GetName(), "Modbus generic module 206");
    EXPECT_EQ((std::vector<int>{i.GetType(), r.GetType(), d.GetType(), g.GetType()}), (std::vector<int>{3, 4, 5, 20}));
    EXPECT_EQ((std::vector<int>{i.GetViewKind(), r.GetViewKind(), d.GetViewKind(), g.GetViewKind()}),
              (std::vector<int>{3, 4, 5, 14}));
    // Each length is 6 plus the default MBAP length: 75, 139, 75 and 251.
    EXPECT_EQ((std::vector<int>{i.GetTelegramLength(), r.GetTelegramLength(), d.GetTelegramLength(),
                                g.GetTelegramLength()}),
              (std::vector<int>{81, 145, 81, 257}));
    EXPECT_EQ(g.m_nDataLength, 244);
    EXPECT_EQ(i.m_nPort, 502u);
}

TEST(Modbus, PeerParsesFunction16RequestsAndItsExceptionRepliesDoNotSlowThem)
{
    wbtest::LoopbackListener peer;
    CModBusIntModule m(nullptr);
    m.m_nTelegramId = 7;
    ASSERT_TRUE(StartAgainst(m, peer, 2));
    for (uint16_t k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        // MBAP header: transaction, protocol, length of what follows.
        auto mbap = peer.Read(6);
        ASSERT_EQ(mbap.size(), 6u);
        EXPECT_EQ(wb::GetU16BE(&mbap[0]), k);
        EXPECT_EQ(wb::GetU16BE(&mbap[2]), 0);
        const uint16_t length = wb::GetU16BE(&mbap[4]);
        auto pdu = peer.Read(length);
        ASSERT_EQ(pdu.size(), length);
        EXPECT_EQ(pdu[0], 0);    // unit
        EXPECT_EQ(pdu[1], 0x10); // write multiple registers
        EXPECT_EQ(wb::GetU16BE(&pdu[2]), 7);
        const uint16_t quantity = wb::GetU16BE(&pdu[4]);
        const uint8_t byteCount = pdu[6];
        // The seven PDU bytes before the registers are unit, function, start, quantity and byte
        // count.
        EXPECT_EQ(byteCount, length - 7);
        EXPECT_EQ(quantity * 2, byteCount);
        // Register 0 carries the telegram id and register 1 a value rising by one per request. The
        // walking bit sits after the 32 value registers, 64 bytes in.
        const uint8_t* regs = &pdu[7];
        EXPECT_EQ(wb::GetU16BE(regs), 7);
        EXPECT_EQ(wb::GetU16BE(regs + 2), k + 1);
        // Forty requests reach 0x80000000 at k = 31 and the wrap to 0 at k = 32.
        const unsigned step = (k + 1u) % 33u; // 1, 2, ..., 0x80000000, 0, 1, ...
        EXPECT_EQ(wb::GetU32LE(regs + 64), step ? 1u << (step - 1) : 0u) << "walking bit";
        // An exception reply ("illegal data address"): the client reads and drops it.
        const uint8_t reply[9] = {mbap[0], mbap[1], 0, 0, 0, 3, 0, 0x90, 0x02};
        ASSERT_TRUE(peer.Write(reply, sizeof reply));
        // Gives the module's event loop time to take the reply before the next request is read.
        wbtest::Pump(1ms);
    }
    // After forty exception replies the module still reports sending.
    EXPECT_EQ(m.GetState(), "Sending data");
    m.Shutdown();
}
