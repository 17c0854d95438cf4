// The one-descriptor watch behind every socket: a ready socket is reported to
// its own client only, also when its descriptor number is handed out again
// within the same turn; a flood of ready sockets is reported a bounded batch
// per turn; sockets that leave the set are not reported again.
#include "EventLoop.h"
#include "platform/SocketWatch.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Counts its reports; may act on each.
struct Counter {
    int readable = 0;
    int writable = 0;
    std::function<void()> onReadable;

    bool Watch(int fd, bool read, bool write)
    {
        return wb::SocketWatch::ForThisThread().Watch(fd, this, read, write, [this](wb::SocketWatch::Ready what) {
            if (what == wb::SocketWatch::Ready::Write) {
                ++writable;
                return;
            }
            ++readable;
            if (onReadable)
                onReadable();
        });
    }
};

// A connected local pair: what is written to `far` makes `near` readable.
struct Pair {
    int near = -1, far = -1;
    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~Pair()
    {
        for (int fd : {near, far})
            if (fd >= 0)
                ::close(fd);
    }
    void MakeReadable() const { EXPECT_EQ(::write(far, "x", 1), 1); }
};

} // namespace

TEST(SocketWatch, ADescriptorNumberReusedWithinOneTurnGetsNoneOfTheOldSocketsReports)
{
    wb::SocketWatch& watch = wb::SocketWatch::ForThisThread();
    Pair first, second, spare;
    Counter a, b, c;
    int reused = -1;
    // Both are ready in the same turn. Whichever is reported first closes
    // the other, and a new descriptor takes the other's number (the system
    // hands out the lowest free one) and is watched for reading: the closed
    // one's report of this turn must reach nobody.
    auto closeOther = [&](int& otherFd) {
        if (reused >= 0)
            return;
        watch.Forget(otherFd);
        ::close(otherFd);
        reused = ::dup(spare.near);
        EXPECT_EQ(reused, otherFd);
        otherFd = -1;
        EXPECT_TRUE(c.Watch(reused, true, false));
    };
    auto drain = [](int fd) {
        char byte;
        while (::read(fd, &byte, 1) == 1) {
        }
    };
    a.onReadable = [&] {
        drain(first.near);
        closeOther(second.near);
    };
    b.onReadable = [&] {
        drain(second.near);
        closeOther(first.near);
    };
    ASSERT_TRUE(a.Watch(first.near, true, false));
    ASSERT_TRUE(b.Watch(second.near, true, false));
    first.MakeReadable();
    second.MakeReadable();
    ASSERT_TRUE(wbtest::WaitFor([&] { return reused >= 0; }));
    wbtest::Pump(std::chrono::milliseconds(50));
    EXPECT_EQ(a.readable + b.readable, 1) << "the closed socket was reported after all";
    EXPECT_EQ(c.readable, 0) << "the new descriptor on the reused number got the old one's report";
    spare.MakeReadable();
    EXPECT_TRUE(wbtest::WaitFor([&] { return c.readable > 0; })) << "the new descriptor is watched";
    for (int fd : {first.near, second.near, reused})
        if (fd >= 0)
            watch.Forget(fd);
    ::close(reused);
}

TEST(SocketWatch, AFloodOfReadySocketsIsReportedABoundedBatchPerTurn)
{
    wb::SocketWatch& watch = wb::SocketWatch::ForThisThread();
    const int n = wb::SocketWatch::kEventsPerTurn + 100;
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<Counter> clients(size_t(n), Counter{});
    int reported = 0;
    for (int i = 0; i < n; ++i) {
        pairs.push_back(std::make_unique<Pair>());
        ASSERT_GE(pairs.back()->near, 0);
        // Each reads nothing and stops watching: reported once.
        clients[size_t(i)].onReadable = [&, fd = pairs.back()->near] {
            ++reported;
            watch.Forget(fd);
        };
        ASSERT_TRUE(clients[size_t(i)].Watch(pairs.back()->near, true, false));
        pairs.back()->MakeReadable();
    }
    // Single turns of the event loop until the first batch came.
    for (int turn = 0; turn < 1000 && reported == 0; ++turn) {
        QCoreApplication::processEvents();
        if (reported == 0)
            QThread::usleep(200);
    }
    ASSERT_GT(reported, 0);
    EXPECT_LE(reported, wb::SocketWatch::kEventsPerTurn) << "one turn took more than a batch";
    ASSERT_TRUE(wbtest::WaitFor([&] { return reported == n; })) << "the rest come in the next turns";
    wbtest::Pump(std::chrono::milliseconds(30));
    EXPECT_EQ(reported, n) << "a socket out of the set was reported again";
    EXPECT_EQ(watch.WatchedCount(), 0u);
}

TEST(SocketWatch, ReportsReadingAndWritingAsArmed)
{
    wb::SocketWatch& watch = wb::SocketWatch::ForThisThread();
    Pair p;
    Counter k;
    ASSERT_TRUE(k.Watch(p.near, false, true)); // writable at once
    ASSERT_TRUE(wbtest::WaitFor([&] { return k.writable > 0; }));
    ASSERT_TRUE(k.Watch(p.near, true, false)); // now reading only
    wbtest::Pump(std::chrono::milliseconds(30));
    const int writes = k.writable;
    EXPECT_EQ(k.readable, 0);
    p.MakeReadable();
    ASSERT_TRUE(wbtest::WaitFor([&] { return k.readable > 0; }));
    EXPECT_EQ(k.writable, writes) << "writability reported while only reading was armed";
    watch.Forget(p.near);
    const int reads = k.readable;
    p.MakeReadable();
    wbtest::Pump(std::chrono::milliseconds(30));
    EXPECT_EQ(k.readable, reads) << "reported after it was forgotten";
}
