#pragma once
// Shared pieces of the bench programs: a millisecond clock, the calling
// thread's CPU time, the median of timings and the process figures of
// /proc/self/status.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

inline double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread in ms (what a GUI-thread budget counts;
// unlike NowMs it leaves out the time spent waiting for a core).
inline double ThreadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The median of some timings (the upper one of the middle two for an even count).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
