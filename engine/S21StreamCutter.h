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

class CS21StreamCutter {
public:
    using Clock = std::chrono::steady_clock;
    using Take = std::function<void(const uint8_t* telegram, size_t length)>;

    // Room for `n` more bytes behind those held; Received then keeps the
    // first `got` of them, which came at `at`.
    uint8_t* Space(size_t n);
    void Received(size_t got, Clock::time_point at);

    // What one cut gave up besides the telegrams it took.
    struct Outcome {
        size_t skipped = 0;   // bytes that began no telegram, given up
        bool dropped = false; // bytes held for `hold` given up (see LastDrop)
    };
    // Hands every whole telegram to `take`, in stream order. What stays held
    // is the start of a telegram not yet whole; bytes held since `hold`
    // before `now` are given up instead.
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
    // When the oldest byte held came; none when nothing is held.
    std::optional<Clock::time_point> HeldSince() const;

    // A new stream, starting on a telegram boundary.
    void Reset();

private:
    // Bytes up to stream offset `end` (from the previous entry's) came at `at`.
    struct Arrival {
        uint64_t end;
        Clock::time_point at;
    };

    // The first position after `pos` where a telegram starts that the one
    // behind it confirms; m_rx.size() when there is none.
    size_t NextConfirmedPair(size_t pos);
    bool HeldTooLong(size_t pos, Clock::time_point now, Clock::duration hold) const;

    std::vector<uint8_t> m_rx;          // bytes of a telegram not yet whole
    uint64_t m_rxStart = 0;             // stream offset of m_rx[0]
    std::vector<Arrival> m_arrivals;    // when the bytes in m_rx came, oldest first
    std::optional<uint16_t> m_chainSeq; // sequence number of the telegram that ended where m_rx begins
    std::optional<Drop> m_lastDrop;
    std::vector<uint32_t> m_pairs;      // NextConfirmedPair's table, valid from m_pairsFrom for one cut
    size_t m_pairsFrom = 0;
    size_t m_spaceAt = 0;               // where the room Space made begins
};
