#pragma once
// The texts modules keep as their last error.
#include <cstdint>
#include <string>

// "WinSock error %d: " followed by the sentence of the sockets code, or by
// "Not a WinSock error" for a code that has none.
void GetWinSockErrorText(int nCode, std::string& strText);
std::string GetWinSockErrorText(int nCode);

// The system's message for an error code (errno on this platform), or
// "0x%X" of the code when the system has none; cut at the first line break.
std::string GetSystemErrorText(uint32_t dwCode);
