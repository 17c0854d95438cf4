// The ".tcp" file byte by byte, built with the real module classes: the
// expected images are written out field by field here, independent of the
// archive code.
#include "document/Interface.h"
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"
#include "engine/Module.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using wbtest::WireBytes;

namespace {

// Writes the head of one category record. The first record names its class in full: tag 0xFFFF,
// schema 1, name length 10 and "CInterface". Each later record instead refers back to that class
// with the two bytes 01 80, which read as 0x8001 little-endian. After that come version 1, a
// one-byte caption length, the caption, the image number and the module count. For example, "VIP"
// with image 2 and one module gives 01 80, 01000000, 03, "VIP", 02000000, 01000000.
WireBytes& CategoryHead(WireBytes& w, bool first, const std::string& caption, uint32_t image, uint32_t count)
{
    if (first)
        w.le16(0xFFFF).le16(1).le16(10).text("CInterface");
    else
        w.u8(0x01).u8(0x80);
    return w.le32(1).u8(uint8_t(caption.size())).text(caption).le32(image).le32(count);
}

// Module block of a module with the defaults of a VIP TCP link.
WireBytes& VipBlock(WireBytes& w, uint32_t type, uint32_t id, uint32_t userValues)
{
    // The block is 42 bytes: 4 each for type and version, 1 for the host length, 9 for
    // "localhost", then port, number, stored flag 0, period 100, the user-values flag and a value
    // count of 32 at 4 bytes each.
    return w.le32(type).le32(2).u8(9).text("localhost").le32(5001).le32(id).le32(0).le32(100).le32(userValues).le32(32);
}

// The index is the category's place in the file, and it matches the GetInterface index used by the
// tests.
const char* const kCaptions[10] = {"Miscellaneous", "VIP", "ModBus", "Korvasel", "Sisteam",
                                   "Ethernet", "SYSTEM 21", "Ethernet IP", "EGD", "GCOM"};
// Image numbers in the same order as kCaptions. Several categories share image 7.
const uint32_t kImages[10] = {6, 2, 4, 3, 5, 7, 8, 7, 7, 7};

// Expected image of a whole document: a category count of 10, then the ten records. Only category
// 1, VIP, gets a non-zero count and the modules written by the callback.
std::vector<uint8_t> DocumentWithVip(const std::function<void(WireBytes&)>& vipModules, uint32_t vipCount)
{
    WireBytes w;
    w.le32(10);
    for (int i = 0; i < 10; ++i) {
        CategoryHead(w, i == 0, kCaptions[i], kImages[i], i == 1 ? vipCount : 0);
        if (i == 1)
            vipModules(w);
    }
    return w.b;
}

} // namespace

TEST(FileBytes, VipIntegerWithUserValuesCarriesTheRawValueBlock)
{
    CWirebenchDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    CModule* m = doc.GetInterface(1)->AddModule(kTypeVipInt);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetTelegramId(), 0);
    m->m_bUserValues = 1;
    m->m_dwWalkingBit = 0x80000001u;
    // Each 16-bit value is stored low byte first. For k = 0 the value 0x1234 gives the bytes 34
    // 12; for k = 1 it is 0x1335, giving 35 13.
    for (int k = 0; k < 32; ++k) {
        const uint16_t v = uint16_t(0x1234 + k * 0x0101);
        m->m_aValues[2 * k] = uint8_t(v);
        m->m_aValues[2 * k + 1] = uint8_t(v >> 8);
    }
    m->m_aValues[127] = 0x5A; // the unused half is stored as it stands

    const auto expected = DocumentWithVip(
        [](WireBytes& w) {
            // Number 0 because the category was empty before the append. User values are on, so
            // the walking bit follows the block.
            VipBlock(w, 1, 0, 1).le32(0x80000001u);
            for (int k = 0; k < 32; ++k)
                w.le16(uint16_t(0x1234 + k * 0x0101));
            // Bytes 64 to 126 are zero and byte 127 holds the 0x5A set above.
            w.u8(0, 63).u8(0x5A);
        },
        1);
    const auto bytes = doc.SaveToBytes();
    EXPECT_EQ(bytes, expected);
    // 240 bytes of category heads for an empty document, 42 for the module block, and 132 for the
    // walking bit (4), 32 values (64) and the unused half (64).
    EXPECT_EQ(bytes.size(), 240u + 42 + 132);

    // And it reads back to the same module.
    CWirebenchDoc again;
    std::string err;
    ASSERT_TRUE(again.LoadFromBytes(bytes.data(), bytes.size(), &err)) << err;
    CModule* r = again.GetInterface(1)->GetAt(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetType(), kTypeVipInt);
    EXPECT_EQ(r->m_dwWalkingBit, 0x80000001u);
    EXPECT_EQ(std::memcmp(r->m_aValues, m->m_aValues, 128), 0);
    // A second save must match byte for byte, so loading keeps every field the writer uses.
    EXPECT_EQ(again.SaveToBytes(), bytes);
}

