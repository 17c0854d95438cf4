#pragma once
// S21 link: the TCP client side of the link with the acquisition system. It
// sends a watchdog with its counter and the UTC date and time every cycle and
// keeps the watchdog response and the configuration telegram it gets back.
//
// TCP joins and splits the peer's telegrams, so received bytes are cut into
// telegrams by their length field rather than taken one read at a time. A
// header is believed only when its length fits its kind; bytes that begin
// no such header are skipped, and a telegram that is not whole within one
// watchdog cycle is dropped, so one wrong length never holds back the
// telegrams behind it.
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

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

// Type id 12.
class CS21MasterModule : public CTypedModule<S21_OvrixWatchdog> {
public:
    ~CS21MasterModule() override { Shutdown(); } // no tick may run while this part goes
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
    void ProcessTelegram(const uint8_t* p, size_t n);
    // Takes every whole telegram out of m_rx; a partial one stays, watched
    // from when it began (bPartialBefore: m_rx began with one already).
    void CutTelegrams(bool bPartialBefore);
    void DropPartialTelegram();

    std::vector<uint8_t> m_rx; // bytes of a telegram not yet whole
    uint64_t m_nPartial = 0;   // names the partial telegram being waited for
    std::shared_ptr<int> m_partialToken = std::make_shared<int>(0); // alive as long as the link
};
