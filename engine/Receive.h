#pragma once
// The receiving modules of the Miscellaneous category: a TCP client that takes
// whatever its peer sends, and a UDP port that takes every datagram. Both keep
// what arrives in a receive buffer, can record it to dump files, never send
// and never start their cycle timer.
#include "engine/Module.h"
#include "engine/ReceiveBuffer.h"

// Type id 15: TCP receiver.
class CReceiveModule : public CModule, public CReceiveBuffer {
public:
    explicit CReceiveModule(CInterface* pOwner);
    ~CReceiveModule() override;

    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewReceive; }
    int GetType() override { return kTypeReceive; }
    void Start() override;
    void Stop() override;

protected:
    void OnDisconnect() override;
    void OnReceive(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

    std::string DumpStem() override;
    void ReportError(const std::string& text) override { SetError(text); }
    // The reconnection loop makes the next link; ResumeRecording arms it.
    bool HasNextLink() const override { return true; }
};

// The socket buffer a UDP receiver asks for: its receive buffer several times
// over, and never less than a burst of datagrams needs (the system may grant
// less than asked).
inline constexpr uint32_t kUdpBufferCopies = 8;
inline constexpr uint32_t kMinUdpSocketBuffer = 4u << 20;
int UdpSocketBufferSize(uint32_t nModuleBuffer);

// Type id 16: UDP receiver, bound to its port on every local address.
class CUdpReceiveModule : public CReceiveModule {
public:
    ~CUdpReceiveModule() override { Shutdown(); }
    explicit CUdpReceiveModule(CInterface* pOwner);

    void Connect() override;
    std::string GetName() override;
    int GetType() override { return kTypeUdpReceive; }

protected:
    void OnReceive(int nErrorCode) override;
};
