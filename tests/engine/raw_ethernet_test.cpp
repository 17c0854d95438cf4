// Raw Ethernet module: address parsing, the VAX conversion, frame lengths,
// the record part, and frames captured back on a veth pair in a private
// network namespace.
#include "engine/Ethernet.h"
#include "engine/GCom.h"
#include "engine/UserNotifier.h"

#include "EventLoop.h"
#include "PrivateNetwork.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Collects every text passed to ShowError, so a test can compare the exact messages shown.
struct RecordingNotifier : IUserNotifier {
    std::vector<std::string> shown;
    void ShowError(const std::string& text) override { shown.push_back(text); }
};

// Installs the recorder for one scope and removes it on destruction, so no later code reports into
// a destroyed recorder.
struct NotifierScope {
    RecordingNotifier fake;
    NotifierScope() { SetUserNotifier(&fake); }
    ~NotifierScope() { SetUserNotifier(nullptr); }
};

// Each int is narrowed to uint8_t, so the tables can be written as plain literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

// The frame of a default module with telegram id 0 and all-zero values after
// `n` builds: counter n, bytes and words n, reals n.0, the text, zero padding to 128.
std::vector<uint8_t> DefaultFrame(const std::vector<uint8_t>& destination, const std::vector<uint8_t>& source, int n)
{
    // The layout, traced: 6 + 6 address bytes, the 0xFFFF marker and the little-endian counter
    // make 16 bytes. Field 0 is one byte at 16, fields 1..10 fill 17..26, the eleven words fill
    // 27..48, the ten reals fill 49..88, and the text with its zero fills 89..100, which is the
    // 101 checked below.
    wbtest::WireBytes f;
    f.bytes(destination).bytes(source).le16(0xFFFF).le16(uint16_t(n));
    f.u8(0); // field 0: the telegram id as a byte
    f.u8(uint8_t(n), 10);                                                  // fields 1..10
    f.repeat(11, [n](wbtest::WireBytes& w) { w.le16(uint16_t(n)); });     // fields 11..21
    f.repeat(10, [n](wbtest::WireBytes& w) { w.lef(float(n)); });         // fields 22..31
    f.text("Techno 0001").u8(0);
    EXPECT_EQ(f.b.size(), 101u);
    // The default minimum length pads those 101 bytes to 128 with zeros.
    f.b.resize(128, 0);
    return f.b;
}

// A raw frame is known by 0xFFFF in bytes 12 and 13, where an Ethernet frame carries its
// EtherType.
bool IsRawEtherFrame(const std::vector<uint8_t>& f) { return f.size() >= 14 && f[12] == 0xFF && f[13] == 0xFF; }
// The frame counter of a raw frame, -1 for any other frame.
int RawEtherCounter(const std::vector<uint8_t>& f)
{
    return IsRawEtherFrame(f) && f.size() >= 16 ? int(f[14] | (f[15] << 8)) : -1;
}

// kMac0 is the address given to wbv0, the sending end, so it is the source address of every frame
// sent.
const std::vector<uint8_t> kMac0 = Bytes({0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
const std::string kMac0Text = "02:00:00:00:00:01";
const std::string kMac1Text = "02:00:00:00:00:02";

} // namespace

TEST(EthernetAddress, ReadsSixHexNumbersOfAtMostTwoDigitsEach)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    // The 11-digit case shows that digits are taken two at a time and that the last number may
    // have one digit: 00 00 23 00 C0, then 1. Colons, non-hex characters and fewer than six
    // numbers all fail.
    const Case cases[] = {
        {"0a0b0c0d0e0f", true, Bytes({0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f})},
        {"010101010101", true, Bytes({1, 1, 1, 1, 1, 1})},
        {"00002300C01", true, Bytes({0x00, 0x00, 0x23, 0x00, 0xC0, 0x01})}, // the GCOM default, 11 digits
        {"FFffFFffFFff", true, Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
        {"0a0b0c0d0e0f99", true, Bytes({0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f})}, // the rest is not read
        {"0a0b0c", false, {}},
        {"", false, {}},
        {"0a:0b:0c:0d:0e:0f", false, {}},
        {"zz0b0c0d0e0f", false, {}},
    };
    for (const Case& c : cases) {
        // The output is filled with 0xEE first, so a success that left some bytes unwritten would
        // show.
        uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ParseEthernetAddress(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + 6), c.bytes) << c.text;
        }
    }
}

