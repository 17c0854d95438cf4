#include "engine/S21.h"

#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
constexpr int kReadSize = 2000;
constexpr int kReadsPerNotification = 64; // the notifier fires again for the rest
constexpr size_t kHeaderSize = 6;          // length, sequence, message number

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
    m_rx.clear(); // a new stream starts on a telegram boundary
    ++m_nPartial;
    CModule::OnConnect(nErrorCode);
}

void CS21MasterModule::ProcessTelegram(const uint8_t* p, size_t n)
{
    m_wSeqCounterRecv = uint16_t(m_wSeqCounterRecv + 1);
    if (int16_t(m_wSeqCounterRecv) > 30000)
        m_wSeqCounterRecv = 2;
    const uint16_t seq = wb::GetU16LE(p + 2);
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
                if (err != 10035)
                    SetError(GetWinSockErrorText(err));
            }
            break;
        }
        CutTelegrams(have != 0);
    }
    SetState(kStateReceivingData);
}

void CS21MasterModule::CutTelegrams(bool bPartialBefore)
{
    size_t pos = 0, skipped = 0;
    while (m_rx.size() - pos >= kHeaderSize) {
        const uint8_t* p = m_rx.data() + pos;
        if (!IsConsistentHeader(p)) {
            ++pos; // resynchronise on the next consistent header
            ++skipped;
            continue;
        }
        const size_t len = wb::GetU16LE(p);
        if (m_rx.size() - pos < len)
            break;
        ProcessTelegram(p, len);
        pos += len;
    }
    m_rx.erase(m_rx.begin(), m_rx.begin() + ptrdiff_t(pos));
    if (skipped != 0)
        SetError(std::to_string(skipped) + " received bytes began no valid telegram and were skipped");
    if (m_rx.empty() || (bPartialBefore && pos == 0))
        return; // nothing waits, or the same partial telegram waits on
    // A new partial telegram: it must be whole within one watchdog cycle, or
    // its header was wrong and would hold back every telegram behind it.
    const uint64_t partial = ++m_nPartial;
    std::weak_ptr<int> alive = m_partialToken;
    QTimer::singleShot(int(std::max<uint32_t>(m_nPeriod, 1)), QCoreApplication::instance(), [this, alive, partial] {
        if (alive.lock() && partial == m_nPartial && !m_rx.empty())
            DropPartialTelegram();
    });
}

void CS21MasterModule::DropPartialTelegram()
{
    const size_t have = m_rx.size();
    const size_t claimed = have >= 2 ? wb::GetU16LE(m_rx.data()) : 0;
    SetError("Incomplete telegram dropped after " + std::to_string(m_nPeriod) + " ms (" + std::to_string(have) +
             " of " + std::to_string(claimed) + " bytes)");
    // Its first byte goes; the bytes behind it may hold whole telegrams.
    m_rx.erase(m_rx.begin());
    CutTelegrams(false);
}

void CS21MasterModule::SerializeData(wb::Archive& ar, int)
{
    if (ar.IsStoring())
        ar << m_nDataPort;
    else
        ar >> m_nDataPort;
}
