// The S21 link's receive side against generated streams: the real link on a
// loopback connection, its hold timed by a clock of the test's own, fed by a
// peer that writes a stream at once, in random pieces, or one telegram a
// write with gaps around the hold. Seeded: a failure names its stream.
#include "engine/S21.h"
#include "LoopbackPeer.h"
#include "S21Telegrams.h"
#include "SendingModuleHelpers.h"
#include "ShutdownFirst.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace std::chrono_literals;
using wbtest::Hex;
using wbtest::Join;
using wbtest::Telegram;

namespace {

// Streams a table cell runs. The sanitizers slow each one about tenfold.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWellFormedStreams = 40;
constexpr int kDamagedStreams = 100;
constexpr int kSteadyStreams = 1;
constexpr int kPausedStreams = 30;
#else
constexpr int kWellFormedStreams = 200;
constexpr int kDamagedStreams = 1200;
constexpr int kSteadyStreams = 3;
constexpr int kPausedStreams = 150;
#endif

constexpr std::chrono::milliseconds kHold{kS21LongestHoldMs}; // the default watchdog cycle's

// A link on a clock of the test's own.
class VirtualClockLinkBase : public CS21MasterModule {
public:
    VirtualClockLinkBase() : CS21MasterModule(nullptr) {}
    // Moves the clock on, and the link gives up what its hold timer would
    // have given up meanwhile.
    void Advance(std::chrono::milliseconds d)
    {
        m_now += d;
        ReviewHeldBytes();
    }

protected:
    Clock::time_point Now() const override { return m_now; }

private:
    Clock::time_point m_now = Clock::time_point{} + 1h;
};
using VirtualClockLink = wbtest::ShutdownFirst<VirtualClockLinkBase>;

// Turns the event loop until `done`, at most 5 s. No sleep: a loopback byte
// is there at once.
bool Spin(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Has everything the peer wrote reached the link's socket, and has the link
// read it? (The peer's bytes are acknowledged once they are in.)
bool AllRead(int peerFd, int linkFd)
{
    int unacknowledged = -1, unread = -1;
    return ::ioctl(peerFd, SIOCOUTQ, &unacknowledged) == 0 && ::ioctl(linkFd, FIONREAD, &unread) == 0 &&
           unacknowledged == 0 && unread == 0;
}

// One write of the peer: bytes [from, to) of the stream, after the clock
// moved on by `after`.
struct Write {
    size_t from, to;
    std::chrono::milliseconds after;
};

struct Counted {
    uint32_t received = 0, seqErrors = 0;
    size_t held = 0;
    std::string error;
};

// After each write has been read: the link, how many writes have been
// read, and the time on the link's clock.
using AfterWrite = std::function<void(const CS21MasterModule& link, size_t written, std::chrono::milliseconds at)>;

// Connects a new link to the peer, expecting `expected` as the sequence
// number before the stream's first; writes the stream as planned, each
// write read before the next; then lets one more hold pass. The link's
// cycle, `period`, sets its hold.
Counted Deliver(wbtest::LoopbackListener& peer, const std::vector<uint8_t>& stream, const std::vector<Write>& writes,
                uint16_t expected, uint32_t period = kHold.count(), const AfterWrite& afterWrite = {})
{
    VirtualClockLink link;
    link.m_strHost = "127.0.0.1";
    link.m_nPort = peer.port();
    link.m_nPeriod = period;
    link.m_wSeqCounterRecv = expected;
    link.Connect();
    if (!peer.Accept() || !Spin([&] { return link.m_bConnected == 1; })) {
        ADD_FAILURE() << "the link did not connect";
        return {};
    }
    std::chrono::milliseconds at{0};
    for (size_t k = 0; k < writes.size(); ++k) {
        const Write& w = writes[k];
        link.Advance(w.after);
        at += w.after;
        if (!peer.Write(stream.data() + w.from, w.to - w.from) ||
            !Spin([&] { return AllRead(peer.client(), link.Handle()); })) {
            ADD_FAILURE() << "bytes " << w.from << ".." << w.to << " did not reach the link";
            break;
        }
        if (afterWrite)
            afterWrite(link, k + 1, at);
    }
    link.Advance(std::chrono::milliseconds(std::min<uint32_t>(period, kS21LongestHoldMs)) + 1ms);
    Counted c{link.m_nMessReceived, link.m_nSeqErrors, link.HeldBytes(), link.GetError()};
    link.Shutdown();
    return c;
}

// ---- streams ------------------------------------------------------------

using Rng = std::mt19937_64;

size_t Uniform(Rng& rng, size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); }
bool Chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Writes what fits of a header at `at` of `t`.
void PutHeader(std::vector<uint8_t>& t, size_t at, uint16_t length, uint16_t seq, uint16_t message)
{
    const uint16_t fields[] = {length, seq, message};
    for (size_t i = 0; i < 6 && at + i < t.size(); ++i)
        t[at + i] = uint8_t(fields[i / 2] >> (8 * (i % 2)));
}

std::vector<uint8_t> RandomFill(Rng& rng, std::vector<uint8_t> t)
{
    for (size_t i = 6; i < t.size(); ++i)
        t[i] = uint8_t(rng());
    return t;
}

// Watchdog responses, data requests and other messages of any length, their
// bodies random bytes.
std::vector<uint8_t> RandomBodies(Rng& rng, uint16_t seq)
{
    const size_t kind = Uniform(rng, 0, 99);
    if (kind < 55)
        return RandomFill(rng, Telegram(kS21StatusSize, seq, 1));
    if (kind < 80)
        return RandomFill(rng, Telegram(kS21ConfigSize, seq, 2));
    return RandomFill(rng, Telegram(uint16_t(Uniform(rng, 6, 600)), seq, uint16_t(Uniform(rng, 3, 40))));
}

// Watchdog responses (measurement flag, year, month, day, hour, minute,
// second) and data requests (modules, module id and index, update time,
// then 64 signal groups: active, data type, index, package, symbol), as the
// link's form lays them out.
std::vector<uint8_t> ShapedAsTheTables(Rng& rng, uint16_t seq)
{
    if (Chance(rng, 0.7)) {
        auto t = Telegram(kS21StatusSize, seq, 1);
        t[6] = Chance(rng, 0.5) ? 255 : 0;
        wb::PutU16LE(&t[7], uint16_t(Uniform(rng, 2024, 2027)));
        t[9] = uint8_t(Uniform(rng, 1, 12));
        t[10] = uint8_t(Uniform(rng, 1, 31));
        t[11] = uint8_t(Uniform(rng, 0, 23));
        t[12] = uint8_t(Uniform(rng, 0, 59));
        t[13] = uint8_t(Uniform(rng, 0, 59));
        return t;
    }
    auto t = Telegram(kS21ConfigSize, seq, 2, 0);
    const auto modules = uint16_t(Uniform(rng, 1, 8));
    wb::PutU16LE(&t[6], modules);
    wb::PutU16LE(&t[8], uint16_t(Uniform(rng, 0, modules - 1)));
    wb::PutU16LE(&t[10], uint16_t(Uniform(rng, 0, 63)));
    const uint8_t updateTimes[] = {10, 20, 50, 100, 200, 250};
    t[12] = updateTimes[Uniform(rng, 0, std::size(updateTimes) - 1)];
    for (size_t at = 14; at + 5 <= t.size(); at += 5) {
        if (Chance(rng, 0.3))
            continue; // an unused group stays zero
        t[at] = Chance(rng, 0.8) ? 255 : 0;
        t[at + 1] = uint8_t(Uniform(rng, 1, 12));
        t[at + 2] = uint8_t(Uniform(rng, 0, 31));
        t[at + 3] = uint8_t(rng());
        t[at + 4] = uint8_t(rng());
    }
    return t;
}

// Bodies of 16-bit words: counters a few steps from the sequence number,
// small counts, and status words that read as lengths and message numbers.
std::vector<uint8_t> CountersNearTheSequence(Rng& rng, uint16_t seq)
{
    auto t = Chance(rng, 0.7) ? Telegram(kS21StatusSize, seq, 1) : Telegram(kS21ConfigSize, seq, 2);
    const uint16_t words[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x000E, 0x014E, 0x00FF, 0xFF00, 0x8000, 0xFFFF};
    for (size_t at = 6 + Uniform(rng, 0, 1); at + 2 <= t.size(); at += 2) {
        const size_t k = Uniform(rng, 0, 9);
        const uint16_t v = k < 4   ? uint16_t(seq + Uniform(rng, 0, 6) - 3)
                           : k < 7 ? uint16_t(Uniform(rng, 0, 20))
                                   : words[Uniform(rng, 0, std::size(words) - 1)];
        wb::PutU16LE(&t[at], v);
    }
    return t;
}

// Random bodies holding bytes that read as headers: lengths of real
// telegrams, sequence numbers about this telegram's, alone or followed, at
// the length they claim, by one with the next sequence number.
std::vector<uint8_t> HeaderLikeBytes(Rng& rng, uint16_t seq)
{
    const size_t kind = Uniform(rng, 0, 9);
    auto t = RandomFill(rng, kind < 5   ? Telegram(kS21StatusSize, seq, 1)
                             : kind < 8 ? Telegram(kS21ConfigSize, seq, 2)
                                        : Telegram(uint16_t(Uniform(rng, 20, 400)), seq, uint16_t(Uniform(rng, 3, 9))));
    const auto header = [&](size_t at, uint16_t s) {
        const auto message = uint16_t(Uniform(rng, 1, 3));
        const size_t request = Chance(rng, 0.5) ? kS21ConfigSize : Uniform(rng, 6, kS21ConfigSize);
        const size_t other = Uniform(rng, 6, 40);
        const auto length = uint16_t(message == 1 ? Uniform(rng, 6, kS21StatusSize) : message == 2 ? request : other);
        PutHeader(t, at, length, s, message);
        return length;
    };
    const size_t groups = Uniform(rng, 1, 1 + t.size() / 40);
    for (size_t g = 0; g < groups; ++g) {
        const size_t at = Uniform(rng, 6, t.size() - 1);
        const auto s = uint16_t(seq + Uniform(rng, 0, 5) - 2);
        const uint16_t length = header(at, s);
        if (Chance(rng, 0.5))
            header(at + length, S21NextSequence(s));
    }
    return t;
}

struct Profile {
    const char* name;
    std::vector<uint8_t> (*make)(Rng& rng, uint16_t seq);
};
const Profile kProfiles[] = {
    {"random bodies", RandomBodies},
    {"shaped as the tables", ShapedAsTheTables},
    {"counters near the sequence number", CountersNearTheSequence},
    {"header-like bytes", HeaderLikeBytes},
};

uint32_t CountOf(const std::vector<uint8_t>& t) { return wb::GetU16LE(&t[4]) == 2 ? 2 : 1; }

// Telegrams with sequence numbers in order, a quarter of the streams
// running through 30000 to 2.
struct Stream {
    std::vector<std::vector<uint8_t>> telegrams;
    uint16_t first = 0;

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        for (const auto& t : telegrams)
            out.insert(out.end(), t.begin(), t.end());
        return out;
    }
    uint32_t Counts() const
    {
        uint32_t n = 0;
        for (const auto& t : telegrams)
            n += CountOf(t);
        return n;
    }
};

