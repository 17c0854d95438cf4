#pragma once
// S21 link: the TCP client side of the link with the acquisition system. It
// sends a watchdog with its counter and the UTC date and time every cycle and
// keeps the watchdog response and the configuration telegram it gets back.
//
// TCP joins and splits the peer's telegrams, so received bytes are cut into
// telegrams by their length fields (CS21StreamCutter): the bytes decide what
// is a telegram, and a wrong length costs about its own telegram. Bytes wait
// for those that decide them at most one watchdog cycle (at most
// kS21LongestHoldMs), and are then decided by what has come.
#include "engine/S21StreamCutter.h"
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class QTimer;

inline constexpr const char* kS21Category = "SYSTEM 21";

// The watchdog telegram, 18 bytes, little-endian.
struct S21_OvrixWatchdog {
    wb::le16 length;        // 18
    wb::le16 sequence;      // send counter, 1 for the first after a start
    wb::le16 message;       // 1
    uint8_t measuring;      // 0 (255 would mean running)
    wb::le16 maxModules;    // 4
    wb::le16 minCycle;      // 100 ms
    wb::le16 year;          // UTC; 0xFFFF when the time could not be had
    uint8_t month, day, hour, minute, second; // 0xFF likewise
};
static_assert(sizeof(S21_OvrixWatchdog) == 18);

inline constexpr int kS21DataAckSize = 140;
// The longest that received bytes wait for the rest of a telegram, whatever
// the watchdog cycle (the default cycle): a telegram split by TCP is whole
// long before, and a longer cycle must not let a wrong header hold back the
// telegrams behind it for longer.
inline constexpr uint32_t kS21LongestHoldMs = 2000;

// Type id 12.
class CS21MasterModule : public CTypedModule<S21_OvrixWatchdog> {
public:
    ~CS21MasterModule() override;
    explicit CS21MasterModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewS21Master; }
    int GetType() override { return kTypeS21Master; }
    void BuildTelegram() override;
    void SerializeData(wb::Archive& ar, int nVersion) override;

    // Sets the link's number n (the count of modules its category held when
    // the factory made it): id n, control port 6000 + 10 n, data port
    // 6001 + 10 n. The constructor uses n = 0.
    void SetLinkNumber(int n);

    // Bytes received and held: the start of a telegram not yet whole, or
    // telegrams the bytes behind them have not decided yet.
    size_t HeldBytes() const { return m_cutter.HeldBytes(); }

    // Held bytes wait one cycle: a new cycle moves the end of their hold.
    void PeriodChanged() override;

    uint32_t m_nDataPort = 6001;
    uint8_t m_bNewData = 0;
    S21_OvrixWatchdog m_abWatchdog{};
    uint8_t m_abDataAck[kS21DataAckSize] = {};
    uint8_t m_abStatus[kS21StatusSize] = {};
    uint8_t m_abConfig[kS21ConfigSize] = {};
    uint32_t m_nSeqErrors = 0;
    uint32_t m_nMessReceived = 0;
    uint32_t m_nMessSent = 0;
    uint16_t m_wSeqCounterSend = 0;
    uint16_t m_wSeqCounterRecv = 0;

protected:
    using Clock = CS21StreamCutter::Clock;

    void StartTelegram() override;
    // The current UTC time; false when it cannot be had.
    virtual bool CurrentUtc(std::tm& out);
    // The clock that times how long received bytes are held.
    virtual Clock::time_point Now() const { return Clock::now(); }
    // What the hold timer does when it fires: gives up the bytes held for a
    // whole hold by Now(), then watches the rest. A clock of a test's own
    // calls it when its time moves.
    void ReviewHeldBytes();

    void OnReceive(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    void ProcessTelegram(const uint8_t* p, size_t n);
    // Takes every telegram the bytes held decide, and decides those held for
    // a whole hold by `now`, naming what was given up in the last error.
    // `moreToCome`: another read follows at once.
    void CutTelegrams(Clock::time_point now, bool moreToCome = false);
    // The stream ended: decides every byte still held, naming what was
    // given up.
    void EndStream();
    void TellGivenUp(const CS21StreamCutter::Outcome& out, const std::string& when);
    Clock::duration HoldTime() const;
    // Sets the hold timer for when the oldest byte held has been held for a
    // whole hold (NextDue), unless it runs and fires no later.
    void WatchHeldBytes(Clock::time_point now);

    CS21StreamCutter m_cutter;
    std::unique_ptr<QTimer> m_holdTimer; // one per link, made on first use on the receiving thread
};
