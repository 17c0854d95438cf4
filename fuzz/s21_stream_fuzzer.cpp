// The S21 link's receive side under libFuzzer. The first byte of the input
// picks what it is:
// - a hostile peer: a script of reads and clock steps, as such a peer and a
//   busy event loop might make them, the bytes of each read from the input
//   too. Every byte fed must end up taken in a telegram, skipped, or still
//   held; every telegram handed out must be as long as its own length field
//   says; no byte stays held past the hold (and the share of it by which
//   reads close together count as come later), nor more bytes than the
//   cutter may hold. A read that fills its room is marked as followed by another,
//   as the link's read loop marks it.
// - a peer sending well-formed telegrams (lengths, kinds and bodies from the
//   input, sequence numbers running on) in pieces and with pauses from the
//   input, all within one hold, some marked as followed at once by the
//   next: every telegram is taken as sent, none more.
#include "engine/S21StreamCutter.h"

#include "platform/ByteOrder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using Clock = CS21StreamCutter::Clock;
constexpr std::chrono::milliseconds kHold{1000};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "S21 stream fuzzer: %s\n", what);
        std::abort();
    }
}

// Reads the input from the front, zeros once it is used up.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
};

void HostilePeer(Input in)
{
    CS21StreamCutter cutter;
    auto now = Clock::time_point{} + std::chrono::hours(1);
    uint64_t fed = 0, taken = 0, skipped = 0;
    // When each read came, by where it ends in the stream: kept here, not
    // asked of the cutter, so that a cutter mistaken about when its bytes
    // came is caught too.
    std::deque<std::pair<uint64_t, Clock::time_point>> arrivals;
    const CS21StreamCutter::Take take = [&](const uint8_t* telegram, size_t length) {
        Check(length >= 6 && length == wb::GetU16LE(telegram), "a telegram unlike its length field");
        taken += length;
    };
    // A cut marked as followed by another at once is followed by one at the
    // same moment, by the next read or, when none comes, without bytes.
    bool moreToCome = false;
    const auto cut = [&] {
        skipped += cutter.Cut(now, kHold, take, moreToCome).skipped;
        moreToCome = false;
        // Bytes leave in stream order: the first held is the one after all
        // taken and skipped.
        while (!arrivals.empty() && arrivals.front().first <= taken + skipped)
            arrivals.pop_front();
        Check(cutter.HeldBytes() == 0 ||
                  (!arrivals.empty() && now - arrivals.front().second < kHold + kHold / kS21ArrivalsPerHold),
              "a byte held past the hold");
        const auto due = cutter.NextDue(kHold);
        Check(cutter.HeldBytes() == 0 || (due && *due > now), "the hold timer set for a moment gone by");
        Check(cutter.HeldBytes() <= kS21MostHeld, "more bytes held than the cutter may hold");
    };
    while (!in.Done()) {
        const uint8_t op = in.Byte();
        if (moreToCome && (op & 3) > 1)
            cut();
        switch (op & 3) {
        case 0:
        case 1: { // a read: room up to 2048 bytes, filled from the input
            const size_t room = 1 + ((size_t(op) >> 2) << 5) % 2048;
            const size_t got = std::min(room, in.size - in.at);
            std::memcpy(cutter.Space(room), in.data + in.at, got);
            cutter.Received(got, now);
            in.at += got;
            fed += got;
            if (got != 0)
                arrivals.emplace_back(fed, now);
            moreToCome = got == room;
            cut();
            break;
        }
        case 2: // the clock moves on by a share of the hold
            now += kHold * (op >> 2) / 32;
            cut();
            break;
        case 3: // the timer the link sets fires
            if (const auto due = cutter.NextDue(kHold)) {
                now = *due;
                cut();
            }
            break;
        }
        Check(fed == taken + skipped + cutter.HeldBytes(), "bytes neither taken, skipped nor held");
    }
    if (moreToCome)
        cut();
    // Nothing more comes: one hold on, everything is decided.
    now += kHold;
    cut();
    Check(cutter.HeldBytes() == 0, "bytes held past the hold at the end");
    Check(fed == taken + skipped, "bytes lost at the end");
}

void WellFormedPeer(Input in)
{
    // The telegrams: kind, length fitting it, body from the input.
    std::vector<uint8_t> stream;
    std::vector<size_t> ends;
    uint16_t seq = in.Word();
    const size_t count = 1 + in.Byte() % 64;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t kind = in.Byte();
        const uint16_t message = kind % 4 == 0 ? 1 : kind % 4 == 1 ? 2 : uint16_t(3 + kind / 4);
        const size_t longest = message == 1 ? kS21StatusSize : message == 2 ? kS21ConfigSize : kS21MaxTelegram;
        const size_t length = 6 + in.Word() % (longest - 5);
        const size_t at = stream.size();
        stream.resize(at + length);
        wb::PutU16LE(&stream[at], uint16_t(length));
        wb::PutU16LE(&stream[at + 2], seq);
        wb::PutU16LE(&stream[at + 4], message);
        for (size_t i = 6; i < length; ++i)
            stream[at + i] = in.Byte();
        ends.push_back(stream.size());
        seq = S21NextSequence(seq);
    }
    // Delivered in pieces, the clock moving on between them, all within a hold.
    CS21StreamCutter cutter;
    auto now = Clock::time_point{} + std::chrono::hours(1);
    const auto start = now;
    size_t next = 0, fed = 0;
    const CS21StreamCutter::Take take = [&](const uint8_t* telegram, size_t length) {
        Check(next < ends.size(), "more telegrams taken than were sent");
        const size_t from = next == 0 ? 0 : ends[next - 1];
        Check(length == ends[next] - from && std::memcmp(telegram, &stream[from], length) == 0,
              "a telegram taken other than sent");
        ++next;
    };
    const auto cut = [&](bool moreToCome) {
        Check(cutter.Cut(now, kHold, take, moreToCome).skipped == 0, "bytes of a telegram skipped");
    };
    while (fed < stream.size()) {
        const uint16_t shape = in.Word();
        const size_t piece = std::min(stream.size() - fed, size_t(1) + shape % 4096);
        std::memcpy(cutter.Space(piece), &stream[fed], piece);
        cutter.Received(piece, now);
        fed += piece;
        // Marked as followed at once by the next piece, which then comes at
        // the same moment.
        const bool moreToCome = (shape & 0x8000) != 0 && fed < stream.size();
        cut(moreToCome);
        const auto step = moreToCome ? std::chrono::milliseconds(0) : kHold * in.Byte() / 4096;
        if (now + step < start + kHold)
            now += step;
    }
    // One hold after the last piece came, everything is decided.
    now += kHold;
    cut(false);
    Check(next == ends.size(), "telegrams sent not taken");
    Check(cutter.HeldBytes() == 0, "bytes held at the end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Input in{data + 1, size - 1};
    if (data[0] & 1)
        WellFormedPeer(in);
    else
        HostilePeer(in);
    return 0;
}