TEST(FileBytes, CategoriesWithModulesOfDifferentTypes)
{
    CWirebenchDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    const struct {
        int category;
        unsigned type;
    } adds[] = {{1, 1}, {1, 19}, {0, 0}, {0, 15}, {0, 16}, {6, 12}, {6, 12}};
    for (const auto& a : adds)
        ASSERT_NE(doc.GetInterface(a.category)->AddModule(a.type), nullptr) << a.type;

    // Block of a new module: version 2, host "localhost", port, number,
    // stored flag 0, period, user values off, 32 values.
    const auto block = [](WireBytes& w, uint32_t type, uint32_t port, uint32_t id, uint32_t period = 100) -> WireBytes& {
        return w.le32(type).le32(2).u8(9).text("localhost").le32(port).le32(id).le32(0).le32(period).le32(0).le32(32);
    };
    const uint32_t counts[10] = {3, 2, 0, 0, 0, 0, 2, 0, 0, 0};
    WireBytes w;
    w.le32(10);
    for (int i = 0; i < 10; ++i) {
        CategoryHead(w, i == 0, kCaptions[i], kImages[i], counts[i]);
        if (i == 0) {
            // Type 0 adds three periods (1, 10, 100), the 10-character template "%1 test %2" and a
            // closing 0x0D.
            block(w, 0, 1500, 0).le32(1).le32(10).le32(100).u8(10).text("%1 test %2").u8(0x0D);
            // Numbers 1 and 2 come from the count of modules already in the category.
            block(w, 15, 0, 1);
            block(w, 16, 1500, 2);
        } else if (i == 1) {
            block(w, 1, 5001, 0);
            // Type 19 is numbered 200 plus the count before it (1), which gives 201. Its block is
            // followed by 32 fields of 2, then 4096 and 0.
            block(w, 19, 5001, 201).repeat(32, [](WireBytes& x) { x.le32(2); }).le32(4096).le32(0);
        } else if (i == 6) {
            // Link n gets control port 6000 + 10n, period 2000 and data port 6001 + 10n.
            for (uint32_t n = 0; n < 2; ++n)
                block(w, 12, 6000 + 10 * n, n, 2000).le32(6001 + 10 * n);
        }
    }
    EXPECT_EQ(doc.SaveToBytes(), w.b);
}

TEST(FileBytes, FactoryTableAndNumbering)
{
    struct Row {
        unsigned type;
        int category;
        int viewKind;
        int port; // -1: the class has no peer port
    };
    // Category: the menu that adds the type; view kind: the form that shows it.
    const Row rows[] = {
        {0, 0, 0, 1500},    {1, 1, 3, 5001},   {2, 1, 6, 5001},   {3, 2, 3, 502},    {4, 2, 4, 502},
        {5, 2, 5, 502},     {6, 3, 4, 40000},  {7, 4, 3, 8738},   {8, 4, 4, 8738},   {9, 5, 7, -1},
        {10, 0, 1, 2000},   {12, 6, 8, 6000},  {14, 7, 10, 2222}, {15, 0, 11, 0},    {16, 0, 11, 1500},
        {17, 8, 12, 18246}, {18, 9, 13, -1},   {19, 1, 14, 5001}, {20, 2, 14, 502},  {21, 1, 14, 5001},
        {22, 1, 3, 5001},   {23, 1, 4, 5001},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(CategoryForType(r.type), r.category);
        // A fresh, empty category for each row, so the number and port are those of a first
        // module.
        CInterface cat;
        CModule* m = cat.AddModule(r.type);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(unsigned(m->GetType()), r.type);
        EXPECT_EQ(m->GetViewKind(), r.viewKind);
        if (r.port >= 0) {
            EXPECT_EQ(m->m_nPort, uint32_t(r.port));
        }
    }
    // Numbers come from the count before the append, shaped by the type.
    CInterface cat;
    const struct {
        unsigned type;
        int id;
    } seq[] = {{2, 100}, {2, 101}, {1, 2}, {19, 203}, {0, 4}, {22, 5}, {23, 106}, {21, 207}, {6, 8}};
    for (const auto& s : seq) {
        CModule* m = cat.AddModule(s.type);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetTelegramId(), s.id) << "type " << s.type;
    }
}