Stream MakeStream(Rng& rng, const Profile& profile)
{
    Stream s;
    s.first = uint16_t(Chance(rng, 0.25) ? Uniform(rng, 29985, 30000) : Uniform(rng, 3, 30000));
    uint16_t seq = s.first;
    for (size_t k = Uniform(rng, 8, 40); k > 0; --k) {
        s.telegrams.push_back(profile.make(rng, seq));
        seq = S21NextSequence(seq);
    }
    return s;
}

enum class Delivery { kOneWrite, kRandomPieces, kOnePerWrite };
struct DeliveryCase {
    const char* name;
    Delivery delivery;
};
const DeliveryCase kDeliveries[] = {
    {"one write", Delivery::kOneWrite},
    {"random pieces", Delivery::kRandomPieces},
    {"one telegram a write", Delivery::kOnePerWrite},
};

// The writes of a delivery: random pieces from 1 byte to 700, up to 40 ms
// apart; one telegram a write, 10 ms to 2 s apart or a little either side
// of the hold.
std::vector<Write> Plan(Rng& rng, const Stream& s, Delivery delivery)
{
    std::vector<Write> writes;
    size_t size = 0;
    for (const auto& t : s.telegrams)
        size += t.size();
    switch (delivery) {
    case Delivery::kOneWrite:
        writes.push_back({0, size, 0ms});
        break;
    case Delivery::kRandomPieces:
        for (size_t at = 0; at < size;) {
            const size_t k = Uniform(rng, 0, 9);
            const size_t piece = Uniform(rng, 1, k < 4 ? 8 : k < 8 ? 64 : 700);
            const size_t to = std::min(size, at + piece);
            writes.push_back({at, to, std::chrono::milliseconds(Uniform(rng, 0, 40))});
            at = to;
        }
        break;
    case Delivery::kOnePerWrite:
        for (size_t at = 0, k = 0; k < s.telegrams.size(); ++k) {
            const auto gap = k == 0 ? 0ms
                                    : std::chrono::milliseconds(Chance(rng, 0.5) ? Uniform(rng, 10, 1990)
                                                                                 : Uniform(rng, 1950, 2050));
            writes.push_back({at, at + s.telegrams[k].size(), gap});
            at += s.telegrams[k].size();
        }
        break;
    }
    return writes;
}

