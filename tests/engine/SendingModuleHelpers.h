#pragma once
// Helpers for the sending-module tests: expected bytes written as hex text,
// a module started without a peer, the bytes a telegram sends, and a table
// runner for the first two telegrams after a start, and a module started
// against a loopback peer.
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "engine/Module.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace wbtest {

// "00 4A (00 01)*31 00 00" -> bytes. A group in parentheses followed by *n
// repeats n times; groups do not nest.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> group;
    bool inGroup = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '|') {
            ++i;
        } else if (c == '(') {
            inGroup = true;
            group.clear();
            ++i;
        } else if (c == ')') {
            inGroup = false;
            ++i;
            int n = 1;
            if (i < text.size() && text[i] == '*') {
                size_t used = 0;
                n = std::stoi(text.substr(i + 1), &used);
                i += 1 + used;
            }
            for (int k = 0; k < n; ++k)
                out.insert(out.end(), group.begin(), group.end());
        } else {
            const uint8_t b = uint8_t(std::stoi(text.substr(i, 2), nullptr, 16));
            (inGroup ? group : out).push_back(b);
            i += 2;
        }
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& v)
{
    std::ostringstream s;
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? " " : "") << std::hex << std::uppercase << std::setw(2) << std::setfill('0') << int(v[i]);
    return s.str();
}

// The bytes the next send carries: GetTelegramLength() bytes of the telegram.
template <class M>
std::vector<uint8_t> Sent(M& m)
{
    const auto t = m.GetTelegram();
    const auto* p = reinterpret_cast<const uint8_t*>(&t);
    const int n = m.GetTelegramLength();
    return std::vector<uint8_t>(p, p + std::min<size_t>(size_t(n), sizeof t));
}

// Starts the module as if its link were up, with a period so long that no
// tick comes: Start fills the header and builds the first telegram.
inline void StartOffline(CModule& m)
{
    m.m_bConnected = 1;
    m.m_nPeriod = 3600 * 1000;
    m.Start();
}

// Points the module at the loopback peer, starts it with the given period and
// waits until it is connected and the peer has taken the connection.
inline ::testing::AssertionResult StartAgainst(CModule& m, LoopbackListener& peer, uint32_t period)
{
    m.m_strHost = "127.0.0.1";
    m.m_nPort = peer.port();
    m.m_nPeriod = period;
    m.Start();
    if (!WaitFor([&] { return m.m_bConnected == 1; }))
        return ::testing::AssertionFailure() << "the module did not connect";
    if (!peer.Accept())
        return ::testing::AssertionFailure() << "the peer took no connection";
    return ::testing::AssertionSuccess();
}

// The next telegram, as the send tick makes it.
inline void NextTelegram(CModule& m)
{
    wb::ScopedLock lock(m.m_mutex);
    m.BuildTelegram();
}

inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return ::testing::AssertionFailure() << "differ from byte " << i << " (got " << got.size() << " bytes, want "
                                         << want.size() << ")\n got:  " << ToHex(got) << "\n want: " << ToHex(want);
}

// One case of a telegram table: the setup before Start, then the bytes of the
// first telegram (built by Start) and of the second (one build later).
template <class M>
struct Row {
    const char* name;
    std::function<void(M&)> setup;
    const char* first;
    const char* second;
};

template <class M>
void CheckFirstTwo(const std::vector<Row<M>>& rows)
{
    for (const Row<M>& r : rows) {
        SCOPED_TRACE(r.name);
        M m(nullptr);
        r.setup(m);
        StartOffline(m);
        EXPECT_TRUE(SameBytes(Sent(m), Hex(r.first)));
        NextTelegram(m);
        EXPECT_TRUE(SameBytes(Sent(m), Hex(r.second)));
        m.Stop();
    }
}

} // namespace wbtest
