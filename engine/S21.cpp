#include "engine/S21.h"

#include "platform/SocketErrors.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
constexpr int kReadSize = 2000;
constexpr int kReadsPerNotification = 64; // the notifier fires again for the rest
constexpr size_t kHeaderSize = 6;          // length, sequence, message number
constexpr size_t kMaxArrivals = 16;        // beyond this the two oldest merge, the younger's bytes counting as older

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

// The sequence number that follows `seq`: after 30000 comes 2.
uint16_t NextSequence(uint16_t seq)
{
    const auto next = uint16_t(seq + 1);
    return int16_t(next) > 30000 ? 2 : next;
}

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
           Sequence(p + next) == NextSequence(Sequence(p + pos));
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

CS21MasterModule::CS21MasterModule(CInterface* pOwner) : CTypedModule(pOwner)
{
    m_nPeriod = 2000;
    SetLinkNumber(0);
    m_abWatchdog.length = uint16_t(sizeof(S21_OvrixWatchdog));
    m_abWatchdog.message = 1;
    wb::PutU16LE(m_abDataAck, kS21DataAckSize);
    wb::PutU16LE(m_abDataAck + 4, 2);
}

void CS21MasterModule::SetLinkNumber(int n)
{
    wb::ScopedLock lock(m_mutex);
    m_nTelegramId = n;
    m_nPort = uint32_t(6000 + 10 * n);
    m_nDataPort = uint32_t(6001 + 10 * n);
}

CS21MasterModule::~CS21MasterModule() { Shutdown(); }

std::string CS21MasterModule::GetName() { return "S21 Link " + std::to_string(m_nTelegramId); }

void CS21MasterModule::StartTelegram()
{
    m_wSeqCounterSend = 0;
}

bool CS21MasterModule::CurrentUtc(std::tm& out)
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    const time_t seconds = ts.tv_sec;
    return gmtime_r(&seconds, &out) != nullptr;
}

void CS21MasterModule::BuildTelegram()
{
    S21_OvrixWatchdog& w = m_abWatchdog;
    m_wSeqCounterSend = uint16_t(m_wSeqCounterSend + 1);
    w.sequence = m_wSeqCounterSend;
    w.length = uint16_t(sizeof(S21_OvrixWatchdog));
    w.message = 1;
    w.measuring = 0;
    w.maxModules = 4;
    w.minCycle = 100;
    std::tm t{};
    if (CurrentUtc(t)) {
        w.year = uint16_t(t.tm_year + 1900);
        w.month = uint8_t(t.tm_mon + 1);
        w.day = uint8_t(t.tm_mday);
        w.hour = uint8_t(t.tm_hour);
        w.minute = uint8_t(t.tm_min);
        w.second = uint8_t(std::min(t.tm_sec, 59)); // a leap second shows as 59
    } else {
        w.year = 0xFFFF;
        w.month = w.day = w.hour = w.minute = w.second = 0xFF;
    }
    ++m_nMessSent;
    m_telegram = w;
}

void CS21MasterModule::OnConnect(int nErrorCode)
{
    // A new stream starts on a telegram boundary.
    m_rx.clear();
    m_rxStart = 0;
    m_arrivals.clear();
    m_chainSeq.reset();
    m_lastDrop.reset();
    CModule::OnConnect(nErrorCode);
}

void CS21MasterModule::ProcessTelegram(const uint8_t* p, size_t n)
{
    m_wSeqCounterRecv = NextSequence(m_wSeqCounterRecv);
    const uint16_t seq = Sequence(p);
    if (seq != m_wSeqCounterRecv) {
        ++m_nSeqErrors;
        m_wSeqCounterRecv = seq;
    }
    ++m_nMessReceived;
    // A short telegram fills its record only so far; the rest is zeroed, so
    // nothing of an earlier telegram shows through.
    auto store = [&](uint8_t* record, size_t size) {
        const size_t take = std::min(n, size);
        std::memcpy(record, p, take);
        std::memset(record + take, 0, size - take);
    };
    switch (wb::GetU16LE(p + 4)) {
    case 1:
        store(m_abStatus, sizeof m_abStatus);
        break;
    case 2:
        store(m_abConfig, sizeof m_abConfig);
        ++m_nMessReceived; // a configuration telegram counts twice
        break;
    default:
        break;
    }
}

void CS21MasterModule::OnReceive(int)
{
    const Clock::time_point now = Clock::now();
    for (int reads = 0; reads < kReadsPerNotification; ++reads) {
        const size_t have = m_rx.size();
        m_rx.resize(have + kReadSize);
        const int r = Receive(m_rx.data() + have, kReadSize);
        m_rx.resize(have + size_t(std::max(r, 0)));
        if (r <= 0) {
            // End of stream: the close notification ends the link. A failure
            // other than "would block" is worth showing.
            if (r < 0) {
                const int err = wb::LastSocketError();
                if (err != wb::kWsaEWOULDBLOCK)
                    SetError(GetWinSockErrorText(err));
            }
            break;
        }
        const uint64_t end = m_rxStart + m_rx.size();
        if (!m_arrivals.empty() && m_arrivals.back().at == now) {
            m_arrivals.back().end = end;
        } else {
            if (m_arrivals.size() == kMaxArrivals) {
                m_arrivals[1].at = m_arrivals[0].at;
                m_arrivals.erase(m_arrivals.begin());
            }
            m_arrivals.push_back({end, now});
        }
        CutTelegrams(now);
    }
    WatchHeldBytes(now);
    SetState(kStateReceivingData);
}

