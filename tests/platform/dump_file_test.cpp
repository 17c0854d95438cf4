/*
 * Checks wb::DumpFile. CreateNew only makes files that do not exist yet, and reports Made,
 * NameTaken or Failed, with an errno value in err. Write returns 0 or an errno value, so a failed
 * write is reported rather than lost.
 */
#include "platform/DumpFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

TEST(DumpFile, MadeNewOnlyAndTakesBytesInOrder)
{
    wbtest::TempDir dir;
    int err = -1;
    wb::DumpFile f;
    EXPECT_FALSE(f.IsOpen());
    // With no file open, Write returns EBADF rather than 0.
    EXPECT_EQ(f.Write("x", 1), EBADF) << "nothing is written without a file";

    ASSERT_EQ(f.CreateNew(dir.file("a.hex"), err), wb::DumpFile::Create::Made);
    EXPECT_EQ(err, 0);
    const auto first = wbtest::RandomBytes(100000, 1), second = wbtest::RandomBytes(3, 2);
    EXPECT_EQ(f.Write(first.data(), first.size()), 0);
    EXPECT_EQ(f.Write(second.data(), second.size()), 0);
    // A zero-length write with a null pointer counts as success.
    EXPECT_EQ(f.Write(nullptr, 0), 0);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    auto both = first;
    both.insert(both.end(), second.begin(), second.end());
    // The file holds both writes back to back, in call order.
    EXPECT_EQ(wbtest::ReadFile(dir.file("a.hex")), both);

    // An existing name is left as it is.
    wbtest::Touch(dir.file("b.hex"));
    EXPECT_EQ(f.CreateNew(dir.file("b.hex"), err), wb::DumpFile::Create::NameTaken);
    EXPECT_FALSE(f.IsOpen());
    // A refused name leaves that file's content as it was.
    EXPECT_EQ(wbtest::ReadFile(dir.file("b.hex")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    EXPECT_EQ(f.CreateNew(dir.file("missing/c.hex"), err), wb::DumpFile::Create::Failed);
    // A missing directory fails with ENOENT in err.
    EXPECT_EQ(err, ENOENT);
    EXPECT_FALSE(f.IsOpen());
}

TEST(DumpFile, AFullDiskIsAnErrorNotASilentLoss)
{
    wb::DumpFile f;
    // Adopt takes an already opened descriptor; writes to /dev/full always fail with ENOSPC.
    f.Adopt(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("abc", 3), ENOSPC);
}

TEST(DumpFile, NamesMayBeAsLongAsTheSystemTakes)
{
    wbtest::TempDir dir;
    const size_t longest = wb::DumpFile::MaxNameLength();
    ASSERT_GE(longest, 14u);
    int err = 0;
    wb::DumpFile f;
    EXPECT_EQ(f.CreateNew(dir.file(std::string(longest, 'n')), err), wb::DumpFile::Create::Made);
    // One byte past the limit fails with ENAMETOOLONG rather than being cut short.
    EXPECT_EQ(f.CreateNew(dir.file(std::string(longest + 1, 'n')), err), wb::DumpFile::Create::Failed);
    EXPECT_EQ(err, ENAMETOOLONG);
}
