#pragma once
// The receive side of the S21 link: cuts the byte stream a link receives into
// the telegrams it carries. No socket, no timer: the link reads into it, says
// what time it is and keeps the counts.
//
// What it takes, and when:
// - Every header whose length fits its kind is a candidate telegram, and the
//   candidates make chains through the stream. A chain is worth what the
//   link counts of its telegrams (a data request two), less kS21Break where
//   telegrams were given up on the way (bytes skipped, or a few sequence
//   numbers), and kS21NewSequence where a telegram begins a new sequence
//   where the last one ended. Each candidate keeps the best chain ending
//   with it.
// - A candidate leaves the race once a whole one outweighs it for every
//   telegram that may still come (see Outweighs). A telegram is taken once
//   the chains of all candidates still in the race run through it: so a
//   clean stream is taken telegram by telegram as each one is whole, and a
//   claim that does not fit the bytes is decided as soon as the bytes
//   behind it show which chain is right. Which bytes are telegrams is
//   decided by the bytes alone: the same bytes, in any pieces and with any
//   pauses shorter than the hold, are cut the same.
// - Time only bounds the wait. Bytes held for `hold` are decided then (at
//   most a 1/kS21ArrivalsPerHold of the hold later, never earlier): a claim
//   whose bytes have not all come is given up (its header passed over), and
//   the rest goes by the best chain as it stands. So goes the older half of
//   the bytes held past kS21MostHeld, which no telegram spans.
// - Each byte is looked at as it comes, and again only where the candidates
//   run anew from a new root: after bytes were decided by the hold (at most
//   kS21ArrivalsPerHold times a hold) or by kS21MostHeld, and over the
//   interior of a telegram passed over that its end did not bear out. The
//   candidates in the race at a time are few, so the work per read follows
//   the bytes read.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

inline constexpr int kS21StatusSize = 14;   // watchdog response
inline constexpr int kS21ConfigSize = 334;  // configuration telegram (data request)
inline constexpr int kS21MaxTelegram = 2000; // longest telegram a peer may send
// What a chain of telegrams loses where it does not run on cleanly. Bytes
// that read as a chain inside a telegram must outweigh a break to be
// believed, so a break is worth more than a few telegrams; a new sequence
// begun where a telegram ends is likelier a restart of the peer's counter
// than bytes that happen to read as a telegram, so it is worth less.
inline constexpr int kS21Break = 3;
inline constexpr int kS21NewSequence = 2;
// Held bytes beyond this are decided without waiting for the hold.
inline constexpr size_t kS21MostHeld = 64 * 1024;
// Bytes held are decided once their hold is up, and at most a
// 1/kS21ArrivalsPerHold of the hold later: reads that close together share
// one arrival time, so the bytes held expire at most so many times a hold.
inline constexpr int kS21ArrivalsPerHold = 64;

// The sequence number that follows `seq`: after 30000 comes 2.
inline uint16_t S21NextSequence(uint16_t seq)
{
    const auto next = uint16_t(seq + 1);
    return int16_t(next) > 30000 ? 2 : next;
}

class CS21StreamCutter {
public:
    CS21StreamCutter();
    using Clock = std::chrono::steady_clock;
    using Take = std::function<void(const uint8_t* telegram, size_t length)>;

    // Room for `n` more bytes behind those held; Received then keeps the
    // first `got` of them, which came at `at`.
    uint8_t* Space(size_t n);
    void Received(size_t got, Clock::time_point at);

    // What one cut gave up besides the telegrams it took.
    struct Outcome {
        size_t skipped = 0;   // bytes taken in no telegram (those given up included)
        bool dropped = false; // an incomplete telegram given up (see LastDrop)
    };
    // Hands every telegram the bytes decide to `take`, in stream order, and
    // decides the bytes held since `hold` before `now`. `moreToCome`: more
    // bytes are there to be read at once, and another cut follows; what
    // they would decide may wait for them (the outcome is the same, the
    // work less).
    Outcome Cut(Clock::time_point now, Clock::duration hold, const Take& take, bool moreToCome = false);
    // The stream has ended: decides every byte held as its end.
    Outcome Finish(const Take& take);

    // The last incomplete telegram given up: where its claim ends in the
    // stream, how many of its bytes had come, how many it claimed (0 for
    // bytes that made no whole header).
    struct Drop {
        uint64_t claimEnd;
        size_t have, claimed;
    };
    const std::optional<Drop>& LastDrop() const { return m_lastDrop; }

    size_t HeldBytes() const { return m_size; }
    // When the oldest byte held will have been held for `hold`; none when
    // no byte is held.
    std::optional<Clock::time_point> NextDue(Clock::duration hold) const;