CS21MasterModule::Clock::duration CS21MasterModule::HoldTime() const
{
    return std::chrono::milliseconds(std::clamp<uint32_t>(m_nPeriod, 1, kS21LongestHoldMs));
}

bool CS21MasterModule::HeldTooLong(size_t pos, Clock::time_point now) const
{
    const uint64_t offset = m_rxStart + pos;
    for (const Arrival& a : m_arrivals)
        if (offset < a.end)
            return now - a.at >= HoldTime();
    return false;
}

size_t CS21MasterModule::NextConfirmedPair(size_t pos)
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

void CS21MasterModule::CutTelegrams(Clock::time_point now)
{
    const uint8_t* b = m_rx.data();
    const size_t size = m_rx.size();
    size_t pos = 0, skipped = 0;
    bool dropped = false;
    m_pairs.clear(); // the table of the last cut is of other bytes
    std::optional<uint16_t> chain = m_chainSeq;
    while (size - pos >= kHeaderSize) {
        const uint8_t* p = b + pos;
        if (!IsConsistentHeader(p)) {
            ++pos; // resynchronise on the next consistent header
            ++skipped;
            chain.reset();
            continue;
        }
        const size_t len = wb::GetU16LE(p);
        const bool whole = size - pos >= len;
        const bool endInView = whole && size - pos - len >= kHeaderSize;
        const uint16_t after = NextSequence(Sequence(p));
        const bool follows = chain && Sequence(p) == NextSequence(*chain);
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
            const uint16_t afterChain = chain ? NextSequence(*chain) : after;
            const size_t pair = claim == kBare ? NextConfirmedPair(pos)
                                               : NextContinuingPair(b, size, pos, limit, after, afterChain);
            if (pair < limit) {
                skipped += pair - pos;
                pos = pair;
                chain.reset();
                continue;
            }
        }
        if (whole) {
            ProcessTelegram(p, len);
            chain = Sequence(p);
            pos += len;
            continue;
        }
        if (!HeldTooLong(pos, now))
            break;
        // Its rest did not come in time, so the header was wrong: it goes,
        // and the bytes behind it may hold telegrams. (Going on at its second
        // byte could take its tail and the next telegram's head for a header.)
        dropped = true;
        m_lastDrop = {m_rxStart + pos + len, size - pos, len};
        pos += kHeaderSize;
        skipped += kHeaderSize;
        chain.reset();
    }
    if (pos < size && size - pos < kHeaderSize && HeldTooLong(pos, now)) {
        // The first bytes of a header whose rest did not come in time; or,
        // inside the claim of a header given up before, more of that
        // telegram, which is what the error goes on naming.
        dropped = true;
        // Bytes of no whole header claim nothing, whatever their first two read as.
        if (!m_lastDrop || m_rxStart + pos >= m_lastDrop->claimEnd)
            m_lastDrop = {m_rxStart + size, size - pos, 0};
        skipped += size - pos;
        pos = size;
        chain.reset();
    }
    m_chainSeq = chain;
    m_rx.erase(m_rx.begin(), m_rx.begin() + ptrdiff_t(pos));
    m_rxStart += pos;
    while (!m_arrivals.empty() && m_arrivals.front().end <= m_rxStart)
        m_arrivals.erase(m_arrivals.begin());
    if (dropped) {
        const Drop& d = *m_lastDrop;
        SetError("Incomplete telegram dropped after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(HoldTime()).count()) + " ms (" +
                 (d.claimed != 0 ? std::to_string(d.have) + " of " + std::to_string(d.claimed) + " bytes)"
                                 : std::to_string(d.have) + (d.have == 1 ? " byte" : " bytes") + ", no whole header)"));
    } else if (skipped != 0)
        SetError(std::to_string(skipped) + " received bytes began no valid telegram and were skipped");
}

void CS21MasterModule::PeriodChanged()
{
    // The hold runs with the cycle: a running hold timer is due anew.
    if (m_holdTimer)
        m_holdTimer->stop();
    WatchHeldBytes(Clock::now());
}

void CS21MasterModule::WatchHeldBytes(Clock::time_point now)
{
    if (m_rx.empty() || m_arrivals.empty())
        return;
    if (!m_holdTimer) {
        m_holdTimer = std::make_unique<QTimer>();
        m_holdTimer->setSingleShot(true);
        m_holdTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_holdTimer.get(), &QTimer::timeout, [this] {
            const Clock::time_point at = Clock::now();
            CutTelegrams(at);
            WatchHeldBytes(at);
        });
    }
    // A running timer fires no later than the first held byte is due: the
    // first held byte only ever moves on to newer ones, and a new cycle
    // restarts the timer (PeriodChanged).
    if (m_holdTimer->isActive())
        return;
    const auto due = m_arrivals.front().at + HoldTime() - now;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due).count();
    m_holdTimer->start(int(std::max<decltype(ms)>(ms, 0)));
}

void CS21MasterModule::SerializeData(wb::Archive& ar, int)
{
    if (ar.IsStoring())
        ar << m_nDataPort;
    else
        ar >> m_nDataPort;
}
