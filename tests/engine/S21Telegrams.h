#pragma once
// Telegrams as the acquisition system sends them to an S21 link, for the
// link's tests.
#include "platform/ByteOrder.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wbtest {

// A telegram: length, sequence, message number, then `fill` bytes.
inline std::vector<uint8_t> Telegram(uint16_t length, uint16_t seq, uint16_t message, uint8_t fill = 0xA5)
{
    std::vector<uint8_t> t(length, fill);
    wb::PutU16LE(&t[0], length);
    wb::PutU16LE(&t[2], seq);
    wb::PutU16LE(&t[4], message);
    return t;
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace wbtest
