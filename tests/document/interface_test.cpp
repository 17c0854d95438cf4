/*
 * Checks the category class on its own: it refuses unknown types without touching its list,
 * numbers modules from the count before each append, and removes or merely disconnects a module
 * depending on whether it holds it. It also checks the exact record a category writes, and checks
 * that a read that meets a refused type stops with the byte offset of that type while keeping the
 * modules read before it.
 */
#include "DocTestSupport.h"

#include <gtest/gtest.h>

using namespace wbdoc;

TEST(Interface, RefusedTypesLeaveTheListAlone)
{
    UseFakeFactory fake;
    CInterface cat("VIP", 2);
    ASSERT_NE(cat.AddModule(kTypeVipInt), nullptr);
    // Each refused type gives null and adds nothing, so the size stays 1.
    for (unsigned t : {11u, 13u, 24u, 0xFFFFFFFFu})
        EXPECT_EQ(cat.AddModule(t), nullptr) << t;
    EXPECT_EQ(cat.GetSize(), 1);
}

TEST(Interface, NumbersFromTheCountBeforeTheAppendAndReusesAfterRemoval)
{
    UseFakeFactory fake;
    CInterface cat("VIP", 2);
    CModule* a = cat.AddModule(kTypeVipReal);
    CModule* b = cat.AddModule(kTypeVipReal);
    CModule* c = cat.AddModule(kTypeVipReal);
    EXPECT_EQ(a->GetTelegramId(), 100);
    EXPECT_EQ(b->GetTelegramId(), 101);
    EXPECT_EQ(c->GetTelegramId(), 102);
    EXPECT_TRUE(cat.RemoveModule(b));
    ASSERT_EQ(cat.GetSize(), 2);
    EXPECT_EQ(cat.GetAt(0), a);
    EXPECT_EQ(cat.GetAt(1), c);
    // After the removal the count is 2, so the new module gets 100 + 2 = 102, the same number c
    // already has.
    EXPECT_EQ(cat.AddModule(kTypeVipReal)->GetTelegramId(), 102); // duplicates are how numbering works
    // A generic module adds 200 to the count of 3, which gives 203.
    EXPECT_EQ(cat.AddModule(kTypeVipGeneric)->GetTelegramId(), 203);
}

TEST(Interface, RemovingAModuleNotHeldDisconnectsItOnly)
{
    UseFakeFactory fake;
    CInterface cat("VIP", 2);
    cat.AddModule(kTypeVipInt);
    wbtest::ShutdownFirst<FakeModule> stranger(nullptr, kTypeVipInt);
    stranger.m_bConnected = 1;
    stranger.m_strState = kStateConnected;
    // Removing a module the list does not hold still returns true. It disconnects that module and
    // leaves the list as it was; null returns true as well.
    EXPECT_TRUE(cat.RemoveModule(&stranger));
    EXPECT_EQ(stranger.m_bConnected, 0u);
    EXPECT_EQ(stranger.GetState(), kStateDisconnected);
    EXPECT_EQ(cat.GetSize(), 1);
    EXPECT_TRUE(cat.RemoveModule(nullptr));
    EXPECT_EQ(cat.Find(nullptr), -1);
    EXPECT_EQ(cat.Find(&stranger), -1);
}

TEST(Interface, EmptyCategoryRecord)
{
    CInterface cat("EGD", 7);
    wb::Archive ar;
    cat.Serialize(ar);
    // Version 1, caption length 3, "EGD", image 7 and a module count of 0, with no module records.
    EXPECT_EQ(ar.Buffer(), FromHex("01000000 03 454744 07000000 00000000"));

    CInterface loaded;
    // Before reading, a category has image 2 and no name; reading replaces both.
    EXPECT_EQ(loaded.m_nImage, 2);
    EXPECT_EQ(loaded.m_strName, "");
    wb::Archive in(ar.Buffer().data(), ar.Buffer().size());
    loaded.Serialize(in);
    EXPECT_EQ(loaded.m_strName, "EGD");
    EXPECT_EQ(loaded.m_nImage, 7);
    EXPECT_TRUE(in.AtEnd());
}

TEST(Interface, RecordWithARefusedTypeFailsWithTheOffset)
{
    UseFakeFactory fake;
    // One VIP integer record (42 bytes with its type id), then a type 13.
    const auto record = FromHex("01000000 03 564950 02000000 02000000"
                                "01000000 02000000 09 6C6F63616C686F7374 89130000 00000000 00000000"
                                "64000000 00000000 20000000"
                                "0D000000 02000000 09 6C6F63616C686F7374 89130000 00000000 00000000"
                                "64000000 00000000 20000000");
    CInterface cat;
    wb::Archive in(record.data(), record.size());
    try {
        cat.Serialize(in);
        FAIL() << "type 13 was accepted";
    } catch (const wb::ArchiveError& e) {
        // 16 bytes of head (4 version, 1 length, 3 caption, 4 image, 4 count) plus the 42-byte
        // first record put the offset at the second record's type id.
        EXPECT_EQ(e.Offset(), 16u + 42u);
        EXPECT_NE(std::string(e.what()).find("module type 13"), std::string::npos) << e.what();
    }
    // The module read before the failure stays in the category.
    ASSERT_EQ(cat.GetSize(), 1);
    EXPECT_EQ(cat.GetAt(0)->m_nPort, 5001u);
}
