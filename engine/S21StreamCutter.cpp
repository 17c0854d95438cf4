#include "engine/S21StreamCutter.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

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
// A claim whose end is the end of what has arrived, unless it begins the
// bytes that came last and continues the sequence by one, waits this share
// of the hold for more bytes; so does a run or chain of telegrams ending
// there.
constexpr int kSettleShare = 20;

size_t Length(const uint8_t* header) { return wb::GetU16LE(header); }
uint16_t Sequence(const uint8_t* header) { return wb::GetU16LE(header + 2); }
uint16_t Message(const uint8_t* header) { return wb::GetU16LE(header + 4); }

// A header is taken only when its length fits its kind: a watchdog response
// is at most 14 bytes, a configuration telegram at most 334, any other
// message at most the longest telegram a peer may send.
bool IsConsistentHeader(const uint8_t* p)
{
    const size_t length = Length(p);
    size_t longest = size_t(kS21MaxTelegram);
    switch (Message(p)) {
    case 1: longest = kS21StatusSize; break;
    case 2: longest = kS21ConfigSize; break;
    default: break;
    }
    return length >= kHeaderSize && length <= longest;
}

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

// What a chain of telegrams is worth: each in sequence after the one before,
// the bytes between them skipped. Fewer breaks in it (bytes skipped, sequence
// numbers skipped) are worth more, then more telegrams (a data request
// counting two, as the link counts it).
struct Worth {
    int64_t breaks = 0, counts = 0;
    bool operator<(const Worth& o) const { return breaks != o.breaks ? breaks > o.breaks : counts < o.counts; }
};
int64_t Counts(const uint8_t* header) { return Message(header) == 2 ? 2 : 1; }

// What judging one cut works in, kept from cut to cut so that a damaged
// stream costs no allocation a read. Cuts on one thread run one at a time.
struct ChainRoom {
    struct Seen {
        size_t pos;
        Worth chain, best; // its chain, and the best of any with its sequence number at or after it
    };
    std::vector<Worth> chains[2];                           // see Scan::ChainFrom
    std::unordered_map<uint16_t, std::vector<Seen>> bySeq;  // positions falling
    std::vector<uint16_t> seqsSeen;                         // the keys of bySeq filled by the last build
    std::vector<std::pair<size_t, Worth>> any;              // the best of any at or after a position, falling

    void StartBuild()
    {
        // The map keeps the sequence numbers of earlier cuts; past a few
        // thousand it starts afresh rather than grow with the stream.
        if (bySeq.size() > 4096)
            bySeq.clear();
        for (const uint16_t seq : seqsSeen)
            if (const auto it = bySeq.find(seq); it != bySeq.end())
                it->second.clear();
        seqsSeen.clear();
        any.clear();
    }
};
ChainRoom& Room()
{
    static thread_local ChainRoom room;
    return room;
}

} // namespace

// The judgement of the bytes held at one cut.
struct CS21StreamCutter::Scan {
    enum class Verdict {
        kDead,     // begins no telegram, nor will with more bytes
        kKeep,     // may begin one once more bytes come; holds nothing up
        kWait,     // continues the sequence, not judged yet: the search waits for it
        kBelieved, // a telegram
    };
    // Where a search looks: at bytes that began no telegram, or inside a
    // whole telegram whose end is a header (out of sequence, or after a
    // gap), or is no header.
    enum class Against { kNothing, kTelegramEndingOnAHeader, kTelegramEndingOnNoHeader };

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
    std::optional<uint16_t> anchor; // the last one taken that continued the sequence
    size_t expired = kNone; // the first header whose claim was given up for its age
    size_t searchedEnd = kNone; // the claimed end of the telegram searched inside, if any
    std::optional<uint16_t> searchedEndSeq{}; // and the sequence number there, when it continues the sequence
    int searchedStep = 1; // how many sequence numbers on the telegram searched inside is (Step)
    // The best chains starting with each whole telegram at or after
    // `chainsFrom`, of what has arrived, as it may go on and as it may
    // break off (in Room().chains); made when first asked for.
    size_t chainsFrom[2] = {kNone, kNone};
    // The end of what has arrived waits for no more.
    const bool nothingMore = size != 0 && cutter.HeldTooLong(size - 1, now, hold);
    const bool settled = cutter.Settled(now, hold); // nothing came for a moment

