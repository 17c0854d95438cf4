#include "engine/S21.h"

#include "platform/SocketErrors.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
constexpr int kReadSize = 2000;
constexpr int kReadsPerNotification = 64; // the notifier fires again for the rest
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
    // Bytes of the stream before, if a connection ended without a close
    // notification, are decided as its end; the new stream starts on a
    // telegram boundary.
    if (m_cutter.HeldBytes() != 0)
        EndStream();
    m_cutter.Reset();
    CModule::OnConnect(nErrorCode);
}

void CS21MasterModule::OnClose(int nErrorCode)
{
    // Nothing more comes: what the bytes held make is taken now, the rest
    // given up and named, before the close says why the link ended.
    EndStream();
    CModule::OnClose(nErrorCode);
}

void CS21MasterModule::ProcessTelegram(const uint8_t* p, size_t n)
{
    m_wSeqCounterRecv = S21NextSequence(m_wSeqCounterRecv);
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
    const Clock::time_point now = Now();
    for (int reads = 0; reads < kReadsPerNotification; ++reads) {
        const int r = Receive(m_cutter.Space(kReadSize), kReadSize);
        m_cutter.Received(size_t(std::max(r, 0)), now);
        // A full read, and another to follow in this loop: what comes may
        // decide the last bytes read. The loop's last read leaves nothing
        // waiting on it.
        if (r > 0)
            CutTelegrams(now, r == kReadSize && reads + 1 < kReadsPerNotification);
        if (r <= 0) {
            // Nothing more for now: what waited on this read is decided.
            if (m_cutter.HeldBytes() != 0)
                CutTelegrams(now);
            // End of stream: the close notification ends the link. A failure
            // other than "would block" is worth showing.
            if (r < 0) {
                const int err = wb::LastSocketError();
                if (err != wb::kWsaEWOULDBLOCK)
                    SetError(GetWinSockErrorText(err));
            }
            break;
        }
    }
    WatchHeldBytes(now);
    SetState(kStateReceivingData);
}

CS21MasterModule::Clock::duration CS21MasterModule::HoldTime() const
{
    return std::chrono::milliseconds(std::clamp<uint32_t>(m_nPeriod, 1, kS21LongestHoldMs));
}

void CS21MasterModule::CutTelegrams(Clock::time_point now, bool moreToCome)
{
    const auto hold = std::chrono::duration_cast<std::chrono::milliseconds>(HoldTime()).count();
    TellGivenUp(m_cutter.Cut(now, HoldTime(), [this](const uint8_t* p, size_t n) { ProcessTelegram(p, n); },
                             moreToCome),
                "after " + std::to_string(hold) + " ms");
}

void CS21MasterModule::EndStream()
{
    TellGivenUp(m_cutter.Finish([this](const uint8_t* p, size_t n) { ProcessTelegram(p, n); }),
                "when the connection ended");
    if (m_holdTimer)
        m_holdTimer->stop();
}

void CS21MasterModule::TellGivenUp(const CS21StreamCutter::Outcome& out, const std::string& when)
{
    if (out.dropped) {
        const CS21StreamCutter::Drop& d = *m_cutter.LastDrop();
        SetError("Incomplete telegram dropped " + when + " (" +
                 (d.claimed != 0 ? std::to_string(d.have) + " of " + std::to_string(d.claimed) + " bytes)"
                                 : std::to_string(d.have) + (d.have == 1 ? " byte" : " bytes") + ", no whole header)"));
    } else if (out.skipped != 0)
        SetError(std::to_string(out.skipped) + " received bytes began no valid telegram and were skipped");
}

void CS21MasterModule::ReviewHeldBytes()
{
    const Clock::time_point now = Now();
    CutTelegrams(now);
    WatchHeldBytes(now);
}

void CS21MasterModule::PeriodChanged()
{
    // The hold runs with the cycle: a running hold timer is due anew.
    if (m_holdTimer)
        m_holdTimer->stop();
    WatchHeldBytes(Now());
}

void CS21MasterModule::WatchHeldBytes(Clock::time_point now)
{
    const auto due = m_cutter.NextDue(HoldTime());
    if (!due)
        return;
    if (!m_holdTimer) {
        m_holdTimer = std::make_unique<QTimer>();
        m_holdTimer->setSingleShot(true);
        m_holdTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_holdTimer.get(), &QTimer::timeout, [this] { ReviewHeldBytes(); });
    }
    // A running timer that fires no later than that is left to run (a new
    // cycle restarts it: PeriodChanged), so a stream of reads keeps one
    // timer rather than restarting it for each.
    const auto ms = std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(*due - now).count(), 0);
    if (m_holdTimer->isActive() && m_holdTimer->remainingTime() <= ms)
        return;
    m_holdTimer->start(int(std::min<long long>(ms, kS21LongestHoldMs)));
}

void CS21MasterModule::SerializeData(wb::Archive& ar, int)
{
    if (ar.IsStoring())
        ar << m_nDataPort;
    else
        ar >> m_nDataPort;
}
