// One module of every type, with settings away from the defaults, saved,
// read back and saved again: the two files are the same to the byte and the
// modules read back hold what was saved.
#include "DocTestSupport.h"

#include <gtest/gtest.h>

using namespace doctest;

TEST(DocumentRoundTrip, EveryTypeSavesTheSameBytesAfterReading)
{
    EveryTypeFactory factory;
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
            EXPECT_EQ(y.m_pInterface, b);
            EXPECT_EQ(y.m_strHost, x.m_strHost);
            EXPECT_EQ(y.m_nPort, x.m_nPort);
            EXPECT_EQ(y.m_nTelegramId, x.m_nTelegramId);
            EXPECT_EQ(y.m_dwStoredFlag, x.m_dwStoredFlag);
            EXPECT_EQ(y.m_nPeriod, x.m_nPeriod);
            EXPECT_EQ(y.m_nValueCount, x.m_nValueCount);
            EXPECT_EQ(y.m_bUserValues, x.m_bUserValues);
            if (x.m_bUserValues) {
                EXPECT_EQ(y.m_dwWalkingBit, x.m_dwWalkingBit);
                EXPECT_EQ(0, std::memcmp(y.m_aValues, x.m_aValues, sizeof x.m_aValues));
            }
        }
    }
}

TEST(DocumentRoundTrip, FactoryRowsMatchTheMenus)
{
    for (const ModuleFactoryRow& row : ModuleFactoryRows()) {
        EXPECT_EQ(row.nCategory, MenuCategory(row.nType)) << row.nType;
        CInterface cat;
        CModule* m = cat.AddModule(unsigned(row.nType));
        ASSERT_NE(m, nullptr) << row.nType;
        EXPECT_EQ(m->GetType(), row.nType);
        EXPECT_EQ(m->m_pInterface, &cat);
    }
    for (unsigned t : {11u, 13u, 24u})
        EXPECT_EQ(FindModuleFactoryRow(t), nullptr);
}
