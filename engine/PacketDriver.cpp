/*
 * Decides whether raw Ethernet frames can be sent, by calling an installed test probe or else
 * asking the packet socket layer, then stores the answer in g_bPacketDriverUsable. Only the real
 * check explains a refusal on stderr.
 */
#include "engine/PacketDriver.h"

#include "engine/ErrorTexts.h"
#include "platform/PacketSocket.h"

#include <cstdio>
#include <utility>

bool g_bPacketDriverUsable = false;

namespace {
std::function<bool()>& Probe()
{
    // Empty until SetPacketDriverProbe installs one; resetting it to empty brings back the real
    // check.
    static std::function<bool()> probe;
    return probe;
}
} // namespace

void SetPacketDriverProbe(std::function<bool()> probe) { Probe() = std::move(probe); }

bool EnsurePacketDriver(bool* pbRestart)
{
    if (pbRestart)
        *pbRestart = false;
    bool usable;
    if (Probe()) {
        usable = Probe()();
    } else {
        int error = 0;
        usable = wb::PacketSocket::ProbeAccess(&error);
        if (!usable) // no dialog: just say why the Ethernet category is missing
            std::fprintf(stderr, "raw Ethernet disabled: %s (run as root or grant cap_net_raw)\n",
                         GetSystemErrorText(uint32_t(error)).c_str());
    }
    g_bPacketDriverUsable = usable;
    return usable;
}
