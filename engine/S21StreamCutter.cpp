#include "engine/S21StreamCutter.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>

namespace {
constexpr size_t kHeaderSize = 6; // length, sequence, message number
// How many sequence numbers on a telegram still continues the chain before
// it: the one with a wrong header and one the peer never sent may lie between.
constexpr int kSequenceReach = 4;
constexpr int64_t kBreak = kS21Break;
constexpr int64_t kNewSequence = kS21NewSequence;
// Reads within this share of the hold of the first read of an entry join
// it (see Received).
constexpr int kArrivalsPerHold = kS21ArrivalsPerHold;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr size_t kMostInRace = 16;

size_t Length(const uint8_t* header) { return wb::GetU16LE(header); }
uint16_t Sequence(const uint8_t* header) { return wb::GetU16LE(header + 2); }
uint16_t Message(const uint8_t* header) { return wb::GetU16LE(header + 4); }

// A header is a candidate only when its length fits its kind: a watchdog
// response is at most 14 bytes, a configuration telegram at most 334, any
// other message at most the longest telegram a peer may send.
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

} // namespace

CS21StreamCutter::CS21StreamCutter() { Reset(); }

uint8_t* CS21StreamCutter::Space(size_t n)
{
    // The bytes held move to the front only when the room behind them is
    // short, and the buffer grows only when that is not enough either.
    if (m_begin + m_size + n > m_buf.size()) {
        if (m_size != 0)
            std::memmove(m_buf.data(), m_buf.data() + m_begin, m_size);
        m_begin = 0;
        if (m_size + n > m_buf.size())
            m_buf.resize(m_size + n);
    }
    m_spaceAt = m_size;
    return m_buf.data() + m_begin + m_size;
}

void CS21StreamCutter::LetGo(uint64_t to)
{
    const auto n = size_t(to - m_rxStart);
    m_begin += n;
    m_size -= n;
    m_rxStart = to;
    while (!m_arrivals.empty() && m_arrivals.front().end <= m_rxStart)
        m_arrivals.pop_front();
}

void CS21StreamCutter::Received(size_t got, Clock::time_point at)
{
    m_size = m_spaceAt + got;
    if (got == 0)
        return;
    // Reads within a short share of the hold of an entry's first read join
    // it and count as come with its last read: the bytes held expire a few
    // dozen times per hold, whatever the peer's pace (each expiry runs the
    // candidates over the bytes held anew), and none before its hold is up.
    if (!m_arrivals.empty() && at - m_arrivals.back().first <= m_mergeWithin) {
        m_arrivals.back().end = Frontier();
        m_arrivals.back().at = at;
    } else {
        m_arrivals.push_back({Frontier(), at, at});
    }
}

CS21StreamCutter::Node* CS21StreamCutter::Held(uint64_t id)
{
    if (id == m_root.id)
        return &m_root;
    if (m_first == m_nodes.size() || id < m_nodes[m_first].id)
        return nullptr;
    const size_t at = m_first + size_t(id - m_nodes[m_first].id);
    return at < m_nodes.size() ? &m_nodes[at] : nullptr;
}

CS21StreamCutter::Node& CS21StreamCutter::Find(uint64_t id)
{
    Node* x = Held(id);
    assert(x);
    return *x;
}

void CS21StreamCutter::ClearNodes()
{
    m_nodes.clear();
    m_first = 0;
    m_events.clear();
}

// ---- the race ---------------------------------------------------------------

// What a telegram with sequence number `seq` at `pos` costs a chain whose
// last node is `p`. Nothing where it follows where that one ends with the
// next sequence number. A break, kBreak, where bytes are skipped before it
// or where it continues the sequence a few numbers on: those are the bytes
// and the sequence numbers of telegrams given up (a damaged one, or ones
// inside a claim too long). Where it bears another sequence number, the
// peer has begun a new sequence: kNewSequence, and a break more for bytes
// skipped. The root of a new stream has no sequence yet: any follows it.
int64_t CS21StreamCutter::Cost(const Node& p, uint64_t pos, uint16_t seq)
{
    const bool follows = pos == p.end;
    if (!p.hasSeq || seq == S21NextSequence(p.seq))
        return follows ? 0 : kBreak;
    if (Continues(p.seq, seq))
        return kBreak;
    return follows ? kNewSequence : kBreak + kNewSequence;
}