    // Does the header at `pos` continue the sequence of the last telegram
    // taken (and, inside a telegram that ends on a later one of that
    // sequence, come before that one)?
    bool InReach(size_t pos) const
    {
        const uint16_t seq = Sequence(b + pos);
        return FollowsOn(seq) && (!searchedEndSeq || Continues(seq, *searchedEndSeq));
    }
    // Does `seq` continue the sequence: the last telegram taken's, or,
    // when that one jumped out of it, the one before?
    bool FollowsOn(uint16_t seq) const
    {
        return !last || Continues(*last, seq) || (anchor && *anchor != *last && Continues(*anchor, seq));
    }
    bool Old(size_t pos) const { return cutter.HeldTooLong(pos, now, hold); }
    // A claim ending at `end` cannot be judged yet: its end has not come,
    // or comes with a read that had more behind it.
    bool Unjudged(size_t end) const { return end > size || (cutter.m_readFull && end + 4 > size); }

    // The best chain of telegrams, within what has arrived, that starts with
    // the whole telegram at `pos`: each one after it starts at or after the
    // end of the one before, best where it ends and continues its sequence
    // by one; bytes skipped between them, or sequence numbers skipped, make
    // a break, and a sequence given up for another two. A chain that ends where
    // what has arrived ends, or on bytes that may yet begin the next
    // telegram, has no break there; unless `breakingOff`, when only one that
    // ends where what has arrived ends, after which no more is waited for,
    // has none.
    // Where no whole telegram starts, the worth is that of an empty chain
    // with no break: a claim not yet whole is not held against.
    Worth ChainFrom(size_t pos, bool breakingOff = false)
    {
        if (nothingMore)
            breakingOff = false; // the same then
        ChainRoom& room = Room();
        auto& chainsFrom = this->chainsFrom[breakingOff];
        auto& chains = room.chains[breakingOff];
        if (chainsFrom == kNone || pos < chainsFrom) {
            chainsFrom = pos;
            chains.assign(size - pos, Worth{});
            room.StartBuild();
            auto& bySeq = room.bySeq;
            auto& any = room.any;
            for (size_t at = size; at-- > pos;) {
                if (size - at < kHeaderSize || !IsConsistentHeader(b + at) || at + Length(b + at) > size)
                    continue;
                const size_t end = at + Length(b + at);
                const uint16_t seq = Sequence(b + at);
                const bool open = !settled && !breakingOff && (size - end < 4 ||
                                                   (Continues(seq, Sequence(b + end)) &&
                                                    (size - end < kHeaderSize ||
                                                     (IsConsistentHeader(b + end) && end + Length(b + end) > size))));
                Worth rest{(end == size && !breakingOff) || open ? 0 : 1, 0};
                const auto nearestAfter = [&](const auto& seen) {
                    return std::partition_point(seen.begin(), seen.end(),
                                                [&](const auto& e) { return e.first >= end; });
                };
                if (const auto after = nearestAfter(any); after != any.begin())
                    rest = std::max(rest, Worth{(after - 1)->second.breaks + 2, (after - 1)->second.counts});
                uint16_t next = seq;
                for (int k = 0; k < kSequenceReach; ++k) {
                    next = S21NextSequence(next);
                    const auto it = bySeq.find(next);
                    if (it == bySeq.end())
                        continue;
                    const auto& seen = it->second;
                    const auto after = std::partition_point(seen.begin(), seen.end(),
                                                            [&](const ChainRoom::Seen& e) { return e.pos >= end; });
                    if (after == seen.begin())
                        continue;
                    const ChainRoom::Seen& nearest = *(after - 1);
                    rest = std::max(rest, Worth{nearest.best.breaks + 1, nearest.best.counts});
                    if (k == 0 && nearest.pos == end)
                        rest = std::max(rest, nearest.chain);
                }
                const Worth chain{rest.breaks, rest.counts + Counts(b + at)};
                chains[at - pos] = chain;
                auto& seen = bySeq[seq];
                if (seen.empty())
                    room.seqsSeen.push_back(seq);
                seen.push_back({at, chain, seen.empty() ? chain : std::max(chain, seen.back().best)});
                any.push_back({at, any.empty() ? chain : std::max(chain, any.back().second)});
            }
        }
        return chains[pos - chainsFrom];
    }

