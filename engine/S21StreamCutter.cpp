#include "engine/S21StreamCutter.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace {
constexpr size_t kHeaderSize = 6;   // length, sequence, message number
constexpr size_t kMaxArrivals = 16; // beyond this the two oldest merge, the younger's bytes counting as older
constexpr size_t kNone = SIZE_MAX;
// How many sequence numbers on from the last telegram taken a telegram still
// continues it: the one with the wrong header and one the peer never sent
// may lie between.
constexpr int kSequenceReach = 4;
// How many telegrams in a row a header found by searching must begin to be
// believed, unless they reach the end of what has arrived.
constexpr int kRunToBelieve = 3;
// A claim whose end came in a later read than its header and is the end of
// what has arrived waits this share of the hold for more bytes.
constexpr int kSettleShare = 20;

// A header is taken only when its length fits its kind: a watchdog response
// is at most 14 bytes, a configuration telegram at most 334, any other
// message at most the longest telegram a peer may send.
bool IsConsistentHeader(const uint8_t* p)
{
    const size_t length = wb::GetU16LE(p);
    size_t longest = size_t(kS21MaxTelegram);
    switch (wb::GetU16LE(p + 4)) {
    case 1: longest = kS21StatusSize; break;
    case 2: longest = kS21ConfigSize; break;
    default: break;
    }
    return length >= kHeaderSize && length <= longest;
}

size_t Length(const uint8_t* header) { return wb::GetU16LE(header); }
uint16_t Sequence(const uint8_t* header) { return wb::GetU16LE(header + 2); }

// Is `seq` 1 to kSequenceReach sequence numbers on from `from`?
bool Continues(uint16_t from, uint16_t seq)
{
    for (int k = 0; k < kSequenceReach; ++k)
        if ((from = S21NextSequence(from)) == seq)
            return true;
    return false;
}

// What the bytes at the claimed end of a whole telegram say of its length.
enum class End {
    kArrived,   // there are none yet
    kOpen,      // too few yet for a sequence number
    kNext,      // a header with the next sequence number and a possible length
    kGap,       // a header a few sequence numbers on (telegrams lost between), or
                // the next one that does not lead on (its own length wrong)
    kPlausible, // a header out of sequence that may still begin a telegram
    kWrong,     // bytes that begin no telegram
};
bool BearsOut(End end) { return end == End::kArrived || end == End::kOpen || end == End::kNext; }

} // namespace

// The judgement of the bytes held at one cut.
struct CS21StreamCutter::Scan {
    enum class Verdict {
        kDead,     // begins no telegram, nor will with more bytes
        kKeep,     // may begin one once more bytes come; holds nothing up
        kWait,     // continues the sequence, not judged yet: the search waits for it
        kBelieved, // a telegram
    };
    struct Found {
        size_t at;
        bool believed; // else it waits to be judged
    };
    // Where a run of telegrams, each ending where the next with the next
    // sequence number begins, ends.
    enum class RunEnd {
        kLongEnough, // it has kRunToBelieve telegrams
        kArrived,    // at the end of what has arrived
        kOpen,       // on a claim not judged yet
        kBroken,     // on bytes that do not go on with it
    };
    struct Run {
        int telegrams;
        RunEnd end;
        bool meetsItsEnd = false; // one of them ends where the telegram searched ends
        size_t openAt = kNone;    // where the claim not judged yet begins, when open
    };

    const CS21StreamCutter& cutter;
    const uint8_t* b;
    size_t size;
    Clock::time_point now;
    Clock::duration hold;
    std::optional<uint16_t> last;
    size_t expired = kNone; // the first header whose claim was given up for its age
    size_t searchedEnd = kNone; // the claimed end of the telegram searched inside, if any
    std::optional<uint16_t> searchedEndSeq{}; // and the sequence number there, when it continues the sequence