// Does `y`'s chain stay worth more than `x`'s, whatever telegram comes next?
// `y` must be whole and end where what may follow `x` can begin: where `x`
// ends while the bytes behind `x` are too few for a header, else anywhere
// from here. Sequence numbers `y`, coming later in the stream, is already at
// or past are not asked about: a peer does not send them again.
bool CS21StreamCutter::Outweighs(const Node& y, const Node& x, uint64_t f) const
{
    if (&y == &x || y.out || y.end > f)
        return false;
    const bool settled = x.end + kHeaderSize <= f;
    if (y.end > (settled ? f : x.end))
        return false;
    // A claim that reaches past what has come, whose chain goes into a
    // whole telegram on a clean run from the root with it, is no telegram
    // unless that one's length is wrong. The telegram stands when it would
    // still be worth as much as the claim had the bytes behind it shown
    // that, at a break.
    const bool inside = y.pos < x.pos && x.pos < y.end;
    if (inside && x.end > f && y.lastBreak <= m_root.end && Find(x.parent).end <= y.pos && y.worth - kBreak >= x.worth)
        return true;
    // A chain that begins inside a telegram or a claim on a clean run from
    // the root, and the telegram: the bytes at and behind its end will tell
    // which is right.
    if (x.pos < y.pos && y.pos < x.end && !settled && x.lastBreak <= m_root.end)
        return false;
    // Of chains worth the same, one going into a telegram gives way to it.
    const auto more = [inside](int64_t a, int64_t b) { return inside ? a >= b : a > b; };
    // What the telegram may cost each: the least for `x`, the most for `y`.
    // Only where `x` ends, while unsettled, can it follow `x` (and `y`, when
    // `y` ends there too). No number (nullopt) stands for any sequence
    // number neither chain continues.
    const bool followsBoth = !settled && y.end == x.end;
    if (!x.hasSeq) // the start of a stream: the chain begun in it sets its sequence
        return more(y.worth - (followsBoth ? 0 : kBreak), x.worth - (settled ? kBreak : 0));
    const auto costFromX = [&](std::optional<uint16_t> seq) -> int64_t {
        if (!settled)
            return seq ? Cost(x, x.end, *seq) : kNewSequence;
        return seq ? kBreak : kBreak + kNewSequence;
    };
    const auto costFromY = [&](std::optional<uint16_t> seq) -> int64_t {
        if (followsBoth)
            return seq ? Cost(y, y.end, *seq) : kNewSequence;
        const bool continues = seq && y.hasSeq && (*seq == S21NextSequence(y.seq) || Continues(y.seq, *seq));
        return continues ? kBreak : kBreak + kNewSequence;
    };
    const auto holds = [&](std::optional<uint16_t> seq) {
        return more(y.worth - costFromY(seq), x.worth - costFromX(seq));
    };
    if (!holds(std::nullopt))
        return false;
    const bool later = y.pos > x.pos;
    uint16_t seq = x.seq;
    for (int k = 1; k <= kSequenceReach; ++k) {
        seq = S21NextSequence(seq);
        if (later && y.hasSeq && (seq == y.seq || Continues(seq, y.seq)))
            continue;
        if (!holds(seq))
            return false;
    }
    return true;
}

void CS21StreamCutter::Withdraw(Node& x)
{
    x.out = true;
    m_race.erase(std::find(m_race.begin(), m_race.end(), x.id));
}

void CS21StreamCutter::Race(Node& x, uint64_t f)
{
    if (x.out)
        return;
    for (const uint64_t id : m_race)
        if (Outweighs(Find(id), x, f)) {
            Withdraw(x);
            return;
        }
}

