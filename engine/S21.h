#pragma once
// S21 link: the TCP client side of the link with the acquisition system. It
// sends a watchdog with its counter and the UTC date and time every cycle and
// keeps the watchdog response and the configuration telegram it gets back.
//
// TCP joins and splits the peer's telegrams, so received bytes are cut into
// telegrams by their length field rather than taken one read at a time. A
// header is believed only when its length fits its kind; bytes that begin
// no such header are skipped. The length a header claims is settled only by
// a header at its claimed end with the next sequence number. Short of that
// it gives way as soon as a better confirmed pair of telegrams (one ending
// where a header with the next sequence number begins) starts inside the
// bytes it claims: any pair, unless the telegram before it leads up to it
// or the header at its end is confirmed by the one behind that, and then a
// pair that also continues the sequence. No byte is held back waiting for
// the rest of a telegram for longer than one watchdog cycle (at most
// kS21LongestHoldMs). So one wrong length never holds back or swallows the
// telegrams behind it, while a telegram of the right length is cut only when
// no sequence number on either side bears it out and its contents read as a
// confirmed pair.
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

inline constexpr int kS21StatusSize = 14;
inline constexpr int kS21ConfigSize = 334;
inline constexpr int kS21DataAckSize = 140;
inline constexpr int kS21MaxTelegram = 2000; // longest telegram a peer may send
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

    // Bytes received and held: the start of a telegram not yet whole.
    size_t HeldBytes() const { return m_rx.size(); }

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
    void StartTelegram() override;
    // The current UTC time; false when it cannot be had.
    virtual bool CurrentUtc(std::tm& out);

    void OnReceive(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;

private:
    using Clock = std::chrono::steady_clock;
    // Bytes up to stream offset `end` (from the previous entry's) came at `at`.
    struct Arrival {
        uint64_t end;
        Clock::time_point at;
    };

    void ProcessTelegram(const uint8_t* p, size_t n);
    // Takes every whole telegram out of m_rx. What stays is one telegram not
    // yet whole (or the first bytes of a header); bytes held since one hold
    // time before `now` are given up instead.
    void CutTelegrams(Clock::time_point now);
    // The first position after `pos` where a telegram starts that the one
    // behind it confirms; m_rx.size() when there is none.
    size_t NextConfirmedPair(size_t pos);
    bool HeldTooLong(size_t pos, Clock::time_point now) const;
    Clock::duration HoldTime() const;
    // Starts the hold timer, unless it runs, for when the first held byte is due.
    void WatchHeldBytes(Clock::time_point now);

    std::vector<uint8_t> m_rx;          // bytes of a telegram not yet whole
    uint64_t m_rxStart = 0;             // stream offset of m_rx[0]
    std::vector<Arrival> m_arrivals;    // when the bytes in m_rx came, oldest first
    std::optional<uint16_t> m_chainSeq; // sequence number of the telegram that ended where m_rx begins
    // The last incomplete telegram given up: where its claim ends in the
    // stream, how many of its bytes had come, how many it claimed (0 for
    // bytes that made no whole header).
    struct Drop {
        uint64_t claimEnd;
        size_t have, claimed;
    };
    std::optional<Drop> m_lastDrop;
    std::vector<uint32_t> m_pairs;      // NextConfirmedPair's table, valid from m_pairsFrom for one cut
    size_t m_pairsFrom = 0;
    std::unique_ptr<QTimer> m_holdTimer; // one per link, made on first use on the receiving thread
};