uint64_t Seed(size_t profile, size_t delivery, uint64_t test)
{
    return 0x5321u + 1000 * test + 10 * profile + delivery;
}

} // namespace

TEST(S21Streams, AWellFormedStreamIsCountedAsSentWhateverItsBodiesAndDelivery)
{
    // Every telegram taken whole, none cut or made up: Mess.received is what
    // was sent, Seq.Errors 0, no error, nothing held.
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    for (size_t p = 0; p < std::size(kProfiles); ++p) {
        for (size_t d = 0; d < std::size(kDeliveries); ++d) {
            const uint64_t seed = Seed(p, d, 1);
            Rng rng(seed);
            int wrong = 0;
            std::string first;
            for (int k = 0; k < kWellFormedStreams; ++k) {
                const Stream s = MakeStream(rng, kProfiles[p]);
                const auto bytes = s.Bytes();
                const Counted c = Deliver(peer, bytes, Plan(rng, s, kDeliveries[d].delivery), uint16_t(s.first - 1));
                if (c.received == s.Counts() && c.seqErrors == 0 && c.error.empty() && c.held == 0)
                    continue;
                if (wrong++ == 0)
                    first = "stream " + std::to_string(k) + " of seed " + std::to_string(seed) + ": received " +
                            std::to_string(c.received) + " of " + std::to_string(s.Counts()) + ", Seq.Errors " +
                            std::to_string(c.seqErrors) + ", \"" + c.error + "\", " + std::to_string(c.held) +
                            " bytes held\n  " + wbtest::ToHex(bytes);
            }
            std::printf("  well-formed | %-34s | %-20s | %d of %d streams miscounted\n", kProfiles[p].name,
                        kDeliveries[d].name, wrong, kWellFormedStreams);
            EXPECT_EQ(wrong, 0) << kProfiles[p].name << ", " << kDeliveries[d].name << "; first: " << first;
        }
    }
}

