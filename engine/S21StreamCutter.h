#pragma once
// The receive side of the S21 link: cuts the byte stream a link receives into
// the telegrams it carries, by their length fields, and gives up bytes held
// too long. No socket, no timer: the link reads into it, says what time it is
// and keeps the counts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

inline constexpr int kS21StatusSize = 14;   // watchdog response
inline constexpr int kS21ConfigSize = 334;  // configuration telegram (data request)
inline constexpr int kS21MaxTelegram = 2000; // longest telegram a peer may send

// The sequence number that follows `seq`: after 30000 comes 2.
inline uint16_t S21NextSequence(uint16_t seq)
{
    const auto next = uint16_t(seq + 1);
    return int16_t(next) > 30000 ? 2 : next;
}

// What the peer's bytes say decides where a telegram ends:
// - Where a telegram ended on the next one's header, a telegram is taken
//   whole, never searched inside, when the bytes do not contradict it: its
//   claimed end is the end of what has arrived, or a header there continues
//   the sequence. A claim reaching past what has arrived waits for its bytes
//   (at most the hold) and is judged then. The end of what has arrived bears
//   out at once only a claim that begins the bytes that came last and
//   continues the sequence by one (any sequence, before the first telegram
//   taken); any other waits a moment (a twentieth of the hold) for more
//   bytes first.
// - Only a contradicted claim is searched, and the search follows the
//   sequence: a telegram inside it that continues the sequence of the last
//   one taken shows it wrong when the bytes behind that one bear it out (a
//   run of telegrams in sequence, each ending where the next begins) and
//   the stream goes on better from it than from the claim as it stands.
//   Better is the chain of whole telegrams that follow, each in sequence
//   after the one before, with fewer breaks (bytes skipped, sequence numbers
//   skipped), then with more telegrams. When none does, the claim is taken
//   as it stands, and what follows it is judged with doubt.
// - Bytes that begin no telegram are searched the same way, for the
//   telegram continuing the sequence from which the stream goes on best;
//   out of sequence, only a long run is believed there.
// - A claim given up after the hold costs its header: the search goes on
//   behind it, so a telegram that has arrived behind it is still taken.
class CS21StreamCutter {
public:
    using Clock = std::chrono::steady_clock;
    using Take = std::function<void(const uint8_t* telegram, size_t length)>;

    // Room for `n` more bytes behind those held; Received then keeps the
    // first `got` of them, which came at `at`. A read that filled its room
    // leaves more to come at once: the end of such a read bears out no claim.
    uint8_t* Space(size_t n);
    void Received(size_t got, Clock::time_point at);

    // What one cut gave up besides the telegrams it took.
    struct Outcome {
        size_t skipped = 0;   // bytes that began no telegram, given up
        bool dropped = false; // bytes held for `hold` given up (see LastDrop)
    };
    // Hands every telegram the bytes held make out to `take`, in stream
    // order. What stays held waits for more bytes; bytes held since `hold`
    // before `now` are judged without them.
    Outcome Cut(Clock::time_point now, Clock::duration hold, const Take& take);

    // The last incomplete telegram given up: where its claim ends in the
    // stream, how many of its bytes had come, how many it claimed (0 for
    // bytes that made no whole header).
    struct Drop {
        uint64_t claimEnd;
        size_t have, claimed;
    };
    const std::optional<Drop>& LastDrop() const { return m_lastDrop; }

    size_t HeldBytes() const { return m_rx.size(); }
    // The next time after `now` at which a cut may judge the bytes held
    // anew: when some have been held for `hold`, or, for a claim that waits
    // for it, when nothing has come for a moment. None when no such time
    // comes.
    std::optional<Clock::time_point> NextDue(Clock::time_point now, Clock::duration hold) const;

    // A new stream, starting on a telegram boundary.
    void Reset();

private:
    struct Scan;

    // Bytes up to stream offset `end` (from the previous entry's) came at `at`.
    struct Arrival {
        uint64_t end;
        Clock::time_point at;
    };

    bool HeldTooLong(size_t pos, Clock::time_point now, Clock::duration hold) const;
    // Is the byte at `pos` the first of the last bytes held that came at
    // one time (in one read, or in reads one after another)?
    bool StartsTheLast(size_t pos) const;
    // Has nothing come for a moment (a share of the hold)?
    bool Settled(Clock::time_point now, Clock::duration hold) const;
    // Notes bytes held from `pos` given up, naming the claim of the header
    // there (`claimed`, 0 for none), unless they lie inside the claim of the
    // last header given up, which is what goes on being named.
    void GiveUp(size_t pos, size_t claimed);

    std::vector<uint8_t> m_rx;         // bytes held
    uint64_t m_rxStart = 0;            // stream offset of m_rx[0]
    std::vector<Arrival> m_arrivals;   // when the bytes in m_rx came, oldest first
    uint64_t m_lastStart = 0;          // stream offset of the first of the bytes that came last
    std::optional<uint16_t> m_lastSeq; // sequence number of the last telegram taken
    std::optional<uint16_t> m_anchorSeq; // and of the last one taken that continued the sequence
    // Is m_rx[0] where a telegram ends? Surely, when the bytes there bore
    // out its length; doubtfully, when they are a header out of sequence or
    // after a gap; not when they began no telegram, or bytes were skipped.
    enum class Boundary { kNone, kDoubtful, kSure };
    Boundary m_boundary = Boundary::kSure;
    std::optional<Drop> m_lastDrop;
    size_t m_spaceAt = 0;              // where the room Space made begins
    size_t m_room = 0;                 // and how many bytes it has
    bool m_readFull = false;           // the last read filled its room
    bool m_settling = false;           // the last cut stopped at a claim waiting for a moment with nothing new
};
