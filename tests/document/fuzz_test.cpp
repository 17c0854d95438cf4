// A deterministic mutation loop over the document loader: bytes flipped,
// fields set to edge values, cuts and insertions in a document that holds
// every module type. Each damaged file is either refused (message given,
// open document untouched) or read whole, and then saves to a file that
// reads back to the same bytes. Run under the sanitizers, this finds reads
// past the end, leaks and crashes.
#include "DocTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace wbdoc;

namespace {

std::vector<uint8_t> Mutate(std::vector<uint8_t> b, std::mt19937& rng)
{
    static const uint32_t kEdges[] = {0, 1, 2, 10, 11, 13, 23, 24, 32, 33, 0xFE, 0xFF, 0x7FFF, 0x8001, 0xFFFE, 0xFFFF,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const int steps = 1 + int(rng() % 3);
    for (int s = 0; s < steps && !b.empty(); ++s) {
        const size_t at = rng() % b.size();
        switch (rng() % 6) {
        case 0:
            b[at] = uint8_t(rng());
            break;
        case 1:
            b[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 2: {
            const uint32_t v = kEdges[rng() % std::size(kEdges)];
            for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
                b[at + i] = uint8_t(v >> (8 * i));
            break;
        }
        case 3:
            b.resize(at);
            break;
        case 4: {
            const size_t n = 1 + rng() % 8;
            std::vector<uint8_t> extra(n);
            for (auto& x : extra)
                x = uint8_t(rng());
            b.insert(b.begin() + long(at), extra.begin(), extra.end());
            break;
        }
        case 5: {
            const size_t n = 1 + rng() % std::min<size_t>(64, b.size() - at);
            b.erase(b.begin() + long(at), b.begin() + long(at + n));
            break;
        }
        }
    }
    return b;
}

} // namespace

TEST(DocumentFuzz, MutatedFilesAreReadWholeOrRefusedCleanly)
{
    CWirebenchDoc seedDoc;
    seedDoc.OnNewDocument();
    FillEveryType(seedDoc);
    const std::vector<uint8_t> seed = seedDoc.SaveToBytes();

    CWirebenchDoc doc;
    std::string error;
    ASSERT_TRUE(doc.LoadFromBytes(seed.data(), seed.size(), &error)) << error;
    std::vector<uint8_t> current = seed;

    std::mt19937 rng(20261212);
    int accepted = 0, refused = 0;
    const int kRuns = 20000;
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<uint8_t> bad = Mutate(seed, rng);
        CInterface* before = doc.GetInterface(0);
        error.clear();
        if (doc.LoadFromBytes(bad.data(), bad.size(), &error)) {
            ++accepted;
            current = doc.SaveToBytes();
            CWirebenchDoc again;
            ASSERT_TRUE(again.LoadFromBytes(current.data(), current.size(), &error)) << "run " << run << ": " << error;
            ASSERT_EQ(again.SaveToBytes(), current) << "run " << run;
        } else {
            ++refused;
            ASSERT_FALSE(error.empty()) << "run " << run;
            ASSERT_EQ(doc.GetInterface(0), before) << "run " << run;
            ASSERT_EQ(doc.SaveToBytes(), current) << "run " << run;
        }
    }
    std::printf("mutated files: %d read, %d refused\n", accepted, refused);
    EXPECT_GT(refused, kRuns / 2);
}
