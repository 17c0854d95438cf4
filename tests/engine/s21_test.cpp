#include "engine/S21.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "S21Telegrams.h"
#include "SendingModuleHelpers.h"
#include "ShutdownFirst.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using wbtest::Hex;
using wbtest::Join;
using wbtest::NextTelegram;
using wbtest::SameBytes;
using wbtest::Sent;
using wbtest::StartOffline;
using wbtest::StartAgainst;
using wbtest::Telegram;
using wbtest::WaitFor;

namespace {
// A link whose clock is set by the test.
class ClockedLinkBase : public CS21MasterModule {
public:
    ClockedLinkBase() : CS21MasterModule(nullptr) {}
    bool clockWorks = true;

protected:
    bool CurrentUtc(std::tm& out) override
    {
        if (!clockWorks)
            return false;
        out = {};
        out.tm_year = 2024 - 1900;
        out.tm_mon = 2;
        out.tm_mday = 5;
        out.tm_hour = 14;
        out.tm_min = 7;
        out.tm_sec = 9;
        return true;
    }
};
using ClockedLink = wbtest::ShutdownFirst<ClockedLinkBase>;
} // namespace

TEST(S21, WatchdogTelegrams)
{
    ClockedLink m;
    StartOffline(m);
    EXPECT_TRUE(SameBytes(Sent(m), Hex("12 00 01 00 01 00 00 04 00 64 00 E8 07 03 05 0E 07 09")));
    NextTelegram(m);
    EXPECT_TRUE(SameBytes(Sent(m), Hex("12 00 02 00 01 00 00 04 00 64 00 E8 07 03 05 0E 07 09")));
    m.clockWorks = false;
    NextTelegram(m);
    EXPECT_TRUE(SameBytes(Sent(m), Hex("12 00 03 00 01 00 00 04 00 64 00 FF FF FF FF FF FF FF")));
    EXPECT_EQ(m.m_nMessSent, 3u);
    const S21_OvrixWatchdog sent = m.GetTelegram();
    EXPECT_EQ(std::memcmp(&m.m_abWatchdog, &sent, 18), 0);
    m.Stop();
    // A start begins the sequence again; the counts go on.
    m.clockWorks = true;
    m.Start();
    EXPECT_EQ(Sent(m)[2], 1);
    EXPECT_EQ(m.m_nMessSent, 4u);
    m.Stop();
}

TEST(S21, ConstructionNumberCaptionAndFileShare)
{
    CS21MasterModule m(nullptr);
    EXPECT_EQ(m.m_nPort, 6000u);
    EXPECT_EQ(m.m_nDataPort, 6001u);
    EXPECT_EQ(m.m_nPeriod, 2000u);
    m.SetLinkNumber(3);
    m.SetTelegramId(3);
    EXPECT_EQ(m.GetTelegramId(), 3);
    EXPECT_EQ(m.m_nPort, 6030u);
    EXPECT_EQ(m.m_nDataPort, 6031u);
    EXPECT_EQ(m.GetName(), "S21 Link 3");
    EXPECT_EQ(m.GetType(), 12);
    EXPECT_EQ(m.GetViewKind(), 8);
    EXPECT_EQ(m.GetTelegramLength(), 18);
    EXPECT_TRUE(SameBytes(std::vector<uint8_t>(m.m_abDataAck, m.m_abDataAck + 140), Hex("8C 00 00 00 02 00 (00)*134")));
    wb::Archive out;
    m.SerializeData(out, 2);
    EXPECT_EQ(out.Buffer(), Hex("8F 17 00 00"));
    CS21MasterModule b(nullptr);
    wb::Archive in(out.Buffer().data(), out.Buffer().size());
    b.SerializeData(in, 2);
    EXPECT_EQ(b.m_nDataPort, 6031u);
}

namespace {
struct S21Link : ::testing::Test {
    wbtest::LoopbackListener peer;
    ClockedLink m;

    void SetUp() override { ASSERT_TRUE(StartAgainst(m, peer, 20)); }
    void TearDown() override { m.Shutdown(); }