TEST(VaxFloat, ConvertsNormalsExactlyAndEdgesToDefinedValues)
{
    struct Case {
        float value;
        std::vector<uint8_t> bytes; // as stored, little-endian
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, Bytes({0x80, 0x40, 0x00, 0x00})},
        {-1.0f, Bytes({0x80, 0xC0, 0x00, 0x00})},
        {0.5f, Bytes({0x00, 0x40, 0x00, 0x00})},
        {100.0f, Bytes({0xC8, 0x43, 0x00, 0x00})},
        {1.5f, Bytes({0xC0, 0x40, 0x00, 0x00})},
        {0.0f, Bytes({0x00, 0x00, 0x00, 0x00})},
        {-0.0f, Bytes({0x00, 0x00, 0x00, 0x00})}, // never the reserved operand 00 80 00 00
        {std::numeric_limits<float>::quiet_NaN(), Bytes({0, 0, 0, 0})},
        {std::numeric_limits<float>::denorm_min(), Bytes({0, 0, 0, 0})},
        {inf, Bytes({0xFF, 0x7F, 0xFF, 0xFF})},  // largest VAX F magnitude
        {-inf, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {3e38f, Bytes({0xFF, 0x7F, 0xFF, 0xFF})}, // beyond the VAX range
        {-3e38f, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        // The largest value that fits: exponent 253 becomes 255.
        {std::bit_cast<float>(0x7EFFFFFFu), Bytes({0xFF, 0x7F, 0xFF, 0xFF})},
        {std::bit_cast<float>(0x7E800000u), Bytes({0x80, 0x7F, 0x00, 0x00})},
        {std::numeric_limits<float>::min(), Bytes({0x80, 0x01, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        // The float goes in as its IEEE bit pattern, and the result is written little-endian so
        // that it compares with the stored bytes.
        const uint32_t vax = IeeeToVaxFloat(std::bit_cast<uint32_t>(c.value));
        EXPECT_EQ(wbtest::WireBytes().le32(vax).b, c.bytes) << c.value;
    }
}

TEST(EthernetFrame, LengthFollowsFieldsTextAndLimits)
{
    struct Case {
        const char* what;
        std::string text;
        uint32_t minLength;
        int allTypes; // -1: the default types
        size_t length;
    };
    // Lengths traced: a 200-character text starts at 89 and its zero lands at 289, giving 290.
    // Type 3 on every field leaves only the 16-byte header and the text's zero, 17. Type 1 on all
    // 32 fields makes each a 2-byte word, 16 + 64 + 1. A large minimum and a too-long text are
    // both held to 1500.
    const Case cases[] = {
        {"default", "Techno 0001", 128, -1, 128},
        {"200-character text", std::string(200, 'x'), 128, -1, 290},
        {"minimum above the cap", "Techno 0001", 5000, -1, 1500},
        {"text beyond the buffer", std::string(3000, 'y'), 128, -1, 1500},
        {"no fields, empty text, no minimum", "", 0, 3, 17},
        {"all words", "", 0, 1, 16 + 64 + 1},
    };
    for (const Case& c : cases) {
        CEthernetModule m(nullptr);
        m.m_strTechnostring = c.text;
        m.m_nMinFrameLength = c.minLength;
        if (c.allTypes >= 0)
            for (uint32_t& t : m.m_aFieldTypes)
                t = uint32_t(c.allTypes);
        // BuildTelegram alone sets the frame and its length, so no adapter and no Start are needed
        // here.
        m.BuildTelegram();
        EXPECT_EQ(size_t(m.GetTelegramLength()), c.length) << c.what;
        const std::vector<uint8_t> frame = m.GetFrame();
        ASSERT_EQ(frame.size(), c.length) << c.what;
        // Only the 200-character case is checked byte by byte; its text begins right after the 89
        // bytes of header and default fields.
        if (c.allTypes == -1 && c.text.size() == 200) {
            EXPECT_EQ(frame[89], 'x');
            EXPECT_EQ(frame[289], 0) << "the terminating zero is sent";
        }
    }
}

TEST(EthernetFrame, UserValuesAndVaxReals)
{
    CEthernetModule m(nullptr);
    m.m_bUserValues = 1;
    m.m_bVaxFloat = 1;
    // A slot is wider than its field: the byte field keeps only the low 8 bits (0xA2) and the word
    // field the low 16 (0x2345, stored as 45 23).
    m.SetSlot(0, 0x1A2); // byte field: the low byte
    m.SetSlot(11, 0x12345); // word field: the low 16 bits
    m.SetRealValue(22, 1.0f);
    m.SetRealValue(23, 0.0f);
    m.BuildTelegram();
    const std::vector<uint8_t> f = m.GetFrame();
    ASSERT_EQ(f.size(), 128u);
    // Counter 1 after one build. Field 0 sits at 16, field 11 at 27, and the first two reals from
    // 49, where the second, 0.0, is all zeros.
    EXPECT_EQ(f[14], 1);
    EXPECT_EQ(f[16], 0xA2);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 27, f.begin() + 29), Bytes({0x45, 0x23}));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 49, f.begin() + 57), Bytes({0x80, 0x40, 0, 0, 0, 0, 0, 0}));

    // Generated: field 0 carries the telegram id, as a real when it is one.
    CEthernetModule g(nullptr);
    g.m_nTelegramId = 7;
    g.m_aFieldTypes[0] = 2;
    // With field 0 typed 2, the id 7 is written as a real. Since g leaves m_bVaxFloat unset, the
    // bytes are the little-endian IEEE form of 7.0.
    g.BuildTelegram();
    const std::vector<uint8_t> h = g.GetFrame();
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 16, h.begin() + 20), Bytes({0x00, 0x00, 0xE0, 0x40}));
    EXPECT_EQ(g.GetRealValue(0), 7.0f);
}