namespace {

enum class Damage { kShorter, kLonger, kFarPastTheEnd, kFlippedBit };
const std::pair<Damage, const char*> kDamages[] = {
    {Damage::kShorter, "shorter"},
    {Damage::kLonger, "longer"},
    {Damage::kFarPastTheEnd, "far past the end"},
    {Damage::kFlippedBit, "one flipped bit"},
};

// One telegram of the stream, neither of the first two, gets a wrong length;
// with `missingBefore` the telegram before it is not sent at all.
void DamageOne(Rng& rng, Stream& s, Damage damage, bool missingBefore)
{
    size_t k = 0;
    do
        k = Uniform(rng, 2, s.telegrams.size() - 1);
    while (damage == Damage::kShorter && s.telegrams[k].size() == 6);
    if (missingBefore)
        s.telegrams.erase(s.telegrams.begin() + ptrdiff_t(--k));
    size_t behind = 0; // bytes from its start to the end of the stream
    for (size_t i = k; i < s.telegrams.size(); ++i)
        behind += s.telegrams[i].size();
    auto& t = s.telegrams[k];
    const size_t length = t.size();
    size_t wrong = length;
    switch (damage) {
    case Damage::kShorter: wrong = Uniform(rng, 6, length - 1); break;
    case Damage::kLonger: wrong = length + Uniform(rng, 1, std::min<size_t>(2 * length, 0xFFFF - length)); break;
    case Damage::kFarPastTheEnd:
        // A plausible length for a longer message, or any that fits the field.
        wrong = behind < 2000 && Chance(rng, 0.5) ? Uniform(rng, behind + 1, 2000)
                                                  : Uniform(rng, std::max<size_t>(behind + 1, 2001), 0xFFFF);
        break;
    case Damage::kFlippedBit: wrong = length ^ (size_t(1) << Uniform(rng, 0, 15)); break;
    }
    wb::PutU16LE(&t[0], uint16_t(wrong));
}

// What a parser that sees every byte at once and follows the sequence keeps
// of `s`, counted as Mess.received counts (a data request twice). It reads
// the bytes as a chain of telegrams, each with a header whose length fits
// its kind, whole, after the one before it, and its sequence number 1 to 4
// on from that one's. Where the chain breaks (bytes skipped, or a sequence
// number skipped; also bytes skipped before its first or after its last)
// the bytes were damaged; of all chains it keeps one that breaks least
// often, and of those one that counts most.
uint32_t ReferenceKeeps(const std::vector<uint8_t>& s)
{
    constexpr int kSteps = 4;
    const size_t n = s.size();
    struct Candidate {
        size_t pos, end;
        uint16_t seq;
        int64_t counts;
    };
    std::vector<Candidate> all;
    for (size_t p = 0; p + 6 <= n; ++p) {
        const size_t length = wb::GetU16LE(&s[p]);
        const uint16_t message = wb::GetU16LE(&s[p + 4]);
        const size_t longest = message == 1 ? kS21StatusSize : message == 2 ? kS21ConfigSize : kS21MaxTelegram;
        if (length >= 6 && length <= longest && length <= n - p)
            all.push_back({p, p + length, wb::GetU16LE(&s[p + 2]), message == 2 ? 2 : 1});
    }
    // The worth of a chain: fewer breaks, then a greater count.
    struct Worth {
        int64_t breaks = 0, counts = 0;
        bool operator<(const Worth& o) const { return breaks != o.breaks ? breaks > o.breaks : counts < o.counts; }
    };
    // From the last candidate back, the best chain starting at each. By
    // sequence number, the candidates seen so far (positions falling), each
    // with its chain's worth and the best of any at or after it.
    struct Seen {
        size_t pos;
        Worth chain, best;
    };
    std::unordered_map<uint16_t, std::vector<Seen>> bySeq;
    Worth best{1, 0}; // nothing kept: all of it skipped
    for (size_t i = all.size(); i-- > 0;) {
        const Candidate& c = all[i];
        Worth rest{c.end == n ? 0 : 1, 0};
        uint16_t seq = c.seq;
        for (int k = 0; k < kSteps; ++k) {
            seq = S21NextSequence(seq);
            const auto it = bySeq.find(seq);
            if (it == bySeq.end())
                continue;
            const auto& seen = it->second;
            const auto after =
                std::partition_point(seen.begin(), seen.end(), [&](const Seen& e) { return e.pos >= c.end; });
            if (after == seen.begin())
                continue;
            const Seen& nearest = *(after - 1);
            rest = std::max(rest, Worth{nearest.best.breaks + 1, nearest.best.counts});
            if (k == 0 && nearest.pos == c.end)
                rest = std::max(rest, nearest.chain);
        }
        const Worth chain{rest.breaks, rest.counts + c.counts};
        auto& seen = bySeq[c.seq];
        seen.push_back({c.pos, chain, seen.empty() ? chain : std::max(chain, seen.back().best)});
        best = std::max(best, Worth{chain.breaks + (c.pos == 0 ? 0 : 1), chain.counts});
    }
    return uint32_t(best.counts);
}

} // namespace

