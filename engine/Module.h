#pragma once
// CModule: one simulated link. It is a cycle timer and a socket at once and
// holds what every link has: peer, period, state and last-error texts, the
// 32 user values and the telegram id. Its default behaviour is that of a TCP
// client: connect without blocking, start the timer once connected, send the
// telegram on every tick, drop the connection state when the peer closes.
//
// Threads: everything runs on the GUI thread except OnTimer, which runs on a
// timer thread and holds m_mutex while it sends and builds. Whatever a tick
// reads or writes (telegram, values, texts) is touched elsewhere only under
// m_mutex, and the socket is closed only under it.
#include "engine/ErrorTexts.h"
#include "engine/Timers.h"
#include "engine/ViewKind.h"
#include "platform/Archive.h"
#include "platform/AsyncSocket.h"
#include "platform/ByteOrder.h"
#include "platform/RecursiveMutex.h"
#include "platform/SocketAddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInterface;

// Module type ids: the number that names a module class in the factory and in
// the document file. 13 names no module. Where each class and its telegram
// builder live:
//   0 CTechnoModule          engine/Techno.h      14 CUdpSendModule        engine/UdpSend.h
//   1 CVipIntModule          engine/Vip.h         15 CReceiveModule        engine/Receive.h
//   2 CVipRealModule         engine/Vip.h         16 CUdpReceiveModule     engine/Receive.h
//   3 CModBusIntModule       engine/Modbus.h      17 CEgdModule            engine/Egd.h
//   4 CModBusRealModule      engine/Modbus.h      18 CGComModule           engine/GCom.h
//   5 CModBusDig512Module    engine/Modbus.h      19 CVipGenericModule     engine/Vip.h
//   6 CKorvaselRealModule    engine/Korvasel.h    20 CModbusGenericModule  engine/Modbus.h
//   7 CSisteamIntModule      engine/Sisteam.h     21 CVipUDPGenericModule  engine/VipUdp.h
//   8 CSisteamRealModule     engine/Sisteam.h     22 CVipUDPIntegerModule  engine/VipUdp.h
//   9 CEthernetModule        engine/Ethernet.h    23 CVipUDPRealModule     engine/VipUdp.h
//  10 CListenMasterModule    engine/Listen.h
//  11 CListenModule          engine/Listen.h
//  12 CS21MasterModule       engine/S21.h
enum ModuleType : int {
    kTypeTechno = 0, kTypeVipInt = 1, kTypeVipReal = 2, kTypeModBusInt = 3, kTypeModBusReal = 4,
    kTypeModBusDig512 = 5, kTypeKorvaselReal = 6, kTypeSisteamInt = 7, kTypeSisteamReal = 8,
    kTypeEthernet = 9, kTypeListenMaster = 10, kTypeListen = 11, kTypeS21Master = 12,
    kTypeUdpSend = 14, kTypeReceive = 15, kTypeUdpReceive = 16, kTypeEgd = 17, kTypeGCom = 18,
    kTypeVipGeneric = 19, kTypeModbusGeneric = 20, kTypeVipUdpGeneric = 21, kTypeVipUdpInt = 22,
    kTypeVipUdpReal = 23,
};

// State texts shown to the user.
inline constexpr const char* kStateDisconnected = "Disconnected";
inline constexpr const char* kStateConnected = "Connected";
inline constexpr const char* kStateListening = "Listening";
inline constexpr const char* kStateSocketCreated = "Socket created";
inline constexpr const char* kStateSendingData = "Sending data";
inline constexpr const char* kStateReceivingData = "Receiving data";

// Ports: a peer is reached on 1..65535; a socket bound here may also ask for
// 0, a free port the system picks.
inline constexpr uint32_t kMaxPort = 65535;

inline constexpr int kValueSlots = 32;
inline constexpr int kValueBytes = 128;

class CModule : public CTimers, public wb::AsyncSocket {
public:
    explicit CModule(CInterface* pOwner);
    ~CModule() override;

    // The module interface.
    virtual void Connect();
    virtual void SetTelegramId(int nId);
    virtual int GetTelegramId();
    virtual std::string GetName();
    virtual ViewKind GetViewKind();
    virtual void Start();
    virtual void Stop();
    virtual void StopNotifications();
    virtual int GetType();
    virtual void BuildTelegram();
    virtual int GetTelegramLength();
    virtual void SerializeData(wb::Archive& ar, int nVersion);

    // Ends the link: timer stopped, connection dropped, the address looked up
    // again next time. Listener and receiver modules end their own kind of
    // link here too (through OnDisconnect).
    void Disconnect();

    // The peer's address, port or identity was changed by a form: the link
    // is ended (Disconnect), live or still being made, and a failed lookup's
    // pause is forgotten, so the reconnection loop's next connect makes it
    // anew to the new peer and a running module goes on sending there.
    // Modules whose link has no peer connection of its own override it.
    virtual void Readdress();

    // The period was changed by a form. A running send timer keeps its
    // period until the next start; modules that time more by the period
    // follow the change here.
    virtual void PeriodChanged() {}