    // A new stream, starting on a telegram boundary.
    void Reset();

private:
    // A candidate telegram, or the root: the last telegram taken (or the
    // point the stream was decided up to), from which every chain starts.
    struct Node {
        uint64_t id = 0;
        uint64_t pos = 0, end = 0; // stream offsets
        uint16_t seq = 0;
        bool hasSeq = false;      // the root of a new stream has none
        int counts = 0;           // what it adds to the received count
        int64_t worth = 0;        // of the best chain ending with it
        uint64_t parent = 0;      // id of the node before it on that chain
        uint32_t depth = 0;       // nodes between it and the oldest root
        uint64_t lastBreak = 0;   // where its chain last did not run on cleanly
        bool out = false;         // out of the race
    };
    // Bytes up to stream offset `end` (from the previous entry's) came from
    // `first` to `at`, and count as come at `at`.
    struct Arrival {
        uint64_t end;
        Clock::time_point at, first;
    };

    uint64_t Frontier() const { return m_rxStart + m_size; }
    const uint8_t* At(uint64_t offset) const { return m_buf.data() + m_begin + (offset - m_rxStart); }
    // Lets go of the bytes before stream offset `to`.
    void LetGo(uint64_t to);
    Node* Held(uint64_t id); // the root, or a node past it; null for one gone
    Node& Find(uint64_t id);
    const Node& Find(uint64_t id) const { return const_cast<CS21StreamCutter*>(this)->Find(id); }
    // Runs the candidates on to the frontier, one position at a time.
    void Advance();
    // The telegram whose interior Advance passed over was not borne out:
    // the candidates run anew, the interior looked at.
    void LookInside();
    // A candidate for the header at `pos`, with the best chain it can end.
    void Create(uint64_t pos);
    // Checks `x` against every candidate that may outweigh it, or every
    // candidate against `y`, at position `f`.
    void Race(Node& x, uint64_t f);
    void RaceAgainst(const Node& y, uint64_t f);
    bool Outweighs(const Node& y, const Node& x, uint64_t f) const;
    static int64_t Cost(const Node& p, uint64_t pos, uint16_t seq);
    void Withdraw(Node& x);
    void KeepTheRaceSmall();
    // Where `x` will change standing: where it becomes whole, and where the
    // bytes behind it make a whole header.
    void Watch(const Node& x);
    uint64_t NextEvent();
    void PopEvent();
    void ClearNodes();
    // `y`, on a clean run from the root, is borne out by the bytes at its
    // end: the candidates that begin inside it leave the race.
    void BearOut(const Node& y);
    // A run of telegrams each of which the next one follows where it ends,
    // in sequence, when nothing else is in the race: taken as the race
    // would take them, without running candidates over them.
    // True when it took any.
    bool TakeCleanRun(const Take& take);
    // Takes the telegrams every candidate's chain runs through.
    void TakeAgreed(const Take& take, Outcome& out);
    // Takes the telegrams of `chain` (which starts behind the root) and
    // makes the last of them the root.
    void TakeChain(const std::vector<const Node*>& chain, const Take& take, Outcome& out);
    // Decides the bytes before stream offset `until` by the best chain, then
    // runs the candidates anew from the root.
    void Decide(uint64_t until, const Take& take, Outcome& out);
    const Node& Best() const;
    // The chain ending with `last`, from behind the root, those of its
    // nodes that begin before `before`.
    std::vector<const Node*> ChainTo(const Node& last, uint64_t before) const;
    // Passes over the bytes up to `to`, which begin no telegram taken; the
    // root moves there, with no sequence number when `newSequence`.
    void SkipTo(uint64_t to, bool newSequence, Outcome& out);
    // The race begins anew at the root (Restart), and runs on to the
    // frontier (RunAnew).
    void Restart();
    void RunAnew();
    void GiveUp(uint64_t pos, size_t claimed, Outcome& out);

    std::vector<uint8_t> m_buf;      // the bytes held are m_size from m_begin
    size_t m_begin = 0, m_size = 0;
    uint64_t m_rxStart = 0;          // stream offset of the first byte held, the root's end
    std::deque<Arrival> m_arrivals;  // when the bytes held came, oldest first
    Clock::duration m_mergeWithin{}; // reads this close to an entry's first join it
    Node m_root;
    std::vector<Node> m_nodes;       // candidates past the root, by position, from m_first
    size_t m_first = 0;
    // Where candidates change standing, a heap soonest first: (position, id).
    std::vector<std::pair<uint64_t, uint64_t>> m_events;
    std::vector<uint64_t> m_race;    // ids of those still in the race
    uint64_t m_nextId = 1;
    uint64_t m_done = 0;             // positions up to here have been run
    // The telegram on a clean run whose interior is passed over, and how far
    // interiors are looked at all the same (one was not borne out).
    struct Interior {
        uint64_t id, pos, end;
        uint16_t seq;
    };
    std::optional<Interior> m_interior;
    uint64_t m_lookedInsideUntil = 0;
    bool m_moreToCome = false;       // the cut under way is followed by another at once
    std::optional<Drop> m_lastDrop;
    size_t m_spaceAt = 0;            // where the room Space made begins
};