void CS21StreamCutter::RaceAgainst(const Node& y, uint64_t f)
{
    if (y.out)
        return;
    const std::vector<uint64_t> race = m_race;
    for (const uint64_t id : race) {
        Node& x = Find(id);
        if (!x.out && Outweighs(y, x, f))
            Withdraw(x);
    }
}

void CS21StreamCutter::Create(uint64_t pos)
{
    const uint8_t* header = At(pos);
    Node x;
    x.id = m_nextId++;
    x.pos = pos;
    x.end = pos + Length(header);
    x.seq = Sequence(header);
    x.hasSeq = true;
    x.counts = Message(header) == 2 ? 2 : 1;
    // The best chain it can end: from a candidate still in the race that
    // ended before it (the root, when none has). Of chains worth the same,
    // the one that runs on cleanly, then the one ending last.
    const auto cost = [&](const Node& p) { return Cost(p, pos, x.seq); };
    const Node* best = &m_root;
    int64_t bestWorth = m_root.worth - cost(m_root), bestCost = cost(m_root);
    bool found = false;
    for (const uint64_t id : m_race) {
        const Node& p = Find(id);
        if (p.end > pos)
            continue;
        const int64_t c = cost(p), w = p.worth - c;
        if (!found || w > bestWorth || (w == bestWorth && (c < bestCost || (c == bestCost && p.end > best->end)))) {
            found = true;
            best = &p;
            bestWorth = w;
            bestCost = c;
        }
    }
    x.worth = bestWorth + x.counts;
    x.lastBreak = bestCost == 0 ? best->lastBreak : pos;
    x.parent = best->id;
    x.depth = best->depth + 1;
    // A telegram on a clean run from the root that the next one follows
    // where it ends, with the next sequence number, is borne out.
    if (bestCost == 0 && best != &m_root)
        BearOut(*best);
    m_nodes.push_back(x);
    m_race.push_back(x.id);
}

void CS21StreamCutter::BearOut(const Node& y)
{
    // Whatever reads as telegrams inside it is none.
    if (y.lastBreak > m_root.end)
        return;
    for (const uint64_t id : std::vector<uint64_t>(m_race)) {
        Node& x = Find(id);
        if (x.pos > y.pos && x.pos < y.end)
            Withdraw(x);
    }
}

void CS21StreamCutter::Watch(const Node& x)
{
    // Candidates change standing where they become whole and where the
    // bytes behind them make a whole header.
    for (const uint64_t at : {x.end, x.end + kHeaderSize}) {
        m_events.emplace_back(at, x.id);
        std::push_heap(m_events.begin(), m_events.end(), std::greater<>());
    }
}

void CS21StreamCutter::PopEvent()
{
    std::pop_heap(m_events.begin(), m_events.end(), std::greater<>());
    m_events.pop_back();
}

uint64_t CS21StreamCutter::NextEvent()
{
    while (!m_events.empty()) {
        const auto [at, id] = m_events.front();
        const Node* x = Held(id);
        if (x && !x->out && at > m_done)
            return at;
        PopEvent();
    }
    return kNever;
}

void CS21StreamCutter::Advance()
{
    const uint64_t frontier = Frontier();
    uint64_t next = NextEvent();
    for (uint64_t f = m_done + 1; f <= frontier; ++f) {
        // Inside a telegram on a clean run from the root nothing is looked
        // for: whatever began there would leave the race once the telegram
        // is borne out. Were it not, the interior is looked at after all.
        const bool inside = m_interior && f > m_interior->pos + kHeaderSize && f < m_interior->end + kHeaderSize;
        if (inside && f != next) {
            f = std::min({next, m_interior->end + kHeaderSize, frontier + 1}) - 1;
            continue;
        }
        bool changed = false;
        if (!inside && f >= m_rxStart + kHeaderSize) {
            const uint64_t pos = f - kHeaderSize;
            const uint8_t* header = At(pos);
            if (m_interior && pos == m_interior->end &&
                !(IsConsistentHeader(header) && Sequence(header) == S21NextSequence(m_interior->seq))) {
                LookInside();
                return;
            }
            if (IsConsistentHeader(header)) {
                Create(pos);
                Node& x = m_nodes.back();
                Watch(x);
                if (x.end == f)
                    RaceAgainst(x, f);
                Race(x, f);
                if (!x.out && x.lastBreak <= m_root.end && x.pos >= m_lookedInsideUntil)
                    m_interior = Interior{x.id, x.pos, x.end, x.seq};
                KeepTheRaceSmall();
                changed = true;
            }
        }
        if (f == next) {
            for (; !m_events.empty() && m_events.front().first == f; PopEvent()) {
                Node* x = Held(m_events.front().second);
                if (!x || x->out)
                    continue;
                if (x->end == f)
                    RaceAgainst(*x, f);
                Race(*x, f);
            }
            changed = true;
        }
        if (!changed)
            continue;
        if (m_interior && Find(m_interior->id).out) {
            LookInside();
            return;
        }
        m_done = f;
        next = NextEvent();
    }
    m_done = frontier;
}

