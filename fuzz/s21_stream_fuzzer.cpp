// The S21 link's receive side under libFuzzer. The input is a script of
// reads and clock steps, as a hostile peer and a busy event loop might make
// them; the bytes of each read come from the input too. Every byte fed must
// end up taken in a telegram, skipped, or still held, and every telegram
// handed out must be as long as its own length field says.
#include "engine/S21StreamCutter.h"

#include "platform/ByteOrder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "S21 stream fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace std::chrono;
    CS21StreamCutter cutter;
    auto now = steady_clock::time_point{} + hours(1);
    const milliseconds hold{1000};
    uint64_t fed = 0, taken = 0, skipped = 0;
    const CS21StreamCutter::Take take = [&](const uint8_t* telegram, size_t length) {
        Check(length >= 6 && length == wb::GetU16LE(telegram), "a telegram unlike its length field");
        taken += length;
    };
    const auto cut = [&] { skipped += cutter.Cut(now, hold, take).skipped; };
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op & 3) {
        case 0:
        case 1: { // a read: room up to 2048 bytes, filled from the input
            const size_t room = 1 + ((size_t(op) >> 2) << 5) % 2048;
            const size_t got = std::min(room, size - at);
            std::memcpy(cutter.Space(room), data + at, got);
            cutter.Received(got, now);
            at += got;
            fed += got;
            cut();
            break;
        }
        case 2: // the clock moves on by a share of the hold
            now += hold * (op >> 2) / 32;
            cut();
            break;
        case 3: // the timer the link sets fires
            if (const auto due = cutter.NextDue(now, hold)) {
                Check(*due > now, "a due time not after now");
                now = *due;
                cut();
            }
            break;
        }
        Check(fed == taken + skipped + cutter.HeldBytes(), "bytes neither taken, skipped nor held");
    }
    // Nothing more comes: within a few holds everything is judged.
    for (int k = 0; k < 8 && cutter.HeldBytes() != 0; ++k) {
        now += hold;
        cut();
    }
    Check(cutter.HeldBytes() == 0, "bytes held for ever");
    Check(fed == taken + skipped, "bytes lost at the end");
    return 0;
}