    // Stops the timer (waiting for a running tick) and closes the socket.
    // Called before a module is deleted, while the object is still whole:
    // owners call it (or Disconnect) first, and every module class calls it
    // at the top of its own destructor. A tick runs the most derived class's
    // code, so it must end before that class's members go; the base
    // destructor would stop it too late.
    void Shutdown();

    // The module block of the document file.
    void Serialize(wb::Archive& ar);
    // The module's block as the document file would hold it now: what a
    // copy is made from, and what tells whether an edit changed the document.
    std::vector<uint8_t> FileRecord();

    // The 32 user values, read the way the module's class reads them (stored
    // little-endian in m_aValues, as in the file). Inline: every telegram
    // build of the integer and real modules runs through them.
    uint16_t GetIntValue(int i) const
    {
        return (i >= 0 && i < kValueSlots) ? wb::GetU16LE(m_aValues + 2 * i) : 0;
    }
    void SetIntValue(int i, uint16_t v)
    {
        if (i >= 0 && i < kValueSlots)
            wb::PutU16LE(m_aValues + 2 * i, v);
    }
    float GetRealValue(int i) const { return (i >= 0 && i < kValueSlots) ? wb::GetFloatLE(m_aValues + 4 * i) : 0.0f; }
    void SetRealValue(int i, float v)
    {
        if (i >= 0 && i < kValueSlots)
            wb::PutFloatLE(m_aValues + 4 * i, v);
    }
    uint32_t GetSlot(int i) const { return (i >= 0 && i < kValueSlots) ? wb::GetU32LE(m_aValues + 4 * i) : 0; }
    void SetSlot(int i, uint32_t v)
    {
        if (i >= 0 && i < kValueSlots)
            wb::PutU32LE(m_aValues + 4 * i, v);
    }

    // Texts written under the mutex, for the views and the tree.
    std::string GetState();
    std::string GetError();
    void SetState(const std::string& s);
    void SetError(const std::string& s);

    // The module's settings and link state. Views read and write them
    // directly while they hold m_mutex.
    CInterface* m_pInterface;
    uint32_t m_nPort = 0;
    std::string m_strHost = "localhost";
    wb::SocketAddress m_addr{}; // resolved peer; forgotten when host or port change
    int32_t m_nValueCount = 32;
    std::string m_strState = kStateDisconnected;
    std::string m_strError;
    uint32_t m_nPeriod = 100;
    uint32_t m_dwStoredFlag = 0;
    uint32_t m_bConnected = 0;
    uint32_t m_bUserValues = 0;
    uint8_t m_bRunning = 0;
    wb::RecursiveMutex m_mutex;
    uint32_t m_dwWalkingBit = 0;
    uint8_t m_aValues[kValueBytes] = {};
    int32_t m_nTelegramId = 0;
    uint8_t m_bSocketCreated = 0;
    int32_t m_nResolveDelay = 0;

protected:
    // The bytes the TCP send tick sends: GetTelegramLength() of them.
    virtual const uint8_t* GetTelegramBytes() const { return nullptr; }

    // The end of a listener's or receiver's own link; the default is the TCP
    // client's (DisconnectSocket).
    virtual void OnDisconnect();
    void DisconnectSocket();

    // The TCP send tick: sends the current telegram and builds the next.
    void TcpSendTick();

    // Closes the socket under the mutex, so a send on the timer thread can
    // never reach a descriptor number the system has handed out again.
    void CloseSocket();

    // A document may hold any 32-bit port and period; a link never runs on
    // one it cannot use. Each check stores the reason as the last error and
    // answers false: PeerPortUsable for a port outside 1..65535,
    // LocalPortUsable (a port to bind) outside 0..65535, PeriodUsable for a
    // period the cycle timer cannot hold.
    bool PeerPortUsable();
    bool LocalPortUsable();
    bool PeriodUsable();
    // Starts the cycle timer with m_nPeriod, periodic; a period it cannot
    // hold goes to the last error instead.
    void StartCycle();

    // Resolves m_strHost into m_addr (off the GUI thread for names) and then
    // calls `then`, unless a lookup is under way, the retry delay skips this
    // attempt, or the lookup fails (error stored, next lookup 60 attempts on).
    void ResolvePeer(void (CModule::*then)());
    void ConnectResolved();

    void OnReceive(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

    // Alive as long as the module; lookups hand their result back only while it is.
    std::shared_ptr<int> m_lifeToken = std::make_shared<int>(0);
    bool m_bResolving = false;

private:
    std::vector<uint8_t> m_pendingSend; // unsent rest of a telegram the socket took in part
    size_t m_pendingOffset = 0;
};

// Deletes modules the safe way: Shutdown, then delete.
struct ModuleDeleter {
    void operator()(CModule* p) const;
};
using ModulePtr = std::unique_ptr<CModule, ModuleDeleter>;

// The numbering rule, as a pure function of type and number.
int NumberForType(int nType, int nId);