    // Does the header at `pos` continue the sequence of the last telegram
    // taken (and, inside a telegram that ends on a later one of that
    // sequence, come before that one)?
    bool InReach(size_t pos) const
    {
        const uint16_t seq = Sequence(b + pos);
        return (!last || Continues(*last, seq)) && (!searchedEndSeq || Continues(seq, *searchedEndSeq));
    }
    bool Old(size_t pos) const { return cutter.HeldTooLong(pos, now, hold); }
    // A claim ending at `end` cannot be judged yet: its end has not come,
    // or comes with a read that had more behind it.
    bool Unjudged(size_t end) const { return end > size || (cutter.m_readFull && end + 4 > size); }

    // The run starting with the consistent header at `pos`.
    Run RunFrom(size_t pos) const
    {
        bool meets = false;
        for (int telegrams = 0;; ++telegrams) {
            const size_t end = pos + Length(b + pos);
            if (Unjudged(end))
                return {telegrams, RunEnd::kOpen, meets, pos};
            meets = meets || end == searchedEnd;
            if (telegrams + 1 == kRunToBelieve)
                return {telegrams + 1, RunEnd::kLongEnough, meets};
            if (end == size)
                return {telegrams + 1, RunEnd::kArrived, meets};
            if (size - end < kHeaderSize)
                return {telegrams + 1, RunEnd::kOpen, meets, end};
            if (!IsConsistentHeader(b + end) || Sequence(b + end) != S21NextSequence(Sequence(b + pos)))
                return {telegrams + 1, RunEnd::kBroken, meets};
            pos = end;
        }
    }

    // What the bytes at the claimed end of the whole telegram at `pos` say
    // of its length.
    End EndOf(size_t pos) const
    {
        const size_t end = pos + Length(b + pos);
        const size_t rest = size - end;
        if (rest == 0)
            return End::kArrived;
        if (rest < 4)
            return End::kOpen;
        const uint16_t seq = Sequence(b + pos), there = Sequence(b + end);
        const size_t length = Length(b + end);
        const bool possible = length >= kHeaderSize && length <= size_t(kS21MaxTelegram);
        if (there == S21NextSequence(seq)) {
            if (!possible)
                return End::kGap; // the next one, its own length wrong
            // The next one, unless it does not lead on in turn: bytes that
            // read as the next header are rarely followed by the one after.
            const size_t after = end + length;
            return after + 4 > size || Sequence(b + after) == S21NextSequence(there) ? End::kNext : End::kGap;
        }
        if (Continues(seq, there))
            return End::kGap;
        if (!possible)
            return End::kWrong;
        if (rest < kHeaderSize)
            return End::kPlausible; // its message number is not in yet
        if (!IsConsistentHeader(b + end))
            return End::kWrong;
        // Out of sequence, a telegram all the same when telegrams run on from
        // it, or from its own end, or when that cannot be judged yet.
        const Run run = RunFrom(end);
        if (run.end != RunEnd::kBroken)
            return End::kPlausible;
        const size_t after = end + length;
        return run.telegrams == 1 && IsConsistentHeader(b + after) && RunFrom(after).end == RunEnd::kLongEnough
                   ? End::kPlausible
                   : End::kWrong;
    }

    // Where a search looks: at bytes that began no telegram, or inside a
    // whole telegram whose end is a header (out of sequence, or after a
    // gap), or is no header.
    enum class Against { kNothing, kTelegramEndingOnAHeader, kTelegramEndingOnNoHeader };