TEST(S21Streams, ReferenceParserFollowsTheSequence)
{
    // The reference itself, on streams whose answer is plain.
    const auto r = [](uint16_t first, uint16_t last) {
        std::vector<uint8_t> out;
        for (uint16_t s = first; s <= last; ++s) {
            const auto t = Telegram(14, s, 1, uint8_t(s));
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        uint32_t keeps;
    };
    const Case cases[] = {
        {"clean", r(1, 20), 20},
        {"a data request counts two", Join({r(1, 3), Telegram(334, 4, 2, 0), r(5, 6)}), 3 + 2 + 2},
        {"a length one short, the telegram kept as it claims",
         Join({r(1, 9), Hex("0D 00 0A 00 01 00 (0A)*8"), r(11, 20)}), 20},
        {"a length past the end", Join({r(1, 9), Hex("D0 07 0A 00 03 00 (0A)*8"), r(11, 20)}), 19},
        {"a header aimed at one further on", Join({r(1, 9), Hex("22 00 0A 00 07 00"), r(11, 20)}), 19},
        {"a response missing before a damaged one", Join({r(1, 8), Hex("0E 01 0A 00 01 00 (0A)*8"), r(11, 20)}),
         18},
        {"garbage only", Hex("(A5)*100"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReferenceKeeps(c.stream), c.keeps);
    }
}

TEST(S21Streams, ReferenceParserKeepsWhatAnExhaustiveSearchKeepsOnShortStreams)
{
    // The reference finds its best chain by a walk back over the stream;
    // here every chain of a short stream is tried, one by one, by the same
    // measure: a break before the first telegram unless it starts the
    // stream, after the last unless it ends it, and between two unless the
    // second starts where the first ends with the next sequence number.
    struct Candidate {
        size_t pos, end;
        uint16_t seq;
        uint32_t counts;
    };
    const auto exhaustive = [](const std::vector<uint8_t>& s) {
        std::vector<Candidate> all;
        for (size_t p = 0; p + 6 <= s.size(); ++p) {
            const size_t length = wb::GetU16LE(&s[p]);
            const uint16_t message = wb::GetU16LE(&s[p + 4]);
            const size_t longest = message == 1 ? kS21StatusSize : message == 2 ? kS21ConfigSize : kS21MaxTelegram;
            if (length >= 6 && length <= longest && length <= s.size() - p)
                all.push_back({p, p + length, wb::GetU16LE(&s[p + 2]), message == 2 ? 2u : 1u});
        }
        int fewestBreaks = 1; // nothing kept
        uint32_t most = 0;
        const std::function<void(size_t, int, uint32_t)> extend = [&](size_t last, int breaks, uint32_t counts) {
            const Candidate& c = all[last];
            const int total = breaks + (c.end == s.size() ? 0 : 1);
            if (total < fewestBreaks || (total == fewestBreaks && counts > most)) {
                fewestBreaks = total;
                most = counts;
            }
            for (size_t next = last + 1; next < all.size(); ++next) {
                const Candidate& d = all[next];
                uint16_t seq = c.seq;
                int step = 0;
                for (int k = 1; k <= 4 && !step; ++k)
                    if ((seq = S21NextSequence(seq)) == d.seq)
                        step = k;
                if (d.pos >= c.end && step)
                    extend(next, breaks + (d.pos == c.end && step == 1 ? 0 : 1), counts + d.counts);
            }
        };
        for (size_t first = 0; first < all.size(); ++first)
            extend(first, all[first].pos == 0 ? 0 : 1, all[first].counts);
        return most;
    };
    Rng rng(0x5321);
    for (int k = 0; k < 3000; ++k) {
        // A few short telegrams in sequence, some damaged, some missing;
        // bodies of small numbers and headers that read as telegrams.
        std::vector<uint8_t> s;
        uint16_t seq = uint16_t(Uniform(rng, 1, 29990));
        const size_t count = Uniform(rng, 2, 6);
        for (size_t t = 0; t < count; ++t) {
            seq = S21NextSequence(seq);
            if (Chance(rng, 0.15))
                continue;
            auto telegram = Telegram(uint16_t(Uniform(rng, 6, 14)), seq, uint16_t(Uniform(rng, 1, 3)));
            for (size_t i = 6; i < telegram.size(); ++i)
                telegram[i] = uint8_t(Chance(rng, 0.5) ? Uniform(rng, 0, 14) : Uniform(rng, 0, 255));
            if (telegram.size() >= 12 && Chance(rng, 0.5)) {
                // A header inside, a sequence number or two on.
                const auto inside = Telegram(uint16_t(Uniform(rng, 6, 14)), uint16_t(seq + Uniform(rng, 0, 2)), 1);
                std::copy(inside.begin(), inside.begin() + 6, telegram.begin() + 6);
            }
            if (Chance(rng, 0.5))
                wb::PutU16LE(&telegram[0], uint16_t(Uniform(rng, 0, 40)));
            s.insert(s.end(), telegram.begin(), telegram.end());
        }
        SCOPED_TRACE(wbtest::ToHex(s));
        ASSERT_EQ(ReferenceKeeps(s), exhaustive(s));
    }
}

TEST(S21Streams, ADamagedLengthCostsNoMoreThanAParserThatSeesEverythingLoses)
{
    // One wrong length, alone or right after a missing response: the link
    // counts at least what the reference keeps in 98 % of the streams of
    // every kind of body and delivery, and never more than 2 less. Whatever
    // it held is settled one hold after the last byte.
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    for (size_t p = 0; p < std::size(kProfiles); ++p) {
        for (size_t d = 0; d < std::size(kDeliveries); ++d) {
            const uint64_t seed = Seed(p, d, 2);
            Rng rng(seed);
            int atLeast = 0, worst = 0;
            std::string worstStream;
            // By damage, alone and after a missing response: streams, and those at least as good.
            int cases[std::size(kDamages)][2][2] = {};
            for (int k = 0; k < kDamagedStreams; ++k) {
                const size_t damage = size_t(k) % std::size(kDamages);
                const bool missing = (k / std::size(kDamages)) % 2 == 1;
                Stream s = MakeStream(rng, kProfiles[p]);
                DamageOne(rng, s, kDamages[damage].first, missing);
                const auto bytes = s.Bytes();
                const auto plan = Plan(rng, s, kDeliveries[d].delivery);
                const uint32_t reference = ReferenceKeeps(bytes);
                const Counted c = Deliver(peer, bytes, plan, uint16_t(s.first - 1));
                EXPECT_EQ(c.held, 0u) << "stream " << k << " of seed " << seed;
                const int behind = int(reference) - int(c.received);
                ++cases[damage][missing][0];
                if (behind <= 0) {
                    ++atLeast;
                    ++cases[damage][missing][1];
                }
                if (behind > worst) {
                    worst = behind;
                    worstStream = "stream " + std::to_string(k) + " of seed " + std::to_string(seed) + " (" +
                                  kDamages[damage].second + (missing ? ", after a missing one" : "") +
                                  "): received " + std::to_string(c.received) + ", the reference keeps " +
                                  std::to_string(reference) + "\n  " + wbtest::ToHex(bytes);
                }
            }
            std::ostringstream byDamage;
            for (size_t i = 0; i < std::size(kDamages); ++i)
                byDamage << " | " << kDamages[i].second << " " << cases[i][0][1] << "/" << cases[i][0][0]
                         << ", after a gap " << cases[i][1][1] << "/" << cases[i][1][0];
            std::printf("  damaged | %-34s | %-20s | at least the reference in %d of %d, at most %d behind%s\n",
                        kProfiles[p].name, kDeliveries[d].name, atLeast, kDamagedStreams, worst,
                        byDamage.str().c_str());
            EXPECT_GE(atLeast * 100, 98 * kDamagedStreams) << kProfiles[p].name << ", " << kDeliveries[d].name;
            EXPECT_LE(worst, 2) << kProfiles[p].name << ", " << kDeliveries[d].name << "; worst: " << worstStream;
        }
    }
}

namespace {

// The telegram whose length field is not its length (the damaged one).
size_t DamagedIndex(const Stream& s)
{
    for (size_t k = 0; k < s.telegrams.size(); ++k)
        if (wb::GetU16LE(s.telegrams[k].data()) != s.telegrams[k].size())
            return k;
    return s.telegrams.size();
}

} // namespace

TEST(S21Streams, ASteadyPeerIsCountedWithinAHoldOfEachTelegramWhateverTheDamage)
{
    // One telegram a write at a steady pace, from well under to just under a
    // twentieth of the hold, the stream many holds long, one length
    // damaged. While the peer still sends, every telegram that arrived more
    // than a hold before is counted but for the damaged one and at most two
    // more, and the bytes held stay within what came in the last hold and
    // one telegram.
    constexpr uint32_t kPeriod = 200; // the link's cycle, and so its hold
    constexpr std::chrono::milliseconds hold{kPeriod};
    const std::chrono::milliseconds paces[] = {1ms, 4ms, hold / 20 - 1ms};
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    for (size_t p = 0; p < std::size(kProfiles); ++p) {
        Rng rng(Seed(p, 0, 4));
        for (const auto pace : paces) {
            for (const auto& [damage, damageName] : kDamages) {
                int late = 0, overfull = 0;
                std::string first;
                for (int k = 0; k < kSteadyStreams; ++k) {
                    Stream s = MakeStream(rng, kProfiles[p]);
                    uint16_t seq = uint16_t(s.first + s.telegrams.size() - 1);
                    while (s.telegrams.size() * pace < 6 * hold)
                        s.telegrams.push_back(kProfiles[p].make(rng, seq = S21NextSequence(seq)));
                    DamageOne(rng, s, damage, false);
                    const size_t damaged = DamagedIndex(s);
                    std::vector<Write> writes;
                    for (size_t at = 0, t = 0; t < s.telegrams.size(); at += s.telegrams[t++].size())
                        writes.push_back({at, at + s.telegrams[t].size(), t == 0 ? 0ms : pace});
                    const auto check = [&](const CS21MasterModule& link, size_t written, std::chrono::milliseconds at) {
                        // Telegram t came at t * pace.
                        uint32_t due = 0;
                        size_t recent = 0;
                        for (size_t t = 0; t < written; ++t) {
                            if (at - pace * int64_t(t) > hold) {
                                if (t != damaged)
                                    due += CountOf(s.telegrams[t]);
                            } else {
                                recent += s.telegrams[t].size();
                            }
                        }
                        // Two telegrams more may be data requests, counting two each.
                        if (link.m_nMessReceived + 2 * 2 < due && late++ == 0)
                            first = kProfiles[p].name + std::string(", ") + damageName + ", " +
                                    std::to_string(pace.count()) + " ms: " + std::to_string(link.m_nMessReceived) +
                                    " counted of " + std::to_string(due) + " due after " + std::to_string(written) +
                                    " writes";
                        overfull += link.HeldBytes() > recent + size_t(kS21MaxTelegram);
                    };
                    Deliver(peer, s.Bytes(), writes, uint16_t(s.first - 1), kPeriod, check);
                }
                EXPECT_EQ(late, 0) << first;
                EXPECT_EQ(overfull, 0) << kProfiles[p].name << ", " << damageName << ", " << pace.count() << " ms";
            }
        }
    }
}

TEST(S21Streams, APauseShorterThanTheHoldChangesNoCount)
{
    // Damaged streams in one write, and again with the peer pausing inside a
    // telegram behind the damaged one: just under, at and just over a
    // twentieth of the hold, and just under the hold. The same bytes count
    // the same, whatever the pause; and at least what the reference keeps
    // in 98 % of them, never more than two less.
    const std::chrono::milliseconds pauses[] = {kHold / 20 - 1ms, kHold / 20, kHold / 20 + 1ms, kHold - 1ms};
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    for (size_t p = 0; p < std::size(kProfiles); ++p) {
        const uint64_t seed = Seed(p, 0, 5);
        Rng rng(seed);
        int streams = 0, atLeast = 0, worst = 0, changed = 0;
        std::string firstChanged;
        for (int k = 0; k < kPausedStreams; ++k) {
            Stream s = MakeStream(rng, kProfiles[p]);
            DamageOne(rng, s, kDamages[size_t(k) % std::size(kDamages)].first, (k / std::size(kDamages)) % 2 == 1);
            const size_t damaged = DamagedIndex(s);
            if (damaged + 1 >= s.telegrams.size())
                continue; // no telegram behind it to pause in
            const size_t later = Uniform(rng, damaged + 1, s.telegrams.size() - 1);
            size_t at = 0;
            for (size_t t = 0; t < later; ++t)
                at += s.telegrams[t].size();
            const size_t cut = at + Uniform(rng, 1, s.telegrams[later].size() - 1);
            const auto bytes = s.Bytes();
            const uint16_t expected = uint16_t(s.first - 1);
            const Counted whole = Deliver(peer, bytes, {{0, bytes.size(), 0ms}}, expected);
            for (const auto pause : pauses) {
                const Counted paused = Deliver(peer, bytes, {{0, cut, 0ms}, {cut, bytes.size(), pause}}, expected);
                if ((paused.received != whole.received || paused.seqErrors != whole.seqErrors) && changed++ == 0)
                    firstChanged = "stream " + std::to_string(k) + " of seed " + std::to_string(seed) + ", a pause of " +
                                   std::to_string(pause.count()) + " ms at byte " + std::to_string(cut) + ": " +
                                   std::to_string(paused.received) + " counted, " + std::to_string(whole.received) +
                                   " in one write\n  " + wbtest::ToHex(bytes);
            }
            const int behind = int(ReferenceKeeps(bytes)) - int(whole.received);
            ++streams;
            atLeast += behind <= 0;
            worst = std::max(worst, behind);
        }
        std::printf("  paused | %-34s | %d streams: %d counted otherwise than in one write; at least the reference "
                    "in %d, at most %d behind\n",
                    kProfiles[p].name, streams, changed, atLeast, worst);
        EXPECT_EQ(changed, 0) << firstChanged;
        EXPECT_GE(atLeast * 100, 98 * streams) << kProfiles[p].name;
        EXPECT_LE(worst, 2) << kProfiles[p].name;
    }
}

TEST(S21Streams, ABurstOfFullReadsIsCountedWithTheClockStandingStill)
{
    // Telegrams of the longest length, in one write that the link reads
    // as that many full reads, as many as one notification reads or one
    // either side of it: each is counted by its bytes, none waits for time.
    for (const int telegrams : {63, 64, 65}) {
        SCOPED_TRACE(telegrams);
        wbtest::LoopbackListener peer;
        ASSERT_TRUE(peer.ok());
        VirtualClockLink link;
        link.m_strHost = "127.0.0.1";
        link.m_nPort = peer.port();
        link.Connect();
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(Spin([&] { return link.m_bConnected == 1; }));
        // Room for the whole burst on both sides, so that it is there at once.
        const int room = 1 << 20;
        ASSERT_EQ(::setsockopt(peer.client(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room), 0);
        ASSERT_EQ(::setsockopt(link.Handle(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
        std::vector<uint8_t> stream;
        for (int k = 0; k < telegrams; ++k) {
            const auto t = Telegram(uint16_t(kS21MaxTelegram), uint16_t(k + 1), 7, uint8_t(k));
            stream.insert(stream.end(), t.begin(), t.end());
        }
        ASSERT_TRUE(peer.Write(stream.data(), stream.size()));
        EXPECT_TRUE(Spin([&] { return AllRead(peer.client(), link.Handle()) && link.m_nMessReceived == uint32_t(telegrams); }))
            << link.m_nMessReceived << " counted";
        EXPECT_EQ(link.HeldBytes(), 0u);
        link.Shutdown();
    }
}

TEST(S21Streams, TheExamplesOfAStreamSecondGuessedAndOfABadHeaderCostingMore)
{
    // Watchdog responses first..last, running, 2024-03-05 03:07:09.
    const auto responses = [](uint16_t first, uint16_t last) {
        std::vector<uint8_t> out;
        for (uint16_t s = first; s <= last; ++s) {
            const auto t = Join({Hex("0E 00"), {uint8_t(s), uint8_t(s >> 8)}, Hex("01 00 FF E8 07 03 05 03 07 09")});
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    };
    // Sequence numbers 5 and 6; the second's body reads as headers with 7 and 8.
    const auto fortyFour = Hex("0E 00 05 00 01 00 FF E8 07 03 05 0E 07 09 1E 00 06 00 03 00 0C 00 07 00 03 00"
                               " 00 00 00 00 00 00 0C 00 08 00 03 00 00 00 00 00 00 00");
    auto flipped = responses(1, 131);
    flipped[39 * 14 + 1] = 0x01; // response 40 claims 0x010E bytes
    // A message-3 telegram claiming 1000 bytes whose last two bytes, with
    // the next response's first four, read as another such header.
    const auto claimsMore = Hex("E8 03 02 00 03 00 A5 A5 A5 A5 A5 A5 E8 03");
    // A data request whose signal groups read as responses 7 and 8.
    auto request = Telegram(kS21ConfigSize, 1, 2, 0);
    // Response 1; telegram 2 of 10 bytes claiming 200; responses 3..21; a
    // telegram of 500 bytes, 250 in the first write; response 23.
    const auto claims200 = Join({responses(1, 1), Hex("C8 00 02 00 03 00 A5 A5 A5 A5"), responses(3, 21)});
    const auto fiveHundred = Telegram(500, 22, 5);
    const auto pausedIn = [&](std::chrono::milliseconds pause) {
        return std::pair{std::vector<std::vector<uint8_t>>{Join({claims200, {fiveHundred.begin(), fiveHundred.begin() + 250}}),
                                                          Join({{fiveHundred.begin() + 250, fiveHundred.end()}, responses(23, 23)})},
                         std::vector<std::chrono::milliseconds>{0ms, pause}};
    };
    const auto inside = Hex("0E 00 07 00 01 00 (00)*8 0E 00 08 00 01 00");
    std::copy(inside.begin(), inside.end(), request.begin() + 14);

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> writes;
        std::vector<std::chrono::milliseconds> after; // before each write
        uint16_t expected;                            // Seq.Counter Recv before
        uint32_t received, seqErrors;
        std::string error;
    };
    const Case cases[] = {
        {"44 bytes in one write, nothing wrong in them", {fortyFour}, {0ms}, 4, 2, 0, ""},
        {"the same 44 bytes, the second telegram's last 24 in a second write",
         {{fortyFour.begin(), fortyFour.begin() + 20}, {fortyFour.begin() + 20, fortyFour.end()}}, {0ms, 10ms}, 4, 2,
         0, ""},
        {"one flipped bit in response 40's length, 131 responses in one write", {flipped}, {0ms}, 0, 130, 1,
         "14 received bytes began no valid telegram and were skipped"},
        {"one telegram a write: a header given up after the hold, the next response already behind it",
         {responses(1, 1), claimsMore, responses(3, 3), responses(4, 4)}, {0ms, 500ms, 1500ms, 1000ms}, 0, 3, 1,
         "Incomplete telegram dropped after 2000 ms (28 of 1000 bytes)"},
        {"the first data request after a connect, alone in its write, its signal groups reading as two responses",
         {request, responses(2, 2), responses(3, 3)}, {0ms, 100ms, 100ms}, 0, 2 + 1 + 1, 0, ""},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The claim costs telegram 2 alone, whatever the peer's pause, as long
    // as it is shorter than the hold.
    for (const auto pause : {0ms, 99ms, 100ms, 150ms, 1000ms, 1999ms}) {
        auto [writes, after] = pausedIn(pause);
        all.push_back({"a claim of 200 bytes over 10, the peer pausing in a later telegram", std::move(writes),
                       std::move(after), 0, 22, 1, "10 received bytes began no valid telegram and were skipped"});
    }
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    for (const Case& c : all) {
        SCOPED_TRACE(c.name + std::string(", after ") + std::to_string(c.after.back().count()) + " ms");
        std::vector<uint8_t> stream;
        std::vector<Write> writes;
        for (size_t k = 0; k < c.writes.size(); ++k) {
            writes.push_back({stream.size(), stream.size() + c.writes[k].size(), c.after[k]});
            stream.insert(stream.end(), c.writes[k].begin(), c.writes[k].end());
        }
        const Counted got = Deliver(peer, stream, writes, c.expected);
        EXPECT_EQ(got.received, c.received);
        EXPECT_EQ(got.seqErrors, c.seqErrors);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.held, 0u);
    }
}

// The cutter alone, its room exactly as large as the bytes, so that the
// sanitizers see a read past them: a searched telegram whose end holds a
// sequence number but not a whole header.
TEST(S21Streams, ACutReadsNothingPastTheBytesHeld)
{
    const auto two = Join({Telegram(kS21StatusSize, 1, 1), Telegram(kS21StatusSize, 2, 1)});
    const std::vector<uint8_t> tails[] = {Hex("0E 00 04 00"), Hex("0E 00 04 00 01"), Hex("0E 00 03 00 01")};
    for (const auto& tail : tails) {
        SCOPED_TRACE(wbtest::ToHex(tail));
        const auto bytes = Join({two, tail});
        CS21StreamCutter cutter;
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        std::copy(bytes.begin(), bytes.end(), cutter.Space(bytes.size()));
        cutter.Received(bytes.size(), now);
        size_t taken = 0;
        const auto take = [&](const uint8_t*, size_t length) { taken += length; };
        size_t skipped = cutter.Cut(now, kHold, take).skipped;
        now += kHold + 1ms;
        skipped += cutter.Cut(now, kHold, take).skipped;
        EXPECT_EQ(taken, two.size());
        EXPECT_EQ(skipped, tail.size());
        EXPECT_EQ(cutter.HeldBytes(), 0u);
    }
}

// No byte is decided before it has been held for the hold: a claim whose
// header came a moment after other bytes still held, and whose rest comes
// within the hold of that header (but after the hold of the bytes before
// it), came whole in time and is taken whole. (Reads that close together
// share one time, the later one's.)
TEST(S21Streams, NoByteIsDecidedBeforeItHasBeenHeldForTheHold)
{
    const auto first = Telegram(kS21StatusSize, 1, 1);
    const auto stray = Hex("00 00 00"); // held until the claim behind them is decided
    const auto claim = Telegram(kS21ConfigSize, 2, 2);
    const auto behind = Telegram(kS21StatusSize, 3, 1);
    const std::vector<uint8_t> claimHead(claim.begin(), claim.begin() + 10);
    const auto rest = Join({std::vector<uint8_t>(claim.begin() + 10, claim.end()), behind});
    for (const auto gap : {1ms, 20ms, 100ms}) {
        SCOPED_TRACE(std::to_string(gap.count()) + " ms between the first read and the claim's header");
        CS21StreamCutter cutter;
        std::vector<size_t> lengths;
        const auto take = [&](const uint8_t*, size_t length) { lengths.push_back(length); };
        CS21StreamCutter::Outcome out;
        const auto cut = [&](std::chrono::steady_clock::time_point now) {
            const auto o = cutter.Cut(now, kHold, take);
            out.skipped += o.skipped;
            out.dropped |= o.dropped;
        };
        const auto feed = [&](const std::vector<uint8_t>& bytes, std::chrono::steady_clock::time_point at) {
            std::copy(bytes.begin(), bytes.end(), cutter.Space(bytes.size()));
            cutter.Received(bytes.size(), at);
            cut(at);
        };
        const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
        feed(Join({first, stray}), t0);
        feed(claimHead, t0 + gap);
        cut(t0 + kHold); // the first read's bytes have been held for the hold
        EXPECT_EQ(cutter.NextDue(kHold), t0 + gap + kHold) << "the claim's header waits from when it came";
        EXPECT_EQ(cutter.HeldBytes(), (gap < kHold / kS21ArrivalsPerHold ? stray.size() : 0) + claimHead.size())
            << "the stray bytes wait as long as the read they share a time with";
        feed(rest, t0 + gap + kHold - 1ms);
        const auto end = cutter.Finish(take);
        EXPECT_FALSE(out.dropped || end.dropped);
        EXPECT_EQ(out.skipped + end.skipped, stray.size());
        EXPECT_EQ(lengths, (std::vector<size_t>{first.size(), claim.size(), behind.size()}));
    }
}
