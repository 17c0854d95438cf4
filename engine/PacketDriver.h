#pragma once
// Whether raw Ethernet frames can be sent at all. Checked once at start-up;
// without it the program runs without the Ethernet category.
#include <functional>

// The start-up result (the application stores it here).
extern bool g_bPacketDriverUsable;

// True when this process may send raw frames (it can open packet sockets,
// i.e. it holds CAP_NET_RAW). There is no driver to install or restart on
// this platform, so *pbRestart is always false. Also stores the result in
// g_bPacketDriverUsable.
bool EnsurePacketDriver(bool* pbRestart);

// Test hook: replaces the probe (an empty function restores the real one).
void SetPacketDriverProbe(std::function<bool()> probe);