TEST(EthernetFrame, RecordPartHoldsTypesAndAdapter)
{
    CGComModule a(nullptr);
    a.m_aFieldTypes[5] = 3;
    a.m_strAdapterDescription = "wbv0 (02:00:00:00:00:01)";
    a.m_strAdapterDevice = "\\Device\\NPF_{0E3A}"; // a Windows name is kept verbatim
    a.m_nNetworkId = 1;
    a.m_nMasterNodeId = 2;
    a.m_nLoggerNodeId = 3;
    a.m_strTechnostring = "not stored";
    wb::Archive out;
    // The record part starts with the 32 field types as 4-byte little-endian values: 128 bytes,
    // field 5 at 20, and field 11, a word by default, at 44. Then come the description and the
    // device, each behind a one-byte length, and finally the three ids as one byte each. The text
    // is not in it.
    a.SerializeData(out, 2);
    const std::vector<uint8_t>& b = out.Buffer();
    ASSERT_EQ(b.size(), 128 + 1 + a.m_strAdapterDescription.size() + 1 + a.m_strAdapterDevice.size() + 3);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 24), Bytes({3, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.begin() + 48), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(b[128], a.m_strAdapterDescription.size());
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 3, b.end()), Bytes({1, 2, 3}));

    CGComModule c(nullptr);
    wb::Archive in(b.data(), b.size());
    // Reading back with the same version must use up exactly what was written. The name is rebuilt
    // from the three ids, and the text keeps its default because it was never stored.
    c.SerializeData(in, 2);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(c.m_aFieldTypes[5], 3u);
    EXPECT_EQ(c.m_strAdapterDevice, a.m_strAdapterDevice);
    EXPECT_EQ(c.GetName(), "ABB master 1.2.3");
    EXPECT_EQ(c.m_strTechnostring, "Techno 0001");
}

TEST(EthernetModule, Identity)
{
    CEthernetModule m(nullptr);
    m.SetTelegramId(1234);
    EXPECT_EQ(m.GetName(), "RawEther module 1234");
    EXPECT_EQ(m.GetType(), 9);
    EXPECT_EQ(m.GetViewKind(), 7);
    EXPECT_EQ(m.m_strHost, "010101010101");
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    CGComModule g(nullptr);
    EXPECT_EQ(g.GetName(), "ABB master 11.11.12");
    EXPECT_EQ(g.GetType(), 18);
    EXPECT_EQ(g.GetViewKind(), 13);
    EXPECT_EQ(g.GetTelegramLength(), 128);
    EXPECT_EQ(g.m_strHost, "00002300C01");
}