    // A header found by searching, not where a telegram ended, is believed
    // when the run it starts is long enough: bytes that only read as a
    // header rarely do so more than once or twice in a row. Continuing the
    // sequence, so is a run of two or more that ends where the telegram
    // searched claims to end (its header claimed them), and a run of two
    // (with no sequence yet, of one) that reaches the end of what has
    // arrived. Against bytes that began
    // no telegram, what waited a whole hold with nothing behind it to deny
    // it is believed then; against a telegram, it is not. `strong`: believed
    // for a long enough run; `openAt`: for one that waits with whole
    // telegrams, where the claim it waits on begins.
    Verdict Judge(size_t pos, Against against, bool& strong, size_t& openAt)
    {
        strong = false;
        openAt = kNone;
        if (size - pos < kHeaderSize)
            return Verdict::kKeep;
        if (!IsConsistentHeader(b + pos))
            return Verdict::kDead;
        const bool inReach = InReach(pos);
        const Run run = RunFrom(pos);
        if (run.end == RunEnd::kLongEnough || (inReach && run.meetsItsEnd && run.telegrams >= 2)) {
            strong = true;
            return Verdict::kBelieved;
        }
        if (run.end == RunEnd::kArrived && inReach && (run.telegrams >= 2 || !last))
            return Verdict::kBelieved;
        if (run.end == RunEnd::kBroken)
            return Verdict::kDead;
        if (Old(pos)) {
            if (run.telegrams > 0)
                return against == Against::kNothing ? Verdict::kBelieved : Verdict::kDead;
            expired = std::min(expired, pos); // its own claim given up
            return Verdict::kDead;
        }
        // Against a telegram whose end is a header, a claim that cannot be
        // judged yet is no reason to doubt it; a whole telegram leading on
        // to one is.
        const bool waits = against != Against::kTelegramEndingOnAHeader || run.telegrams > 0;
        if (run.telegrams > 0)
            openAt = run.openAt;
        return inReach && last && waits ? Verdict::kWait : Verdict::kKeep;
    }

    // Where the run starting at `pos` ends, followed for at most a few
    // dozen telegrams: how much of the bytes it explains.
    size_t RunReach(size_t pos) const
    {
        for (int telegrams = 0; telegrams < 64; ++telegrams) {
            const size_t end = pos + Length(b + pos);
            if (end > size || size - end < kHeaderSize || !IsConsistentHeader(b + end) ||
                Sequence(b + end) != S21NextSequence(Sequence(b + pos)))
                return std::min(end, size);
            pos = end;
        }
        return pos;
    }

    // How many sequence numbers on from the last telegram taken the header
    // at `pos` is (1 when there is none).
    int Step(size_t pos) const
    {
        if (!last)
            return 1;
        uint16_t seq = *last;
        for (int k = 1; k <= kSequenceReach; ++k)
            if ((seq = S21NextSequence(seq)) == Sequence(b + pos))
                return k;
        return kSequenceReach + 1;
    }

    // The first telegram in [from, limit) that continues the sequence, or
    // that does and waits to be judged, unless a long enough run continuing
    // the sequence starts behind that, before the claim it waits on. Of
    // telegrams continuing it, one starting inside another's claim wins
    // when its run goes on further, or as far and continues the sequence
    // more closely (and one that starts past `limit` then leaves nothing
    // found). Failing all that, with `outOfReach`, the first one believed
    // out of sequence, unless one continuing the sequence starts inside it.
    // `keep` gets the first position that may begin a telegram once more
    // bytes come.
    std::optional<Found> First(size_t from, size_t limit, bool outOfReach, Against against, size_t* keep)
    {
        std::optional<Found> waiting, other, best;
        size_t waitingOpenAt = kNone; // inside the claim there, nothing is judged before it
        int bestStep = 0;
        size_t bestReach = 0;
        size_t until = limit; // the end of the claim of `best` or `other`
        for (size_t pos = from; pos < (best ? std::min(until, size) : std::min(limit, until)); ++pos) {
            bool strong = false;
            size_t openAt = kNone;
            switch (Judge(pos, against, strong, openAt)) {
            case Verdict::kDead: break;
            case Verdict::kKeep:
                if (keep && *keep == kNone)
                    *keep = pos;
                break;
            case Verdict::kWait:
                if (!waiting && !best) {
                    waiting = Found{pos, false};
                    waitingOpenAt = openAt;
                }
                break;
            case Verdict::kBelieved:
                if (InReach(pos)) {
                    // A run that waits, with whole telegrams, gives way only
                    // to one that goes on past them.
                    const bool shielded =
                        waitingOpenAt != kNone && (pos >= waitingOpenAt || RunReach(pos) <= waitingOpenAt);
                    if (waiting && !best && (!strong || shielded))
                        return waiting;
                    const int step = Step(pos);
                    const size_t reach = RunReach(pos);
                    const bool better = !best || reach > bestReach || (reach == bestReach && step < bestStep);
                    if (best && better && pos >= limit)
                        return std::nullopt; // past the bytes searched: what it claimed was no telegram
                    if (better) {
                        best = Found{pos, true};
                        bestStep = step;
                        bestReach = reach;
                        until = pos + Length(b + pos);
                    }
                } else if (outOfReach && !other && !waiting && !best) {
                    other = Found{pos, true};
                    until = pos + Length(b + pos);
                }
                break;
            }
        }
        if (best)
            return best;
        return waiting ? waiting : other;
    }
};

