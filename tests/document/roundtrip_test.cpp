// One module of every type, with settings away from the defaults, saved,
// read back and saved again: the two files are the same to the byte and the
// modules read back hold what was saved.
#include "DocTestSupport.h"
#include "document/DocumentController.h"
#include "engine/Receive.h"

#include <gtest/gtest.h>

using namespace wbdoc;

// Compares the files, then each category and each module field by field. The loaded document is
// built only from the first file.
TEST(DocumentRoundTrip, EveryTypeSavesTheSameBytesAfterReading)
{
    CWirebenchDoc doc;
    doc.OnNewDocument();
    FillEveryType(doc);
    const std::vector<uint8_t> first = doc.SaveToBytes();

    CWirebenchDoc loaded;
    std::string error;
    ASSERT_TRUE(loaded.LoadFromBytes(first.data(), first.size(), &error)) << error;
    EXPECT_EQ(loaded.SaveToBytes(), first);

    for (int c = 0; c < CWirebenchDoc::kCategoryCount; ++c) {
        CInterface* a = doc.GetInterface(c);
        CInterface* b = loaded.GetInterface(c);
        EXPECT_EQ(b->m_strName, a->m_strName);
        EXPECT_EQ(b->m_nImage, a->m_nImage);
        ASSERT_EQ(b->GetSize(), a->GetSize()) << c;
        for (int i = 0; i < a->GetSize(); ++i) {
            CModule& x = *a->GetAt(i);
            CModule& y = *b->GetAt(i);
            SCOPED_TRACE("type " + std::to_string(x.GetType()));
            EXPECT_EQ(y.GetType(), x.GetType());
            // Each module read back is owned by the loaded category, not by the source one.
            EXPECT_EQ(y.m_pInterface, b);
            EXPECT_EQ(y.m_strHost, x.m_strHost);
            EXPECT_EQ(y.m_nPort, x.m_nPort);
            EXPECT_EQ(y.m_nTelegramId, x.m_nTelegramId);
            EXPECT_EQ(y.m_dwStoredFlag, x.m_dwStoredFlag);
            EXPECT_EQ(y.m_nPeriod, x.m_nPeriod);
            EXPECT_EQ(y.m_nValueCount, x.m_nValueCount);
            EXPECT_EQ(y.m_bUserValues, x.m_bUserValues);
            // The walking bit and raw values are written only with user values on, so otherwise
            // they are not compared.
            if (x.m_bUserValues) {
                EXPECT_EQ(y.m_dwWalkingBit, x.m_dwWalkingBit);
                EXPECT_EQ(0, std::memcmp(y.m_aValues, x.m_aValues, sizeof x.m_aValues));
            }
        }
    }
}

TEST(DocumentRoundTrip, FactoryRowsMatchTheMenus)
{
    // One row per type from 0 to 23 except 13.
    EXPECT_EQ(ModuleKinds().size(), 23u); // 0..23 but 13
    int buildable = 0;
    for (const ModuleKind& row : ModuleKinds()) {
        if (!row.create)
            continue;
        EXPECT_EQ(row.nCategory, MenuCategory(row.nType)) << row.nType;
        ++buildable;
        CInterface cat;
        CModule* m = cat.AddModule(unsigned(row.nType));
        ASSERT_NE(m, nullptr) << row.nType;
        EXPECT_EQ(m->GetType(), row.nType);
        EXPECT_EQ(m->GetViewKind(), row.viewKind) << row.nType;
        EXPECT_EQ(m->m_pInterface, &cat);
    }
    // Every type but one has a create function. The connection row, kTypeListen, is looked up
    // separately below.
    EXPECT_EQ(buildable, 22); // connections are made by their listener only
    for (unsigned t : {11u, 13u, 24u})
        EXPECT_EQ(FindBuildableKind(t), nullptr);
    // Type 13 has no row at all.
    EXPECT_EQ(FindModuleKind(13), nullptr);
    const ModuleKind* connection = FindModuleKind(kTypeListen);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->viewKind, kViewListen);
    EXPECT_EQ(connection->nPicture, kPictureConnected);
}