void CS21StreamCutter::KeepTheRaceSmall()
{
    // Bytes that read as headers everywhere could fill the race; past
    // kMostInRace the candidate worth least (of those, the one that has been
    // in it longest) leaves it.
    if (m_race.size() <= kMostInRace)
        return;
    Node* least = nullptr;
    for (const uint64_t id : m_race) {
        Node& x = Find(id);
        if (&x != &m_root && (!least || x.worth < least->worth))
            least = &x;
    }
    if (least)
        Withdraw(*least);
}

void CS21StreamCutter::LookInside()
{
    m_lookedInsideUntil = std::max(m_lookedInsideUntil, m_interior->end);
    m_interior.reset();
    RunAnew();
}

// ---- taking -----------------------------------------------------------------

void CS21StreamCutter::TakeChain(const std::vector<const Node*>& chain, const Take& take, Outcome& out)
{
    if (chain.empty())
        return;
    uint64_t at = m_root.end;
    for (const Node* x : chain) {
        out.skipped += size_t(x->pos - at);
        take(At(x->pos), size_t(x->end - x->pos));
        // A telegram taken shows a claim given up before it wrong beyond it.
        if (m_lastDrop && m_lastDrop->claimEnd > x->pos)
            m_lastDrop->claimEnd = x->pos;
        at = x->end;
    }
    m_root = *chain.back();
    LetGo(m_root.end);
    // What began before the root ends is behind it now: its ancestors, and
    // candidates inside it, all out of the race.
    for (; m_first < m_nodes.size() && m_nodes[m_first].pos < m_rxStart; ++m_first) {
        const auto it = std::find(m_race.begin(), m_race.end(), m_nodes[m_first].id);
        if (it != m_race.end() && *it != m_root.id)
            m_race.erase(it);
    }
    if (m_first > 4096 && m_first * 2 > m_nodes.size()) {
        m_nodes.erase(m_nodes.begin(), m_nodes.begin() + ptrdiff_t(m_first));
        m_first = 0;
    }
    if (m_interior && m_interior->end <= m_rxStart)
        m_interior.reset();
}

bool CS21StreamCutter::TakeCleanRun(const Take& take)
{
    // Only where no candidate is in the race but the root and, waiting for
    // the bytes at its end, the telegram that follows it.
    for (const uint64_t id : m_race) {
        if (id == m_root.id)
            continue;
        const Node& p = Find(id);
        if (!m_interior || m_interior->id != id || p.parent != m_root.id || p.pos != m_root.end || m_race.size() > 2)
            return false;
    }
    uint64_t at = m_root.end;
    while (Frontier() - at >= kHeaderSize) {
        const uint8_t* header = At(at);
        const uint16_t seq = Sequence(header);
        if (!IsConsistentHeader(header) || (m_root.hasSeq && seq != S21NextSequence(m_root.seq)))
            break;
        const uint64_t end = at + Length(header);
        if (end + kHeaderSize > Frontier())
            break;
        const uint8_t* behind = At(end);
        if (!IsConsistentHeader(behind) || Sequence(behind) != S21NextSequence(seq))
            break;
        take(header, size_t(end - at));
        if (m_lastDrop && m_lastDrop->claimEnd > at)
            m_lastDrop->claimEnd = at;
        const int counts = Message(header) == 2 ? 2 : 1;
        m_root = Node{m_nextId++, at, end, seq, true, counts, m_root.worth + counts, m_root.id, m_root.depth + 1,
                      m_root.lastBreak, false};
        at = end;
    }
    if (at == m_rxStart)
        return false;
    LetGo(at);
    Restart();
    return true;
}