// ---- on the wire ------------------------------------------------------------

class RawEtherWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where no private network can be set up, the wire tests are skipped with the reason
        // rather than failed.
        if (!net.Ok())
            GTEST_SKIP() << net.Why();
        // Fixed addresses on both ends of the pair make the source address in each frame known in
        // advance.
        ASSERT_TRUE(net.AddVethPair("wbv0", kMac0Text, "wbv1", kMac1Text));
    }
    wbtest::PrivateNetwork net;
};

TEST_F(RawEtherWire, FirstAndSecondFrameByteForByte)
{
    // The capture starts on the receiving end before Start, so the first frames cannot be missed.
    wbtest::FrameCapture capture("wbv1");
    ASSERT_TRUE(capture.Ok());
    CEthernetModule m(nullptr);
    m.m_strAdapterDevice = "wbv0";
    m.m_nPeriod = 20;
    m.Start();
    ASSERT_EQ(m.GetError(), "");
    EXPECT_EQ(m.GetState(), kStateSendingData);
    EXPECT_EQ(m.m_bConnected, 1u);

    const std::vector<uint8_t> destination = Bytes({1, 1, 1, 1, 1, 1});
    // The frames with counters 2 and 3 are the first two a run sends. They are compared whole with
    // the expected layout, using the default destination 01:01:01:01:01:01.
    auto frames = capture.ByNumber(RawEtherCounter, {2, 3});
    EXPECT_EQ(frames[2], DefaultFrame(destination, kMac0, 2));
    EXPECT_EQ(frames[3], DefaultFrame(destination, kMac0, 3));

    m.Stop();
    EXPECT_EQ(m.GetState(), kStateConnected);
    EXPECT_EQ(m.m_bRunning, 0);
    EXPECT_TRUE(m.IsAdapterOpen()) << "the adapter stays open after Stop";
    // The frame built for the next send carries the first counter not sent;
    // frames sent before Stop returned may still be on their way.
    const std::vector<uint8_t> unsent = m.GetFrame();
    ASSERT_EQ(unsent.size(), 128u);
    const int firstUnsent = RawEtherCounter(unsent);
    EXPECT_TRUE(capture
                    .Next([&](const std::vector<uint8_t>& f) { return RawEtherCounter(f) >= firstUnsent; },
                          100ms)
                    .empty())
        << "something was sent after Stop";

    // A new start sends to a new address, from counter 2 again. The first
    // run's frame 2 has been taken, so a frame 2 now is the new run's.
    m.m_strHost = "0a0b0c0d0e0f";
    // 300 does not fit the byte field, so only 300 & 0xFF = 44 is sent.
    m.m_nTelegramId = 300; // the byte field carries its low byte
    m.Start();
    const std::vector<uint8_t> f = capture.ByNumber(RawEtherCounter, {2})[2];
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 6), Bytes({0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}));
    EXPECT_EQ(f[14], 2);
    EXPECT_EQ(f[16], 300 & 0xFF);
}

TEST_F(RawEtherWire, ACycleOfZeroSendsOneFrameAtStartAndNoneAfter)
{
    wbtest::FrameCapture capture("wbv1");
    ASSERT_TRUE(capture.Ok());
    CEthernetModule m(nullptr);
    m.m_strAdapterDevice = "wbv0";
    m.m_nPeriod = 0;
    m.Start();
    ASSERT_EQ(m.GetError(), "");
    // With period 0, only the frame sent by Start goes out; the 200 ms wait for a second one must
    // come back empty.
    EXPECT_EQ(capture.Next(IsRawEtherFrame).size(), 128u);
    EXPECT_TRUE(capture.Next(IsRawEtherFrame, 200ms).empty()) << "a second frame went out";
    EXPECT_EQ(m.m_bRunning, 1);
}

