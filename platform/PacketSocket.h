#pragma once
// A raw link-layer sender: one AF_PACKET socket bound to one interface,
// sending whole frames as built (header included). It is opened with
// protocol 0, so it takes in no traffic and keeps no capture buffer.
//
// Failures keep their errno (LastError), so callers can word it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wb {

class PacketSocket {
public:
    PacketSocket() = default;
    ~PacketSocket();
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    // Opens a sender on the interface `device`. Only Ethernet links (and the
    // loopback link, which carries Ethernet framing) are accepted; anything
    // else fails with EINVAL, an unknown or overlong name with ENODEV, a
    // process without CAP_NET_RAW with EPERM. A socket still open is closed
    // first.
    bool Open(const std::string& device);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Sends one frame. Never blocks: a full queue fails with EAGAIN.
    bool Send(const uint8_t* frame, size_t length);

    // The interface's own station address; false (and zeros) when the link
    // has none or it cannot be read.
    bool GetHardwareAddress(uint8_t mac[6]);

    // errno of the last failing call.
    int LastError() const { return m_error; }

    // Can this process create raw packet sockets at all? Binds to nothing,
    // so a missing or broken interface never counts against it. errno of a
    // failure goes to *pError when given.
    static bool ProbeAccess(int* pError = nullptr);

private:
    int m_fd = -1;
    int m_error = 0;
    std::string m_device;
};

} // namespace wb