void CS21StreamCutter::TakeAgreed(const Take& take, Outcome& out)
{
    if (!m_root.out)
        return; // a chain may still go on from the root past everything held
    // The last node every candidate's chain runs through.
    const Node* common = nullptr;
    for (const uint64_t id : m_race) {
        const Node* x = &Find(id);
        if (!common) {
            common = x;
            continue;
        }
        const Node* a = common;
        while (a->depth > x->depth)
            a = &Find(a->parent);
        while (x->depth > a->depth)
            x = &Find(x->parent);
        while (a != x) {
            a = &Find(a->parent);
            x = &Find(x->parent);
        }
        common = a;
        if (common == &m_root)
            return;
    }
    std::vector<const Node*> chain;
    for (const Node* x = common; x != &m_root; x = &Find(x->parent))
        chain.push_back(x);
    std::reverse(chain.begin(), chain.end());
    // A claim still waiting for its bytes is not taken yet; nor one whose
    // interior was passed over before it is looked at.
    while (!chain.empty() && chain.back()->end > m_done)
        chain.pop_back();
    if (m_interior) {
        const auto it = std::find_if(chain.begin(), chain.end(), [&](const Node* x) { return x->id == m_interior->id; });
        if (it != chain.end()) {
            chain.erase(it, chain.end());
            TakeChain(chain, take, out);
            // With more bytes right behind, they will likely bear it out.
            if (m_moreToCome)
                return;
            LookInside();
            TakeAgreed(take, out);
            return;
        }
    }
    TakeChain(chain, take, out);
}

void CS21StreamCutter::GiveUp(uint64_t pos, size_t claimed, Outcome& out)
{
    out.dropped = true;
    const auto have = size_t(Frontier() - pos);
    // Bytes inside the claim of the last header given up are more of that
    // telegram, which is what goes on being named.
    if (!m_lastDrop || pos >= m_lastDrop->claimEnd)
        m_lastDrop = Drop{pos + (claimed != 0 ? claimed : have), have, claimed};
}

const CS21StreamCutter::Node& CS21StreamCutter::Best() const
{
    // Each candidate as worth what the least it can lose behind it leaves (a
    // break where the bytes behind it begin no telegram following it; a
    // claim whose bytes have not all come, its own count), and of those
    // worth the same the one reaching furthest.
    const auto standing = [&](const Node& x) {
        return x.worth - (x.end > m_done ? x.counts : x.end + kHeaderSize <= m_done ? kBreak : 0);
    };
    const Node* best = &m_root;
    for (const uint64_t id : m_race) {
        const Node& x = Find(id);
        if (best->out || standing(x) > standing(*best) || (standing(x) == standing(*best) && x.end > best->end))
            best = &x;
    }
    return *best;
}