uint8_t* CS21StreamCutter::Space(size_t n)
{
    m_spaceAt = m_rx.size();
    m_room = n;
    m_rx.resize(m_spaceAt + n);
    return m_rx.data() + m_spaceAt;
}

void CS21StreamCutter::Received(size_t got, Clock::time_point at)
{
    m_rx.resize(m_spaceAt + got);
    m_readFull = got != 0 && got == m_room;
    if (got == 0)
        return;
    const uint64_t end = m_rxStart + m_rx.size();
    if (!m_arrivals.empty() && m_arrivals.back().at == at) {
        m_arrivals.back().end = end;
        return;
    }
    if (m_arrivals.size() == kMaxArrivals) {
        m_arrivals[1].at = m_arrivals[0].at;
        m_arrivals.erase(m_arrivals.begin());
    }
    m_arrivals.push_back({end, at});
}

bool CS21StreamCutter::ArrivedWithTheLast(size_t pos) const
{
    return m_arrivals.size() < 2 || m_rxStart + pos >= m_arrivals[m_arrivals.size() - 2].end;
}

bool CS21StreamCutter::Settled(Clock::time_point now, Clock::duration hold) const
{
    return m_arrivals.empty() || now - m_arrivals.back().at >= hold / kSettleShare;
}

bool CS21StreamCutter::HeldTooLong(size_t pos, Clock::time_point now, Clock::duration hold) const
{
    const uint64_t offset = m_rxStart + pos;
    for (const Arrival& a : m_arrivals)
        if (offset < a.end)
            return now - a.at >= hold;
    return false;
}

void CS21StreamCutter::GiveUp(size_t pos, size_t claimed)
{
    if (!m_lastDrop || m_rxStart + pos >= m_lastDrop->claimEnd)
        m_lastDrop = {m_rxStart + pos + (claimed != 0 ? claimed : m_rx.size() - pos), m_rx.size() - pos, claimed};
}