    // The worth of the chain starting with the whole telegram at `pos` when
    // it follows the last one taken: one that gives its sequence up is a
    // break.
    Worth Following(size_t pos, bool breakingOff = false)
    {
        Worth w = ChainFrom(pos, breakingOff);
        if (!FollowsOn(Sequence(b + pos)))
            ++w.breaks;
        return w;
    }

    // The same, for the telegram where the last one taken ended: sequence
    // numbers skipped before it are a break.
    Worth Standing(size_t pos, bool breakingOff = false)
    {
        Worth w = Following(pos, breakingOff);
        if (Step(pos) != 1)
            ++w.breaks;
        return w;
    }

    // The same, for a telegram reached by skipping bytes: they are a break.
    Worth Skipping(size_t pos)
    {
        Worth w = Following(pos);
        ++w.breaks;
        return w;
    }

    // The telegram in [from, limit) that continues the sequence, is
    // believed or waits to be judged, and from which the stream goes on
    // best by `worth`, when better than `than`.
    template <class WorthOf>
    std::optional<Found> BestIn(size_t from, size_t limit, Against against, Worth than, const WorthOf& worth)
    {
        std::optional<Found> best;
        for (size_t pos = from; pos + kHeaderSize <= std::min(limit, size); ++pos) {
            if (!IsConsistentHeader(b + pos) || !InReach(pos))
                continue;
            const Worth w = worth(pos);
            if (!(than < w))
                continue;
            const Verdict verdict = Judge(pos, against);
            if (verdict == Verdict::kBelieved || verdict == Verdict::kWait) {
                best = Found{pos, verdict == Verdict::kBelieved};
                than = w;
            }
        }
        return best;
    }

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
            if (end == size) {
                // Where what has arrived ends, a run goes on only with a
                // claim that came with the last read, or that nothing
                // followed for a moment, or that waited a whole hold.
                if (telegrams == 0 || settled || Old(pos))
                    return {telegrams + 1, RunEnd::kArrived, meets};
                return {telegrams, RunEnd::kOpen, meets, pos};
            }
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
        assert(end <= size); // only a whole telegram has an end to judge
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
    Verdict Judge(size_t pos, Against against)
    {
        bool strong = false;
        size_t openAt = kNone;
        return Judge(pos, against, strong, openAt);
    }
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
            if (run.telegrams == 0) {
                expired = std::min(expired, pos); // its own claim given up
                return Verdict::kDead;
            }
            // Its telegrams waited a whole hold, and so did the bytes behind
            // them: nothing came to deny them.
            if (Old(std::min(run.openAt, size - 1)))
                return against == Against::kNothing ? Verdict::kBelieved : Verdict::kDead;
        }
        // Against a telegram whose end is a header, a claim that cannot be
        // judged yet is no reason to doubt it; a whole telegram leading on
        // to one is.
        const bool waits =
            against != Against::kTelegramEndingOnAHeader || run.telegrams > 0 || Step(pos) < searchedStep;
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
        int step = kSequenceReach + 1;
        for (const auto from : {last, anchor}) {
            uint16_t seq = from ? *from : *last;
            for (int k = 1; k < step; ++k)
                if ((seq = S21NextSequence(seq)) == Sequence(b + pos))
                    step = k;
        }
        return step;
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
                } else if (best && against == Against::kNothing &&
                           ChainFrom(best->at).breaks > ChainFrom(pos).breaks)
                    return Found{pos, false}; // the stream may go on better from it: it is judged first
                break;
            case Verdict::kBelieved:
                if (InReach(pos)) {
                    // A run that waits, with whole telegrams, gives way only
                    // to one that goes on past them, and on which the stream
                    // goes on better.
                    const bool shielded =
                        waitingOpenAt != kNone && (pos >= waitingOpenAt || RunReach(pos) <= waitingOpenAt);
                    if (waiting && !best && (!strong || shielded || !(ChainFrom(waiting->at) < ChainFrom(pos))))
                        return waiting;
                    const bool better = !best || ChainFrom(best->at) < ChainFrom(pos);
                    if (best && better && pos >= limit)
                        return std::nullopt; // past the bytes searched: what it claimed was no telegram
                    if (better) {
                        best = Found{pos, true};
                        until = std::max(pos + Length(b + pos), RunReach(pos));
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
        if (waiting || !other)
            return waiting;
        // One out of sequence gives way to the one behind it that continues
        // the sequence and from which the stream goes on best, when better
        // than from it (and waits for that one to be judged).
        const auto behind =
            BestIn(until, limit, against, ChainFrom(other->at), [this](size_t pos) { return ChainFrom(pos); });
        return behind ? behind : other;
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
    m_lastStart = end - got;
}

bool CS21StreamCutter::StartsTheLast(size_t pos) const { return m_rxStart + pos == m_lastStart; }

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
    Scan scan{*this, b, size, now, hold, m_lastSeq, m_anchorSeq};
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
        const uint16_t seq = Sequence(b + at);
        if (!m_lastSeq || seq == S21NextSequence(*m_lastSeq))
            m_anchorSeq = scan.anchor = seq;
        m_lastSeq = scan.last = seq;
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
        // The end of what has arrived bears out a claim that came with it
        // and continues the sequence. One whose end came later, or that
        // does not continue the sequence by one, may have ended where a
        // read did: it waits a moment for more bytes.
        const bool settling = end + 4 > size && !Settled(now, hold) &&
                              (!StartsTheLast(pos) ||
                               (m_lastSeq && Sequence(b + pos) != S21NextSequence(*m_lastSeq)));
        // Bytes too few for a sequence number at its end wait for the rest.
        const bool endOpen = end < size && end + 4 > size;
        if (scan.Unjudged(end) || settling || endOpen) {
            if (!HeldTooLong(pos, now, hold)) {
                m_settling = settling && !scan.Unjudged(end) && !endOpen;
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
        End said = scan.EndOf(pos);
        // Bytes too few for a sequence number that nothing followed within
        // the hold do not bear its length out.
        if (said == End::kOpen)
            said = End::kPlausible;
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
            scan.searchedStep = m_lastSeq ? scan.Step(pos) : 1;
            if (said == End::kGap && (!m_lastSeq || scan.FollowsOn(Sequence(b + end))) &&
                scan.searchedStep <= kSequenceReach)
                scan.searchedEndSeq = Sequence(b + end);
            const auto against =
                bare ? Scan::Against::kTelegramEndingOnNoHeader : Scan::Against::kTelegramEndingOnAHeader;
            auto inside = scan.First(pos + 1, end, bare, against, nullptr);
            // A header at its end whose own length is wrong (or not all
            // there) may lie inside a telegram: a long run continuing the
            // sequence from inside the claim on past it shows that.
            if (!inside && scan.searchedEndSeq &&
                (size - end < kHeaderSize || !IsConsistentHeader(b + end) ||
                 Sequence(b + end) == S21NextSequence(Sequence(b + pos)))) {
                scan.searchedEndSeq.reset();
                inside = scan.First(pos + 1, end, bare, against, nullptr);
                if (inside && !(inside->believed && scan.Following(pos) < scan.Skipping(inside->at)))
                    inside.reset();
            }
            // Bytes skipped to reach the one inside are a break, unless
            // its run ends where the claim ends: the claim was its header.
            const bool meetsItsEnd = inside && scan.RunFrom(inside->at).meetsItsEnd;
            scan.last = m_lastSeq;
            scan.searchedEnd = kNone;
            scan.searchedEndSeq.reset();
            scan.searchedStep = 1;
            if (inside && !inside->believed)
                break; // judged when the bytes of that claim come
            // It is shown wrong when the stream goes on better from the one
            // inside than from it as it stands. When that depends on the
            // bytes to come, it waits a moment for them.
            if (inside) {
                const auto reaching = [&](bool breakingOff) {
                    Worth w = scan.Following(inside->at, breakingOff);
                    w.breaks += meetsItsEnd ? 0 : 1;
                    return w;
                };
                const bool surely = scan.Standing(pos) < reaching(true);
                const bool maybe = scan.Standing(pos, true) < reaching(false);
                if (maybe && !surely && !Settled(now, hold)) {
                    m_settling = true;
                    break; // judged when more bytes come, or after the moment
                }
                if (!(scan.Standing(pos) < reaching(false))) {
                    inside = scan.BestIn(pos + 1, end, Scan::Against::kTelegramEndingOnNoHeader, scan.Standing(pos),
                                         [&scan](size_t at) { return scan.Skipping(at); });
                    if (inside && !inside->believed)
                        break; // judged when the bytes of that claim come
                }
            }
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
    m_anchorSeq.reset();
    m_boundary = Boundary::kSure;
    m_settling = false;
    m_lastDrop.reset();
    m_readFull = false;
    m_lastStart = 0;
}