TEST_F(RawEtherWire, BadAddressShowsMessageAndHoldsNothing)
{
    NotifierScope notifier;
    CEthernetModule m(nullptr);
    m.m_strAdapterDevice = "wbv0";
    m.m_strHost = "0a0b0c";
    // The descriptor count is taken before Start, so a socket left open by the failed start would
    // show.
    const int fds = wbtest::OpenFdCount();
    m.Start();
    // The exact text is compared, spelling included, as the module shows it.
    EXPECT_EQ(notifier.fake.shown, std::vector<std::string>{"Incorrect Ethernet adress"});
    EXPECT_EQ(wbtest::OpenFdCount(), fds);
    EXPECT_FALSE(m.IsAdapterOpen());
    EXPECT_EQ(m.m_bRunning, 0);
    EXPECT_EQ(m.GetState(), kStateDisconnected);

    // Starting twice holds one adapter, not two.
    m.m_strHost = "010101010101";
    // A second Start on a running module must not open a second adapter, and a Start after Stop
    // reuses the adapter that Stop left open. Either way the count stays one above the starting
    // value.
    m.Start();
    m.Start();
    EXPECT_EQ(wbtest::OpenFdCount(), fds + 1);
    m.Stop();
    m.Start();
    EXPECT_EQ(wbtest::OpenFdCount(), fds + 1);
}

TEST_F(RawEtherWire, OpenAndSendErrorsKeepTheirTexts)
{
    struct OpenCase {
        const char* device;
        const char* error;
    };
    // A link without Ethernet framing is refused.
    const bool haveTun = net.Run("ip tuntap add mode tun name wbt0");
    const OpenCase opens[] = {
        {haveTun ? "wbt0" : "wbnone", haveTun ? "Open : Invalid argument" : "Open : No such device"},
        {"wbnone", "Open : No such device"},
        {"", "Open : No such device"},
        {"\\Device\\NPF_{4D36E972-E325-11CE-BFC1-08002BE10318}", "Open : No such device"},
    };
    for (const OpenCase& c : opens) {
        CEthernetModule m(nullptr);
        m.m_strAdapterDevice = c.device;
        m.Start();
        EXPECT_EQ(m.GetError(), c.error) << c.device;
        EXPECT_EQ(m.GetState(), kStateDisconnected);
        EXPECT_EQ(m.m_bConnected, 0u);
        EXPECT_EQ(m.m_bRunning, 0);
    }

    CEthernetModule m(nullptr);
    m.m_strAdapterDevice = "wbv0";
    m.m_nPeriod = 5;
    // A minimum above the cap gives 1500-byte frames, and the MTU changes below are measured
    // against that size.
    m.m_nMinFrameLength = 5000; // 1500-byte frames
    m.Start();
    ASSERT_EQ(m.GetError(), "");

    // Lowering the MTU below the frame size makes every send fail with EMSGSIZE, shown after "Send
    // : ". Restoring the MTU and taking the link down then gives ENETDOWN.
    ASSERT_TRUE(net.Run("ip link set wbv0 mtu 1000"));
    EXPECT_TRUE(wbtest::WaitFor([&] { return m.GetError() == "Send : Message too long"; })) << m.GetError();

    ASSERT_TRUE(net.Run("ip link set wbv0 mtu 1500"));
    ASSERT_TRUE(net.Run("ip link set wbv0 down"));
    EXPECT_TRUE(wbtest::WaitFor([&] { return m.GetError() == "Send : Network is down"; })) << m.GetError();
    EXPECT_EQ(m.m_bRunning, 1) << "a send failure leaves the module running";
    EXPECT_EQ(m.GetState(), kStateSendingData);
}

TEST_F(RawEtherWire, StartStopDestroyLoopLeavesNoDescriptor)
{
    const int fds = wbtest::OpenFdCount();
    for (int i = 0; i < 40; ++i) {
        auto m = std::make_unique<CEthernetModule>(nullptr);
        m->m_strAdapterDevice = "wbv0";
        m->m_nPeriod = 1;
        m->Start();
        // Waits until a few frames past the first have been built, by a number that varies with i,
        // so destruction lands at different points of the cycle. The wait may time out without
        // failing the test.
        wbtest::WaitFor([&] { return m->GetFrame().size() == 128 && m->GetFrame()[14] > 2 + (i % 3); }, 200ms);
        if (i % 2)
            m->Stop();
        m->Start();
        // Destroying the module right after Start, sometimes after a Stop as well, exercises
        // teardown of a running module; the descriptor count must end where it began.
        m.reset(); // destroyed while its timer runs
    }
    EXPECT_EQ(wbtest::OpenFdCount(), fds);
}