namespace {

// The record of the first module of a type in an empty category: type id,
// then the module block and class part.
std::vector<uint8_t> FirstModuleRecord(unsigned type)
{
    CInterface cat("c", 2);
    if (!cat.AddModule(type))
        return {};
    wb::Archive ar;
    cat.Serialize(ar);
    // 14 bytes: version 4, caption length 1, caption "c" 1, image 4, count 4. What is left starts
    // with the module's type id.
    const size_t header = 4 + 2 + 4 + 4; // version, caption "c", image, count
    return std::vector<uint8_t>(ar.Buffer().begin() + long(header), ar.Buffer().end());
}

const std::string kBlockStart = "02000000 09 6C6F63616C686F7374"; // version 2, "localhost"

} // namespace

TEST(DocumentRoundTrip, RecordsOfNewModules)
{
    struct Case {
        unsigned type;
        std::string hex;
    };
    std::string fields32;
    for (int i = 0; i < 32; ++i)
        fields32 += "02000000 ";
    // Ports in hex: 0x1389 = 5001, 0x05DC = 1500, 0x07D0 = 2000 and 0x1770 = 6000. The generic
    // module is numbered 0xC8 = 200 with an empty category, and its area is 0x1000 = 4096 bytes at
    // offset 0.
    const Case cases[] = {
        {kTypeVipInt, "01000000" + kBlockStart + "89130000 00000000 00000000 64000000 00000000 20000000"},
        {kTypeVipGeneric, "13000000" + kBlockStart + "89130000 C8000000 00000000 64000000 00000000 20000000" +
                              fields32 + "00100000 00000000"},
        // Text module: periods 1, 10, 100, template "%1 test %2", carriage return.
        {kTypeTechno, "00000000" + kBlockStart + "DC050000 00000000 00000000 64000000 00000000 20000000"
                                                 "01000000 0A000000 64000000 0A 2531207465737420 2532 0D"},
        // Listener: port 2000, stored flag 1.
        {kTypeListenMaster, "0A000000" + kBlockStart + "D0070000 00000000 01000000 64000000 00000000 20000000"},
        // S21 link 0: control port 6000, period 2000, data port 6001.
        {kTypeS21Master, "0C000000" + kBlockStart + "70170000 00000000 00000000 D0070000 00000000 20000000"
                                                    "71170000"},
    };
    for (const Case& c : cases) {
        // Types this build cannot create are skipped, not failed.
        if (!FindBuildableKind(c.type))
            continue;
        EXPECT_EQ(FirstModuleRecord(c.type), FromHex(c.hex)) << "type " << c.type;
    }
    if (FindBuildableKind(kTypeVipInt)) {
        // With user values on, the 132-byte value block follows the count.
        CInterface cat("c", 2);
        cat.AddModule(kTypeVipInt)->m_bUserValues = 1;
        wb::Archive ar;
        cat.Serialize(ar);
        // 14 bytes of head, then a 42-byte block and a 132-byte value block (42 + 132 = 174).
        EXPECT_EQ(ar.Buffer().size(), 14u + 174u);
    }
}

TEST(DocumentRoundTrip, S21LinksAreNumberedFromTheCategoryCount)
{
    CInterface cat("SYSTEM 21", 8);
    cat.AddModule(kTypeS21Master);
    auto* second = dynamic_cast<CS21MasterModule*>(cat.AddModule(kTypeS21Master));
    ASSERT_NE(second, nullptr);
    // The number is 1 because one link was in the category before the append. The ports step by 10
    // from 6000 and 6001.
    EXPECT_EQ(second->GetTelegramId(), 1);
    EXPECT_EQ(second->m_nPort, 6010u);
    EXPECT_EQ(second->m_nDataPort, 6011u);
}