std::vector<const CS21StreamCutter::Node*> CS21StreamCutter::ChainTo(const Node& last, uint64_t before) const
{
    std::vector<const Node*> chain;
    for (const Node* x = &last; x != &m_root; x = &Find(x->parent))
        if (x->pos < before)
            chain.push_back(x);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void CS21StreamCutter::SkipTo(uint64_t to, bool newSequence, Outcome& out)
{
    out.skipped += size_t(to - m_rxStart);
    LetGo(to);
    // The chains to come start here, after the last telegram taken.
    m_root.id = m_nextId++;
    m_root.pos = m_root.end = to;
    m_root.counts = 0;
    m_root.hasSeq = m_root.hasSeq && !newSequence;
}

void CS21StreamCutter::Restart()
{
    m_interior.reset();
    ClearNodes();
    m_root.out = false;
    m_race.assign(1, m_root.id);
    Watch(m_root);
    m_done = m_rxStart;
}

void CS21StreamCutter::RunAnew()
{
    Restart();
    Advance();
}

void CS21StreamCutter::Decide(uint64_t until, const Take& take, Outcome& out)
{
    // Nothing has come for a whole hold, or nothing more comes: where the
    // bytes end bears out a telegram on a clean run that ends there.
    if (until == Frontier())
        for (const uint64_t id : std::vector<uint64_t>(m_race))
            if (const Node& y = Find(id); !y.out && y.end == until)
                BearOut(y);
    // Where the best chain ends on a claim whose bytes have not all come, the
    // chain up to it stands and the claim is given up: its header is passed
    // over, and a new sequence may begin behind it.
    for (const Node* best = &Best(); best->end > m_done && best->pos < until; best = &Best()) {
        GiveUp(best->pos, size_t(best->end - best->pos), out);
        const uint64_t header = best->pos + kHeaderSize;
        TakeChain(ChainTo(Find(best->parent), until), take, out);
        SkipTo(std::max(header, m_rxStart), true, out);
        RunAnew();
    }
    // Any other claim not whole is no telegram: named when it began where a
    // telegram of its chain ended. The rest goes by the best chain.
    for (size_t k = m_first; k < m_nodes.size(); ++k) {
        Node& x = m_nodes[k];
        if (x.pos >= until)
            break;
        if (x.end > m_done && !x.out) {
            if (x.pos == Find(x.parent).end)
                GiveUp(x.pos, size_t(x.end - x.pos), out);
            Withdraw(x);
        }
    }
    TakeChain(ChainTo(Best(), until), take, out);
    if (m_rxStart < until) {
        // Bytes no chain took: the first bytes of a header that never came
        // whole are given up as such; others began no telegram.
        if (until == Frontier() && until - m_rxStart < kHeaderSize)
            GiveUp(m_rxStart, 0, out);
        SkipTo(until, false, out);
    }
    RunAnew();
    TakeAgreed(take, out);
}

CS21StreamCutter::Outcome CS21StreamCutter::Cut(Clock::time_point now, Clock::duration hold, const Take& take,
                                                bool moreToCome)
{
    m_mergeWithin = hold / kArrivalsPerHold;
    m_moreToCome = moreToCome;
    Outcome out;
    // With more bytes right behind, what a clean run left is theirs to decide.
    if (!(TakeCleanRun(take) && moreToCome)) {
        Advance();
        TakeAgreed(take, out);
    }
    uint64_t expired = m_rxStart;
    for (const Arrival& a : m_arrivals) {
        if (now - a.at < hold)
            break;
        expired = a.end;
    }
    if (expired > m_rxStart)
        Decide(expired, take, out);
    if (HeldBytes() > kS21MostHeld)
        Decide(Frontier() - kS21MostHeld / 2, take, out);
    return out;
}

CS21StreamCutter::Outcome CS21StreamCutter::Finish(const Take& take)
{
    m_moreToCome = false;
    Outcome out;
    Advance();
    TakeAgreed(take, out);
    if (HeldBytes() != 0)
        Decide(Frontier(), take, out);
    return out;
}

std::optional<CS21StreamCutter::Clock::time_point> CS21StreamCutter::NextDue(Clock::duration hold) const
{
    if (m_size == 0 || m_arrivals.empty())
        return std::nullopt;
    return m_arrivals.front().at + hold;
}

void CS21StreamCutter::Reset()
{
    m_begin = m_size = 0;
    m_rxStart = 0;
    m_arrivals.clear();
    ClearNodes();
    m_root = Node{};
    m_root.id = m_nextId++;
    m_race.assign(1, m_root.id);
    Watch(m_root);
    m_done = 0;
    m_interior.reset();
    m_lookedInsideUntil = 0;
    m_lastDrop.reset();
    m_spaceAt = 0;
}
