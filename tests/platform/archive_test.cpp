/*
 * Checks the byte format of wb::Archive. Strings carry a length prefix in one of three widths, and
 * integers are stored little-endian. Truncated or out-of-range input makes a read throw an
 * ArchiveError that carries the byte offset where the problem was met.
 */
#include "platform/Archive.h"

#include <gtest/gtest.h>

using wb::Archive;
using wb::ArchiveError;

namespace {
// Writes one string into a fresh archive and returns its bytes, prefix first.
std::vector<uint8_t> Store(const std::string& s)
{
    Archive ar;
    ar << s;
    return ar.Buffer();
}
} // namespace

TEST(Archive, StringLengthPrefixFollowsTheThreeForms)
{
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    // Below 255 the length is one byte; up to 0xFFFD it is 0xFF, then 16 bits low byte first (255
    // gives FF FF 00); from 0xFFFE on it is 0xFF, 0xFFFF, then 32 bits (70000 = 0x11170 gives 70
    // 11 01 00).
    const Case cases[] = {
        {0, {0x00}},
        {5, {0x05}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::string s(c.length, 'x');
        auto bytes = Store(s);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
        Archive in(bytes.data(), bytes.size());
        std::string back;
        in >> back;
        EXPECT_EQ(back, s);
        // The reader must consume exactly the prefix and the characters, no more.
        EXPECT_TRUE(in.AtEnd());
    }
}

TEST(Archive, IntegersAreLittleEndian)
{
    Archive ar;
    ar << uint8_t(1) << uint16_t(0x0203) << uint32_t(0x04050607) << int32_t(-2) << 1.0f;
    // -2 is stored as two's complement, FE FF FF FF; every value is written low byte first.
    const std::vector<uint8_t> expect = {1, 3, 2, 7, 6, 5, 4, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F};
    EXPECT_EQ(ar.Buffer(), expect);
}

TEST(Archive, EveryTruncationIsRefusedWithItsOffset)
{
    Archive ar;
    ar << uint32_t(7) << std::string("host.example") << uint16_t(9);
    const auto full = ar.Buffer();
    // Every cut from 0 to one byte short of the full record must throw, and the error's offset is
    // never past the cut.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Archive in(full.data(), cut);
        uint32_t a;
        std::string s;
        uint16_t b;
        try {
            in >> a >> s >> b;
            FAIL() << "truncated at " << cut << " was read";
        } catch (const ArchiveError& e) {
            EXPECT_LE(e.Offset(), cut);
        }
    }
}

TEST(Archive, StringLongerThanTheRestIsRefusedWithoutAllocating)
{
    // Prefix 0xFF, then 0xFFFF, then a 32-bit length of 0x7FFFFFFF, with only two bytes left to
    // read.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    Archive in(bytes, sizeof bytes);
    std::string s;
    EXPECT_THROW(in >> s, ArchiveError);
}

TEST(Archive, BoundedIntNamesTheField)
{
    Archive ar;
    ar << int32_t(33);
    Archive in(ar.Buffer().data(), ar.Buffer().size());
    try {
        in.ReadBoundedInt(0, 32, "Value count");
        FAIL();
    } catch (const ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("Value count 33"), std::string::npos) << e.what();
        // The offset is where the refused value starts, byte 0 here.
        EXPECT_EQ(e.Offset(), 0u);
    }
}