TEST(DocumentRoundTrip, GenericAreaOutOfRangeIsRefused)
{
    if (!FindBuildableKind(kTypeVipGeneric))
        GTEST_SKIP() << "no generic module in this build";
    CWirebenchDoc doc;
    doc.OnNewDocument();
    doc.GetInterface(1)->AddModule(kTypeVipGeneric);
    const std::vector<uint8_t> good = doc.SaveToBytes();
    // The VIP category's record ends with the module: data length, data offset.
    size_t lengthAt = 0;
    for (size_t i = 0; i + 8 <= good.size(); ++i)
        if (std::equal(good.begin() + long(i), good.begin() + long(i) + 8, FromHex("00100000 00000000").begin()))
            lengthAt = i;
    ASSERT_NE(lengthAt, 0u);
    struct Case {
        const char* name;
        size_t at;
        std::vector<uint8_t> patch;
    };
    // 4097 and 0xFFFFFFFF both lie outside the 4096-byte area, whether they are read as the length
    // or as the offset.
    const Case cases[] = {
        {"data length 4097", lengthAt, {0x01, 0x10, 0, 0}},
        {"data length -1", lengthAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"data offset 4097", lengthAt + 4, {0x01, 0x10, 0, 0}},
        {"data offset -1", lengthAt + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::copy(c.patch.begin(), c.patch.end(), bad.begin() + long(c.at));
        CWirebenchDoc target;
        target.OnNewDocument();
        // A refused load must leave the target's document as it was before the call.
        const std::vector<uint8_t> before = target.SaveToBytes();
        std::string error;
        EXPECT_FALSE(target.LoadFromBytes(bad.data(), bad.size(), &error)) << c.name;
        EXPECT_NE(error.find("Data"), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(target.SaveToBytes(), before) << c.name;
    }
}

// What the file has no place for, so a module read back, and a copy (made
// from the same record), has its default: the EtherNet/IP module's
// Technostring, and the receivers' buffer size and Overwrite (ring off).
TEST(DocumentRoundTrip, WhatTheFileDoesNotKeep)
{
    CWirebenchDoc doc;
    doc.OnNewDocument();
    // Each type goes into the category whose menu adds it.
    auto add = [&](int type) { return doc.GetInterface(MenuCategory(type))->AddModule(unsigned(type)); };
    std::vector<CModule*> sources{add(kTypeUdpSend), add(kTypeReceive), add(kTypeUdpReceive)};
    static_cast<CUdpSendModule*>(sources[0])->m_strTechnostring = "zyx";
    for (CModule* m : {sources[1], sources[2]}) {
        auto* r = dynamic_cast<CReceiveBuffer*>(m);
        ASSERT_NE(r, nullptr);
        r->m_nBufferSize = 64;
        // Non-default values that the file has no field for.
        r->m_bRing = 1;
    }
    const std::vector<uint8_t> bytes = doc.SaveToBytes();
    CWirebenchDoc loaded;
    std::string error;
    ASSERT_TRUE(loaded.LoadFromBytes(bytes.data(), bytes.size(), &error)) << error;
    std::vector<CModule*> readBack;
    for (CModule* m : sources) {
        CInterface* c = loaded.GetInterface(MenuCategory(m->GetType()));
        for (int i = 0; i < c->GetSize(); ++i)
            if (c->GetAt(i)->GetType() == m->GetType())
                readBack.push_back(c->GetAt(i));
    }
    ASSERT_EQ(readBack.size(), 3u);
    CDocumentController controller(&doc, false);
    std::vector<CModule*> copies;
    for (CModule* m : sources) {
        // Each call asks for one copy and must return exactly one module.
        const std::vector<CModule*> made = controller.CopyModule(m, 1);
        ASSERT_EQ(made.size(), 1u);
        copies.push_back(made.front());
    }

    for (const auto& [how, modules] : {std::pair{"read back", readBack}, std::pair{"copied", copies}}) {
        SCOPED_TRACE(how);
        // Both the copy and the loaded module show the default, not the "zyx" set on the source.
        EXPECT_EQ(static_cast<CUdpSendModule*>(modules[0])->m_strTechnostring, "Techno 0001");
        for (CModule* m : {modules[1], modules[2]}) {
            SCOPED_TRACE(m->GetType());
            auto* r = dynamic_cast<CReceiveBuffer*>(m);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->m_nBufferSize, CReceiveBuffer::kDefaultBufferSize);
            EXPECT_EQ(r->m_bRing, 0u);
        }
    }
    // Clears the controller before the local documents go out of scope.
    controller.Clear();
}