CS21StreamCutter::Outcome CS21StreamCutter::Cut(Clock::time_point now, Clock::duration hold, const Take& take)
{
    const uint8_t* b = m_rx.data();
    const size_t size = m_rx.size();
    Scan scan{*this, b, size, now, hold, m_lastSeq};
    Outcome out;
    size_t pos = 0;
    m_settling = false;
    // Takes the telegram at `at`, whose end says `said`.
    const auto takeAt = [&](size_t at, End said) {
        const size_t length = Length(b + at);
        // Where it ends a telegram begins, surely when its end bore it out;
        // not when the bytes there begin none.
        m_boundary = BearsOut(said) ? Boundary::kSure : said == End::kWrong ? Boundary::kNone : Boundary::kDoubtful;
        take(b + at, length);
        m_lastSeq = scan.last = Sequence(b + at);
        // A telegram taken shows a claim given up before it wrong beyond it.
        if (m_lastDrop && m_lastDrop->claimEnd > m_rxStart + at)
            m_lastDrop->claimEnd = m_rxStart + at;
        return at + length;
    };
    // Moves on to `to`; a claim given up for its age on the way is named.
    const auto skipTo = [&](size_t to) {
        if (scan.expired < to) {
            GiveUp(scan.expired, Length(b + scan.expired));
            out.dropped = true;
        }
        scan.expired = kNone;
        out.skipped += to - pos;
        pos = to;
    };
    while (size - pos >= kHeaderSize) {
        if (m_boundary == Boundary::kNone) {
            size_t keep = kNone;
            const auto found = scan.First(pos, size, true, Scan::Against::kNothing, &keep);
            if (found && found->believed) {
                skipTo(found->at);
                pos = takeAt(pos, scan.EndOf(pos));
                continue;
            }
            skipTo(std::min(keep, found ? found->at : size));
            break;
        }
        if (!IsConsistentHeader(b + pos)) {
            m_boundary = Boundary::kNone;
            continue;
        }
        const size_t length = Length(b + pos), end = pos + length;
        // The end of what has arrived bears out a claim that came with it.
        // One whose end came later may have ended where a read did: it waits
        // a moment for more bytes.
        const bool settling = end + 4 > size && !ArrivedWithTheLast(pos) && !Settled(now, hold);
        if (scan.Unjudged(end) || settling) {
            if (!HeldTooLong(pos, now, hold)) {
                m_settling = settling && !scan.Unjudged(end);
                break;
            }
            if (end > size) {
                // Its rest did not come within the hold: the header was
                // wrong, and the bytes behind it are searched.
                GiveUp(pos, length);
                out.dropped = true;
                m_boundary = Boundary::kNone;
                skipTo(pos + 1);
                continue;
            }
            // Whole, and nothing came behind it within the hold: it is
            // judged by what has come.
        }
        const End said = scan.EndOf(pos);
        if (!BearsOut(said) || m_boundary == Boundary::kDoubtful) {
            // Its end is not the next telegram, or it begins where one ended
            // on a doubtful header. A telegram continuing the sequence
            // inside it shows its length wrong; when its end begins no
            // telegram at all, so does one out of sequence.
            // (The first telegram of a stream starts the sequence it is searched by.)
            if (!scan.last)
                scan.last = Sequence(b + pos);
            const bool bare = said == End::kWrong;
            scan.searchedEnd = end;
            if (said == End::kGap && (!m_lastSeq || Continues(*m_lastSeq, Sequence(b + end))))
                scan.searchedEndSeq = Sequence(b + end);
            const auto against =
                bare ? Scan::Against::kTelegramEndingOnNoHeader : Scan::Against::kTelegramEndingOnAHeader;
            const auto inside = scan.First(pos + 1, end, bare, against, nullptr);
            scan.last = m_lastSeq;
            scan.searchedEnd = kNone;
            scan.searchedEndSeq.reset();
            if (inside && !inside->believed)
                break; // judged when the bytes of that claim come
            if (inside) {
                skipTo(inside->at);
                pos = takeAt(pos, scan.EndOf(pos));
                continue;
            }
            scan.expired = kNone; // what expired inside it goes with it
        }
        pos = takeAt(pos, said);
    }
    if (pos < size && size - pos < kHeaderSize && HeldTooLong(pos, now, hold)) {
        // The first bytes of a header whose rest did not come in time; or,
        // inside the claim of a header given up before, more of that
        // telegram, which is what the error goes on naming. Bytes of no
        // whole header claim nothing, whatever their first two read as.
        GiveUp(pos, 0);
        out.dropped = true;
        m_boundary = Boundary::kNone;
        skipTo(size);
    }
    m_rx.erase(m_rx.begin(), m_rx.begin() + ptrdiff_t(pos));
    m_rxStart += pos;
    while (!m_arrivals.empty() && m_arrivals.front().end <= m_rxStart)
        m_arrivals.erase(m_arrivals.begin());
    return out;
}

std::optional<CS21StreamCutter::Clock::time_point> CS21StreamCutter::NextDue(Clock::time_point now,
                                                                              Clock::duration hold) const
{
    if (m_rx.empty() || m_arrivals.empty())
        return std::nullopt;
    std::optional<Clock::time_point> due;
    if (m_settling && m_arrivals.back().at + hold / kSettleShare > now)
        due = m_arrivals.back().at + hold / kSettleShare;
    for (const Arrival& a : m_arrivals)
        if (a.at + hold > now)
            return due ? std::min(*due, a.at + hold) : a.at + hold;
    return due;
}

void CS21StreamCutter::Reset()
{
    m_rx.clear();
    m_rxStart = 0;
    m_arrivals.clear();
    m_lastSeq.reset();
    m_boundary = Boundary::kSure;
    m_settling = false;
    m_lastDrop.reset();
    m_readFull = false;
}
