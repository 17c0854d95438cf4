#pragma once
// Shared pieces of the bench programs: a millisecond clock and the process
// figures of /proc/self/status.
#include <chrono>
#include <fstream>
#include <string>

inline double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:", ...) in kB; -1 when missing.
inline long StatusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = key;
    while (std::getline(f, line))
        if (line.compare(0, k.size(), k) == 0)
            return std::stol(line.substr(k.size() + 1));
    return -1;
}