    void ResetCounts(uint16_t expected)
    {
        m.m_nSeqErrors = 0;
        m.m_nMessReceived = 0;
        m.m_wSeqCounterRecv = expected;
    }
    bool Received(uint32_t n, std::chrono::milliseconds within = 2s)
    {
        return WaitFor([&] { return m.m_nMessReceived >= n; }, within) && m.m_nMessReceived == n;
    }
    // Long enough for a header whose claim reaches past the bytes behind it
    // to be given up after the longest hold.
    static constexpr std::chrono::milliseconds kPastTheLongestHold{kS21LongestHoldMs + 2000};
};
} // namespace

TEST_F(S21Link, WatchdogsGoOutOnTheCycle)
{
    auto w = peer.Read(3 * 18);
    ASSERT_EQ(w.size(), 3u * 18);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(wb::GetU16LE(&w[18 * k]), 18);
        EXPECT_EQ(wb::GetU16LE(&w[18 * k + 2]), k + 1);
        EXPECT_EQ(wb::GetU16LE(&w[18 * k + 4]), 1);
    }
}

TEST_F(S21Link, SequenceNumbersAreChecked)
{
    struct Case {
        const char* name;
        uint16_t expectedBefore;
        std::vector<uint16_t> seqs;
        uint32_t errors;
        uint16_t expectedAfter;
    };
    const Case cases[] = {
        {"in order", 0, {1, 2, 3}, 0, 3},
        {"a gap is one error and resynchronises", 0, {1, 2, 5, 6}, 1, 6},
        {"after 30000 comes 2", 29999, {30000, 2}, 0, 2},
        {"after 30000 a 1 is an error", 29999, {30000, 1}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link sends its watchdog; then the mutex is held as a view holds
        // it, so no watchdog sent meanwhile can overwrite the state that the
        // telegrams must leave.
        ASSERT_TRUE(WaitFor([&] { return m.GetState() == "Sending data"; }));
        wb::ScopedLock hold(m.m_mutex);
        ResetCounts(c.expectedBefore);
        // All in one write: the link must still see each telegram.
        std::vector<uint8_t> stream;
        for (uint16_t s : c.seqs) {
            auto t = Telegram(14, s, 1);
            stream.insert(stream.end(), t.begin(), t.end());
        }
        ASSERT_TRUE(peer.Write(stream.data(), stream.size()));
        ASSERT_TRUE(Received(uint32_t(c.seqs.size())));
        EXPECT_EQ(m.m_nSeqErrors, c.errors);
        EXPECT_EQ(m.m_wSeqCounterRecv, c.expectedAfter);
        EXPECT_EQ(m.GetState(), "Receiving data");
    }
}

TEST_F(S21Link, TelegramsSplitAndJoinedAcrossReadsAreCutByLength)
{
    ResetCounts(0);
    m.m_nPeriod = 5000; // pieces arrive well within one cycle, however busy the machine
    const auto status = Telegram(14, 1, 1, 0x11);
    const auto config = Telegram(334, 2, 2, 0x22);
    const auto other = Telegram(20, 3, 3, 0x33);
    const auto stream = Join({status, config, other});
    // Pieces cut inside a length field, inside a body, and across telegrams.
    const size_t cuts[] = {0, 1, 5, 14 + 100, 14 + 334 + 1, stream.size()};
    for (size_t k = 0; k + 1 < std::size(cuts); ++k) {
        ASSERT_TRUE(peer.Write(stream.data() + cuts[k], cuts[k + 1] - cuts[k]));
        wbtest::Pump(5ms);
    }
    ASSERT_TRUE(Received(1 + 2 + 1)) << "a configuration telegram counts twice";
    EXPECT_EQ(m.m_nSeqErrors, 0u);
    EXPECT_EQ(std::vector<uint8_t>(m.m_abStatus, m.m_abStatus + 14), status);
    EXPECT_EQ(std::vector<uint8_t>(m.m_abConfig, m.m_abConfig + 334), config);

    // A short status telegram leaves nothing of the earlier one behind.
    const auto shortStatus = Telegram(8, 4, 1, 0x44);
    ASSERT_TRUE(peer.Write(shortStatus.data(), shortStatus.size()));
    ASSERT_TRUE(Received(5));
    EXPECT_TRUE(SameBytes(std::vector<uint8_t>(m.m_abStatus, m.m_abStatus + 14), Hex("08 00 04 00 01 00 44 44 (00)*6")));
}

TEST_F(S21Link, ImpossibleLengthDropsTheBufferAndTheLinkGoesOn)
{
    ResetCounts(0);
    const uint8_t bad[] = {0x04, 0x00, 0x01, 0x00}; // claims 4 bytes: shorter than any header
    ASSERT_TRUE(peer.Write(bad, sizeof bad));
    ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
    EXPECT_EQ(m.m_nMessReceived, 0u) << "nothing parsed from it";
    const auto huge = Telegram(14, 1, 1);
    auto hugeClaim = huge;
    wb::PutU16LE(&hugeClaim[0], 60000);
    m.SetError("");
    ASSERT_TRUE(peer.Write(hugeClaim.data(), hugeClaim.size()));
    ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
    EXPECT_EQ(m.m_nMessReceived, 0u);

    // The next telegram is taken again, and watchdogs keep going out.
    const auto good = Telegram(14, 1, 1, 0x55);
    ASSERT_TRUE(peer.Write(good.data(), good.size()));
    ASSERT_TRUE(Received(1));
    EXPECT_EQ(m.m_abStatus[6], 0x55);
    EXPECT_EQ(m.m_bConnected, 1u);
    peer.Read(1 << 16, 30ms);
    EXPECT_EQ(peer.Read(18).size(), 18u);
}

TEST_F(S21Link, AWrongHeaderCostsNoTelegramBehindIt)
{
    // Valid watchdog responses with sequence numbers first..first+n-1.
    const auto valid = [](uint16_t first, int n) {
        std::vector<uint8_t> out;
        for (int k = 0; k < n; ++k) {
            const auto t = Telegram(14, uint16_t(first + k), 1, uint8_t(0x40 + k));
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> writes; // each its own write
        uint32_t received;
        std::vector<uint8_t> status; // the last status record taken
        // The error text: what was skipped last, with its count. None given:
        // some error, its count depending on how TCP joins the writes.
        std::optional<std::string> error;
    };
    const auto last = [](uint16_t seq, int k) { return Telegram(14, seq, 1, uint8_t(0x40 + k)); };
    const auto skipped = [](int n) { return std::to_string(n) + " received bytes began no valid telegram and were skipped"; };
    const Case cases[] = {
        // Its tail "77 01 00 0E 00 01" reads as a header of 375 bytes, which
        // gives way to telegrams 1, 2, 3 following one another.
        {"a status header claiming 1000 bytes, then twenty telegrams",
         {Join({Hex("E8 03 77 77 01 00"), valid(1, 20)})}, 20, last(20, 19), skipped(6)},
        {"a configuration header claiming more than a configuration, then telegrams",
         {Join({Telegram(400, 0x7777, 2), valid(1, 3)})}, 3, last(3, 2), skipped(400)},
        // Its claim reaches past what has come: it waits for its bytes, and
        // is given up (the telegrams behind it then taken) after the hold.
        {"a plausible length of another kind that never completes, then twenty telegrams",
         {Join({Hex("E8 03 FF FF 07 07"), valid(1, 20)})}, 20, last(20, 19),
         "Incomplete telegram dropped after 300 ms (286 of 1000 bytes)"},
        {"garbage, then telegrams", {Join({Hex("(A5)*37"), valid(1, 5)})}, 5, last(5, 4), skipped(37)},
        {"garbage and telegrams split and joined across writes",
         {Hex("A5 A5 0E"), Join({Hex("00 01 00 01 00 A5 A5"), Hex("(A5)*6"), valid(2, 2)}), Hex("E8 03 FF FF 07 07"),
          valid(4, 2)},
         5, last(5, 1), std::nullopt},
        {"only valid telegrams", {valid(1, 4)}, 4, last(4, 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.SetError("");
        m.m_nPeriod = 300; // the cycle that a partial telegram gets to become whole
        for (const auto& w : c.writes) {
            ASSERT_TRUE(peer.Write(w.data(), w.size()));
            wbtest::Pump(5ms);
        }
        EXPECT_TRUE(Received(c.received)) << m.m_nMessReceived;
        EXPECT_EQ(m.m_nSeqErrors, 0u);
        EXPECT_EQ(std::vector<uint8_t>(m.m_abStatus, m.m_abStatus + 14), c.status);
        if (c.error) {
            EXPECT_EQ(m.GetError(), *c.error);
        } else {
            EXPECT_NE(m.GetError(), "");
        }
        // Nothing is left waiting: the next telegram is taken at once.
        ResetCounts(c.received);
        const auto next = Telegram(14, uint16_t(c.received + 1), 1, 0x99);
        ASSERT_TRUE(peer.Write(next.data(), next.size()));
        EXPECT_TRUE(Received(1));
        EXPECT_EQ(m.m_nSeqErrors, 0u);
    }
}

namespace {
// Valid telegrams with sequence numbers 1..n, watchdog responses and
// configuration telegrams by turns, each with its own fill; `counts` gets
// what they add to the received count.
std::vector<uint8_t> MixedTelegrams(int n, uint32_t& counts)
{
    std::vector<uint8_t> out;
    counts = 0;
    for (int k = 0; k < n; ++k) {
        const bool config = k % 2 == 1;
        const auto t = Telegram(config ? 334 : 14, uint16_t(k + 1), config ? 2 : 1, uint8_t(0x40 + k));
        out.insert(out.end(), t.begin(), t.end());
        counts += config ? 2 : 1;
    }
    return out;
}
} // namespace

TEST_F(S21Link, ABadHeaderGivesWayToTheValidTelegramsBehindIt)
{
    // A header of another message claiming the longest telegram, where none
    // begins: the telegrams behind it must all be counted, whatever the
    // cycle, and none of them may be taken as part of it. (Its claim ends
    // inside a telegram; pieces ending exactly there would bear it out.)
    const auto bad = Hex("D0 07 00 00 03 00");
    struct Case {
        const char* name;
        uint32_t cycle;
        int telegrams;
        size_t piece; // the stream is written in pieces of this size
    };
    const Case cases[] = {
        {"default cycle, in one write", 2000, 79, 0},
        {"default cycle, in pieces a byte short of one read", 2000, 79, 1999},
        {"default cycle, in small pieces", 2000, 20, 99},
        {"a cycle of 2^31 ms", 0x80000000u, 79, 0},
        {"a cycle stored as -1", 0xFFFFFFFFu, 79, 1999},
        // Its claim reaches past the bytes behind it: they are counted once
        // it has been given up, after the longest hold.
        {"a cycle stored as -1, fewer bytes behind it than it claims", 0xFFFFFFFFu, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.m_nPeriod = c.cycle;
        uint32_t counts = 0;
        auto stream = Join({bad, MixedTelegrams(c.telegrams, counts)});
        const size_t piece = c.piece ? c.piece : stream.size();
        for (size_t at = 0; at < stream.size(); at += piece) {
            ASSERT_TRUE(peer.Write(stream.data() + at, std::min(piece, stream.size() - at)));
            wbtest::Pump(2ms);
        }
        EXPECT_TRUE(Received(counts, kPastTheLongestHold)) << m.m_nMessReceived << " of " << counts;
        EXPECT_EQ(m.m_nSeqErrors, 0u);
        // The last of each kind is stored.
        const int lastStatus = (c.telegrams - 1) / 2 * 2, lastConfig = (c.telegrams - 2) / 2 * 2 + 1;
        EXPECT_EQ(m.m_abStatus[6], 0x40 + lastStatus);
        EXPECT_EQ(m.m_abConfig[6], 0x40 + lastConfig);
        EXPECT_EQ(m.m_wSeqCounterRecv, c.telegrams);
    }
}

namespace {
// The eight bytes behind a watchdog response's header, as the response with
// sequence number `seq` carries them.
using StatusBytes = std::vector<uint8_t> (*)(uint16_t seq);

// Watchdog responses first..last, each its header and then status(seq).
std::vector<uint8_t> Responses(uint16_t first, uint16_t last, StatusBytes status)
{
    std::vector<uint8_t> out;
    for (uint16_t s = first; s <= last; ++s) {
        const auto t = Join({Hex("0E 00"), {uint8_t(s), uint8_t(s >> 8)}, Hex("01 00"), status(s)});
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// A status as the acquisition system reports it: measurement flag, year,
// month, day, hour, minute, second. The bytes a header claiming 100 bytes
// ends on (the 11th of a response 94 bytes behind the header) are day and
// hour, then minute and second, then the next response's length (14).
std::vector<uint8_t> StoppedAt14h(uint16_t) { return Hex("00 E8 07 03 05 0E 07 09"); }
std::vector<uint8_t> RunningAt03h(uint16_t) { return Hex("FF E8 07 03 05 03 07 09"); }
std::vector<uint8_t> RunningAtMidnight(uint16_t) { return Hex("FF E8 07 03 14 00 07 09"); }
std::vector<uint8_t> RunningAt00h29(uint16_t) { return Hex("FF E8 07 03 12 00 1D 00"); }
std::vector<uint8_t> ClockUnavailable(uint16_t) { return Hex("00 FF FF FF FF FF FF FF"); }
std::vector<uint8_t> Zeros(uint16_t) { return Hex("(00)*8"); }
std::vector<uint8_t> SequenceByte(uint16_t seq) { return std::vector<uint8_t>(8, uint8_t(seq)); }
} // namespace

TEST_F(S21Link, AWrongLengthInAnInSequenceHeaderCostsOnlyItsOwnBytes)
{
    // Responses 1..20, a bare header that continues the sequence (21) but
    // claims more than follows it, then responses 22..60, all in one write.
    // Whatever the responses carry, the header must give way to 22, 23, 24,
    // which continue the sequence and follow one another, and cost only its
    // own six bytes. A claim reaching past the last byte waits for its bytes
    // first, and is given up after the hold.
    struct Case {
        const char* name;
        StatusBytes status;
        uint16_t claim; // the header's length field
        const char* error = "6 received bytes began no valid telegram and were skipped";
    };
    const Case cases[] = {
        {"one byte repeated", SequenceByte, 100},
        {"zeros", Zeros, 100},
        {"clock unavailable (all ones)", ClockUnavailable, 100},
        {"stopped, 14:07:09 (the claimed end reads as 3589 bytes)", StoppedAt14h, 100},
        {"running, 03:07:09 (the claimed end reads as a header of 773 bytes)", RunningAt03h, 100},
        {"running, 00:07:09 on the 20th (the claimed end reads as a whole header of 20 bytes)", RunningAtMidnight, 100},
        // The claimed end reads as a header of 18 bytes with sequence number
        // 29, and 18 bytes on begins response 30: it is confirmed by the
        // header behind it, but does not continue the sequence.
        {"running, 00:29:00 on the 18th (the claimed end is confirmed by the header behind it)", RunningAt00h29, 100},
        {"running, 03:07:09, the claim ending past the last byte", RunningAt03h, 2000,
         "Incomplete telegram dropped after 2000 ms (552 of 2000 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.m_nPeriod = 5000; // the longest hold, 2 s, gives up what waits
        m.SetError("");
        const auto stream = Join({Responses(1, 20, c.status), Hex("00 00 15 00 07 00"), Responses(22, 60, c.status)});
        std::vector<uint8_t> written = stream;
        wb::PutU16LE(&written[20 * 14], c.claim);
        ASSERT_TRUE(peer.Write(written.data(), written.size()));
        EXPECT_TRUE(Received(59, kPastTheLongestHold)) << m.m_nMessReceived;
        // The header was no telegram, so 22 follows 20: one gap, one error.
        EXPECT_EQ(m.m_nSeqErrors, 1u);
        EXPECT_EQ(m.m_wSeqCounterRecv, 60);
        EXPECT_EQ(std::vector<uint8_t>(m.m_abStatus, m.m_abStatus + 14), Responses(60, 60, c.status));
        EXPECT_EQ(m.GetError(), c.error);
        EXPECT_EQ(m.HeldBytes(), 0u);
    }
}

TEST_F(S21Link, AHeaderAimedAtALaterHeaderSwallowsNothing)
{
    // Behind responses 1..20, a header claiming exactly the two responses
    // behind it, so that its claimed end is a real header with another
    // sequence number than the one it calls for. The two responses continue
    // the sequence and confirm each other: they are taken, and the header is
    // reported as six skipped bytes (where nothing follows them, once the
    // hold has passed).
    const auto inSequence = Hex("22 00 15 00 07 00"); // 6 + 2 * 14 bytes, sequence number 21
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        std::vector<uint8_t> behind; // after the header
        uint32_t received;
        uint32_t errors;
        uint16_t lastSeq;
    };
    const Case cases[] = {
        {"in sequence, its end response 24, confirmed by 25", inSequence, Responses(22, 60, RunningAt03h), 59, 1, 60},
        {"in sequence, its end response 24, the last", inSequence, Responses(22, 24, RunningAt03h), 23, 1, 24},
        {"out of sequence (999), its end response 23, confirmed by 24", Hex("22 00 E7 03 07 00"),
         Responses(21, 60, RunningAt03h), 60, 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.m_nPeriod = 5000;
        m.SetError("");
        const auto stream = Join({Responses(1, 20, RunningAt03h), c.header, c.behind});
        ASSERT_TRUE(peer.Write(stream.data(), stream.size()));
        EXPECT_TRUE(Received(c.received, kPastTheLongestHold)) << m.m_nMessReceived;
        EXPECT_EQ(m.m_nSeqErrors, c.errors);
        EXPECT_EQ(m.m_wSeqCounterRecv, c.lastSeq);
        EXPECT_EQ(m.GetError(), "6 received bytes began no valid telegram and were skipped");
        EXPECT_EQ(m.HeldBytes(), 0u);
    }
}

TEST_F(S21Link, ATelegramOfTheRightLengthIsNeverCutWhenTheSequenceJumps)
{
    // A configuration telegram whose contents read as two responses that
    // confirm each other (sequence numbers 500 and 501), followed by
    // responses of another sequence: its length is right, so it is taken
    // whole, and so is everything behind it (a lone telegram of the new
    // sequence once the hold has passed: one telegram does not yet outweigh
    // a peer going back to the old sequence).
    auto config = Telegram(334, 21, 2, 0x00);
    const auto inside = Join({Telegram(14, 500, 1, 0x01), Telegram(14, 501, 1, 0x01)});
    std::copy(inside.begin(), inside.end(), config.begin() + 40);
    const auto withSeq = [&](uint16_t seq) {
        auto t = config;
        wb::PutU16LE(&t[2], seq);
        return t;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        uint16_t configSeq;
        uint32_t received;
        uint32_t errors;
        uint16_t lastSeq;
    };
    const Case cases[] = {
        {"in sequence, then responses 40..45",
         Join({Responses(1, 20, RunningAt03h), withSeq(21), Responses(40, 45, RunningAt03h)}), 21, 20 + 2 + 6, 1, 45},
        {"in sequence, then one response of another sequence",
         Join({Responses(1, 20, RunningAt03h), withSeq(21), Responses(40, 40, RunningAt03h)}), 21, 20 + 2 + 1, 1, 40},
        {"after a jump, then responses of another sequence",
         Join({Responses(1, 20, RunningAt03h), withSeq(30), Responses(40, 45, RunningAt03h)}), 30, 20 + 2 + 6, 2, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.m_nPeriod = 5000;
        m.SetError("");
        ASSERT_TRUE(peer.Write(c.stream.data(), c.stream.size()));
        EXPECT_TRUE(Received(c.received, kPastTheLongestHold)) << m.m_nMessReceived;
        EXPECT_EQ(m.m_nSeqErrors, c.errors);
        EXPECT_EQ(m.m_wSeqCounterRecv, c.lastSeq);
        EXPECT_EQ(std::vector<uint8_t>(m.m_abConfig, m.m_abConfig + 334), withSeq(c.configSeq));
        EXPECT_EQ(m.GetError(), "");
        EXPECT_EQ(m.HeldBytes(), 0u);
    }
}

TEST_F(S21Link, AHeaderWhoseClaimEndsOnAJumpOfTheSequenceIsTakenWhole)
{
    // Behind responses 1..20, a header (21) claiming exactly the two
    // responses behind it (22, 23), its claimed end response 40. Read as a
    // telegram it ends on a header, where the sequence jumps; read as a
    // wrong length, the two responses inside it end there, where the
    // sequence jumps all the same. Nothing in the bytes shows the header
    // wrong, so it is taken whole, like a telegram whose contents read as
    // telegrams: one telegram counted where two may have been.
    const auto stream = Join({Responses(1, 20, RunningAt03h), Hex("22 00 15 00 07 00"),
                              Responses(22, 23, RunningAt03h), Responses(40, 60, RunningAt03h)});
    ResetCounts(0);
    m.m_nPeriod = 5000;
    m.SetError("");
    ASSERT_TRUE(peer.Write(stream.data(), stream.size()));
    EXPECT_TRUE(Received(20 + 1 + 21)) << m.m_nMessReceived;
    EXPECT_EQ(m.m_nSeqErrors, 1u);
    EXPECT_EQ(m.m_wSeqCounterRecv, 60);
    EXPECT_EQ(m.GetError(), "");
    EXPECT_EQ(m.HeldBytes(), 0u);
}

TEST_F(S21Link, ADroppedTelegramIsNamedByItsOwnHeader)
{
    // A header claiming 1000 bytes and three of its payload bytes, which
    // read as the length 0xEA00: once both are given up, the error names
    // the header's claim and what of it had come, not the payload.
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> writes; // each its own write, paced
    };
    const Case cases[] = {
        {"in one write", {Hex("E8 03 77 77 07 00 00 EA 00")}},
        {"the payload bytes later, given up after the header", {Hex("E8 03 77 77 07 00"), Hex("00 EA 00")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.SetError("");
        m.m_nPeriod = 300;
        for (const auto& w : c.writes) {
            ASSERT_TRUE(peer.Write(w.data(), w.size()));
            wbtest::Pump(100ms);
        }
        EXPECT_TRUE(WaitFor([&] { return m.HeldBytes() == 0 && !m.GetError().empty(); }));
        EXPECT_EQ(m.GetError(), "Incomplete telegram dropped after 300 ms (9 of 1000 bytes)");
        EXPECT_EQ(m.m_nMessReceived, 0u);
    }
}

TEST_F(S21Link, BytesTooFewForAHeaderAreReportedAsSuch)
{
    // The last bytes of a stream, fewer than a header, given up: the error
    // says how many came and that they made no whole header (there is no
    // claim to name).
    struct Case {
        const char* name;
        std::vector<uint8_t> written;
        uint32_t received;
        const char* error;
    };
    const Case cases[] = {
        {"one byte", Hex("0E"), 0, "Incomplete telegram dropped after 300 ms (1 byte, no whole header)"},
        {"five bytes", Hex("0E 00 05 00 01"), 0, "Incomplete telegram dropped after 300 ms (5 bytes, no whole header)"},
        {"a response, then two bytes", Join({Telegram(14, 1, 1), Hex("0E 00")}), 1,
         "Incomplete telegram dropped after 300 ms (2 bytes, no whole header)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCounts(0);
        m.SetError("");
        m.m_nPeriod = 300;
        ASSERT_TRUE(peer.Write(c.written.data(), c.written.size()));
        EXPECT_TRUE(WaitFor([&] { return m.HeldBytes() == 0 && !m.GetError().empty(); }));
        EXPECT_EQ(m.GetError(), c.error);
        EXPECT_EQ(m.m_nMessReceived, c.received);
    }
}

TEST_F(S21Link, BytesTricklingInBehindAWrongHeaderDoNotProlongItsHold)
{
    // A wrong header, then one byte every 50 ms: more reads than the link
    // keeps arrival times for. Their merging must keep the header's own
    // time, so the header is still given up one hold after it came and the
    // telegrams behind it are taken. (No two of them confirm each other.)
    ResetCounts(0);
    m.SetError("");
    m.m_nPeriod = 2000;
    std::vector<uint8_t> behind;
    for (int k = 0; k < 10; ++k) {
        const auto t = Telegram(14, 9, 1);
        behind.insert(behind.end(), t.begin(), t.end());
    }
    ASSERT_TRUE(peer.Write(Hex("E8 03 77 77 07 00").data(), 6));
    const auto taken = [&] { return m.m_nMessReceived > 0; };
    // Generously more than one hold of trickling.
    for (size_t k = 0; k < behind.size() && !taken(); ++k) {
        ASSERT_TRUE(peer.Write(&behind[k], 1));
        WaitFor(taken, 50ms);
    }
    ASSERT_TRUE(taken()) << "the header was held while bytes kept coming";
    EXPECT_EQ(m.GetError().rfind("Incomplete telegram dropped after 2000 ms (", 0), 0u) << m.GetError();
}

TEST_F(S21Link, HeldBytesAreGivenUpWithinTheLongestHoldWhateverTheCycle)
{
    // Nothing behind the wrong header shows it wrong: it is given up once its
    // rest has not come within the longest hold, and the telegram behind it
    // is taken then.
    for (const uint32_t cycle : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(cycle);
        ResetCounts(0);
        m.SetError("");
        m.m_nPeriod = cycle;
        const auto stream = Join({Hex("D0 07 00 00 03 00"), Telegram(14, 1, 1, 0x66)});
        ASSERT_TRUE(peer.Write(stream.data(), stream.size()));
        EXPECT_TRUE(WaitFor([&] { return m.m_nMessReceived == 1; }, std::chrono::milliseconds(kS21LongestHoldMs) + 3s));
        EXPECT_EQ(m.m_abStatus[6], 0x66);
        EXPECT_EQ(m.GetError(), "Incomplete telegram dropped after 2000 ms (20 of 2000 bytes)");
    }
}

TEST_F(S21Link, AStreamOfPartialTelegramsRunsOneHoldTimer)
{
    // Every read completes one telegram and leaves the next one partial. The
    // link watches the bytes it holds with one timer, restarted when due,
    // not with a timer for each read (which a fast peer piles up by the
    // hundred thousand, each firing and removed at a cost that grows with
    // their number).
    struct TimerEvents : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::Timer;
            return false;
        }
    } timers;
    ResetCounts(0);
    const int hold = 200;
    m.m_nPeriod = hold;
    const int telegrams = 100;
    std::vector<uint8_t> stream;
    for (int k = 0; k < telegrams + 1; ++k) {
        const auto t = Telegram(334, uint16_t(k + 1), 2, uint8_t(k));
        stream.insert(stream.end(), t.begin(), t.end());
    }
    QCoreApplication::instance()->installEventFilter(&timers);
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(peer.Write(stream.data(), 167));
    for (int k = 0; k < telegrams; ++k) {
        ASSERT_TRUE(peer.Write(stream.data() + 167 + 334 * k, 334));
        ASSERT_TRUE(WaitFor([&] { return m.m_nMessReceived == 2u * (k + 1); }, 2s));
    }
    // Long enough for the timers of a timer-per-read link to fire.
    wbtest::Pump(std::chrono::milliseconds(hold * 3));
    QCoreApplication::instance()->removeEventFilter(&timers);
    EXPECT_LE(timers.count, 2 + elapsed.elapsed() / hold) << "timer events in " << elapsed.elapsed() << " ms";
    EXPECT_EQ(m.m_nSeqErrors, 0u);
}

TEST_F(S21Link, PeerCloseEndsTheReadLoopAndTheLink)
{
    const auto t = Telegram(14, 1, 1);
    ASSERT_TRUE(peer.Write(t.data(), t.size()));
    // In order: the peer has not read the watchdogs, and a socket closed on
    // unread bytes resets the connection instead.
    peer.EndStream();
    ASSERT_TRUE(WaitFor([&] { return m.GetState() == "Disconnected"; }));
    EXPECT_EQ(m.m_nMessReceived, 1u);
    EXPECT_EQ(m.m_bConnected, 0u);
    EXPECT_EQ(m.GetError(), "") << "an orderly close is no error";
}

TEST_F(S21Link, BytesHeldWhenTheStreamEndsAreDecidedAndNamed)
{
    // A response, then the first bytes of a telegram claiming 100: the
    // response is counted, the claim waits. When the peer ends the stream,
    // and when the link leaves it for a new connection without a close
    // (a new peer), what the claim lacked is named at once.
    m.m_nPeriod = 5000; // a hold of 2 s, longer than the test
    const auto bytes = Join({Telegram(14, 1, 1), Hex("64 00 02 00 03 00 A5 A5")});
    const std::string named = "Incomplete telegram dropped when the connection ended (8 of 100 bytes)";
    for (const bool closedByPeer : {true, false}) {
        SCOPED_TRACE(closedByPeer ? "the peer ends the stream" : "the link connects anew");
        ResetCounts(0);
        m.SetError("");
        ASSERT_TRUE(peer.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(WaitFor([&] { return m.m_nMessReceived == 1 && m.HeldBytes() == 8; }));
        if (closedByPeer) {
            peer.EndStream();
            ASSERT_TRUE(WaitFor([&] { return m.GetState() == "Disconnected"; }));
        } else {
            m.Disconnect();
            m.Connect();
            ASSERT_TRUE(peer.Accept());
            ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
        }
        EXPECT_EQ(m.GetError(), named);
        EXPECT_EQ(m.HeldBytes(), 0u);
        EXPECT_EQ(m.m_nMessReceived, 1u);
        if (closedByPeer) {
            m.Connect();
            ASSERT_TRUE(peer.Accept());
            ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
        }
    }
}
