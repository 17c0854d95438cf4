#include "engine/S21StreamCutter.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kHeaderSize = 6;   // length, sequence, message number
constexpr size_t kMaxArrivals = 16; // beyond this the two oldest merge, the younger's bytes counting as older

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

uint16_t Sequence(const uint8_t* header) { return wb::GetU16LE(header + 2); }

// Does a telegram with a consistent header start at `pos` of [p, p + size),
// whole, followed by a consistent header with the next sequence number?
bool StartsConfirmedPair(const uint8_t* p, size_t size, size_t pos)
{
    if (size - pos < kHeaderSize || !IsConsistentHeader(p + pos))
        return false;
    const size_t len = wb::GetU16LE(p + pos);
    if (size - pos < len)
        return false;
    const size_t next = pos + len;
    return size - next >= kHeaderSize && IsConsistentHeader(p + next) &&
           Sequence(p + next) == S21NextSequence(Sequence(p + pos));
}

// The first position in (pos, limit) where a confirmed pair starts whose
// first sequence number is `a` or `b`; `size` when there is none. Only
// positions where the low byte of the sequence number matches are looked at
// further, and memchr finds those far faster than a look at each position.
size_t NextContinuingPair(const uint8_t* p, size_t size, size_t pos, size_t limit, uint16_t a, uint16_t b)
{
    if (size < kHeaderSize)
        return size;
    const size_t end = std::min(limit, size - kHeaderSize + 1); // a header starting before it is all in view
    const auto first = [&](uint16_t seq) {
        for (size_t from = pos + 1; from < end;) {
            const void* hit = std::memchr(p + from + 2, uint8_t(seq), end - from);
            if (hit == nullptr)
                break;
            const size_t q = size_t(static_cast<const uint8_t*>(hit) - p) - 2;
            if (Sequence(p + q) == seq && StartsConfirmedPair(p, size, q))
                return q;
            from = q + 1;
        }
        return end;
    };
    const size_t q = std::min(first(a), a == b ? end : first(b));
    return q < end ? q : size;
}
} // namespace

uint8_t* CS21StreamCutter::Space(size_t n)
{
    m_spaceAt = m_rx.size();
    m_rx.resize(m_spaceAt + n);
    return m_rx.data() + m_spaceAt;
}

void CS21StreamCutter::Received(size_t got, Clock::time_point at)
{
    m_rx.resize(m_spaceAt + got);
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

bool CS21StreamCutter::HeldTooLong(size_t pos, Clock::time_point now, Clock::duration hold) const
{
    const uint64_t offset = m_rxStart + pos;
    for (const Arrival& a : m_arrivals)
        if (offset < a.end)
            return now - a.at >= hold;
    return false;
}

size_t CS21StreamCutter::NextConfirmedPair(size_t pos)
{
    const size_t size = m_rx.size();
    const size_t from = pos + 1;
    if (from >= size)
        return size;
    if (m_pairs.size() != size + 1 || from < m_pairsFrom) {
        // Built once a cut, from the end back: the first pair at or after each position.
        m_pairs.assign(size + 1, uint32_t(size));
        for (size_t i = size; i-- > from;)
            m_pairs[i] = StartsConfirmedPair(m_rx.data(), size, i) ? uint32_t(i) : m_pairs[i + 1];
        m_pairsFrom = from;
    }
    return m_pairs[from];
}

CS21StreamCutter::Outcome CS21StreamCutter::Cut(Clock::time_point now, Clock::duration hold, const Take& take)
{
    const uint8_t* b = m_rx.data();
    const size_t size = m_rx.size();
    size_t pos = 0;
    Outcome out;
    m_pairs.clear(); // the table of the last cut is of other bytes
    std::optional<uint16_t> chain = m_chainSeq;
    while (size - pos >= kHeaderSize) {
        const uint8_t* p = b + pos;
        if (!IsConsistentHeader(p)) {
            ++pos; // resynchronise on the next consistent header
            ++out.skipped;
            chain.reset();
            continue;
        }
        const size_t len = wb::GetU16LE(p);
        const bool whole = size - pos >= len;
        const bool endInView = whole && size - pos - len >= kHeaderSize;
        const uint16_t after = S21NextSequence(Sequence(p));
        const bool follows = chain && Sequence(p) == S21NextSequence(*chain);
        // How far the bytes bear out the length it claims. A header at the
        // claimed end with the next sequence number settles it. The telegram
        // before leading up to it (this header has its next number), or a
        // header at the end that the one behind confirms, only backs it.
        // Bytes at the end that begin no header refute it, and a header
        // there that does neither adds nothing.
        enum { kBare, kBacked, kSettled } claim = kBare;
        if (endInView && IsConsistentHeader(p + len)) {
            if (Sequence(p + len) == after)
                claim = kSettled;
            else if (follows || StartsConfirmedPair(b, size, pos + len))
                claim = kBacked;
        } else if (!endInView && follows) {
            claim = kBacked;
        }
        if (claim != kSettled) {
            // A pair of telegrams starting inside the bytes it claims that is
            // better confirmed shows the claim wrong, and the stream goes on
            // there: against a bare claim any pair, against a backed one a
            // pair that also continues the sequence, of this header or of the
            // telegram before it. (A telegram of the right length holds such
            // a pair only when its contents were made to.)
            const size_t limit = std::min(size, pos + len);
            const uint16_t afterChain = chain ? S21NextSequence(*chain) : after;
            const size_t pair = claim == kBare ? NextConfirmedPair(pos)
                                               : NextContinuingPair(b, size, pos, limit, after, afterChain);
            if (pair < limit) {
                out.skipped += pair - pos;
                pos = pair;
                chain.reset();
                continue;
            }
        }
        if (whole) {
            take(p, len);
            chain = Sequence(p);
            pos += len;
            continue;
        }
        if (!HeldTooLong(pos, now, hold))
            break;
        // Its rest did not come in time, so the header was wrong: it goes,
        // and the bytes behind it may hold telegrams. (Going on at its second
        // byte could take its tail and the next telegram's head for a header.)
        out.dropped = true;
        m_lastDrop = {m_rxStart + pos + len, size - pos, len};
        pos += kHeaderSize;
        out.skipped += kHeaderSize;
        chain.reset();
    }
    if (pos < size && size - pos < kHeaderSize && HeldTooLong(pos, now, hold)) {
        // The first bytes of a header whose rest did not come in time; or,
        // inside the claim of a header given up before, more of that
        // telegram, which is what the error goes on naming.
        out.dropped = true;
        // Bytes of no whole header claim nothing, whatever their first two read as.
        if (!m_lastDrop || m_rxStart + pos >= m_lastDrop->claimEnd)
            m_lastDrop = {m_rxStart + size, size - pos, 0};
        out.skipped += size - pos;
        pos = size;
        chain.reset();
    }
    m_chainSeq = chain;
    m_rx.erase(m_rx.begin(), m_rx.begin() + ptrdiff_t(pos));
    m_rxStart += pos;
    while (!m_arrivals.empty() && m_arrivals.front().end <= m_rxStart)
        m_arrivals.erase(m_arrivals.begin());
    return out;
}

void CS21StreamCutter::Reset()
{
    m_rx.clear();
    m_rxStart = 0;
    m_arrivals.clear();
    m_chainSeq.reset();
    m_lastDrop.reset();
}

std::optional<CS21StreamCutter::Clock::time_point> CS21StreamCutter::HeldSince() const
{
    if (m_rx.empty() || m_arrivals.empty())
        return std::nullopt;
    return m_arrivals.front().at;
}
