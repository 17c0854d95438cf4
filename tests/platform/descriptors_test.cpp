// Descriptor limits: the start-up raise and the reserve that sockets leave.
#include "platform/AsyncSocket.h"
#include "platform/Descriptors.h"
#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

TEST(Descriptors, RaiseTakesTheSoftLimitToTheHardOne)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 512)
        GTEST_SKIP() << "hard limit " << saved.rlim_max;
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const long raised = wb::RaiseDescriptorLimit();
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(raised, long(saved.rlim_max));
}

TEST(Descriptors, SocketsLeaveTheReserveFree)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Above the highest descriptor in use: three sockets, then the reserve.
    // (Free numbers below it are taken by sockets first.)
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(e.path().filename().string()));
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(highest + 1 + 3 + wb::kDescriptorReserve);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    std::vector<std::unique_ptr<wb::AsyncSocket>> sockets;
    int refusedWith = 0;
    for (int i = 0; i < 4096 && refusedWith == 0; ++i) {
        auto s = std::make_unique<wb::AsyncSocket>();
        if (s->Create())
            sockets.push_back(std::move(s));
        else
            refusedWith = wb::LastSocketError();
    }
    // What the sockets left is there for anyone else.
    std::vector<int> files;
    for (int i = 0; i < wb::kDescriptorReserve; ++i)
        files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_GE(sockets.size(), 3u);
    EXPECT_EQ(refusedWith, wb::kWsaEMFILE);
    for (int fd : files) {
        EXPECT_GE(fd, 0);
        ::close(fd);
    }
}
