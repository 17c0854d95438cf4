// The raw-frame access probe, and what the modules do without that access.
// The no-access case runs in a child process started without CAP_NET_RAW.
#include "engine/GCom.h"
#include "engine/PacketDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Both injected answers are tried in turn, and each time the return value of EnsurePacketDriver
// and the global g_bPacketDriverUsable must follow the probe, while the restart flag is always
// cleared.
TEST(PacketAccess, ProbeIsInjectableAndNeverAsksForARestart)
{
    for (bool injected : {false, true}) {
        SetPacketDriverProbe([injected] { return injected; });
        // Starting the flag at true makes the check mean something: EnsurePacketDriver has to
        // write false itself.
        bool restart = true;
        EXPECT_EQ(EnsurePacketDriver(&restart), injected);
        EXPECT_FALSE(restart);
        EXPECT_EQ(g_bPacketDriverUsable, injected);
    }
    // An empty function puts the real probe back, so the injected one does not carry over into
    // later tests.
    SetPacketDriverProbe({});
    if (::geteuid() != 0)
        GTEST_SKIP() << "the real probe needs root";
    bool restart = true;
    EXPECT_TRUE(EnsurePacketDriver(&restart));
    EXPECT_FALSE(restart);
}

TEST(PacketAccess, WithoutRawAccessTheProbeSaysNoAndStartsFailCleanly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop CAP_NET_RAW for a child";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, a failed prctl exits with 90 and a failed exec with 91. The exec runs this
    // same test binary with a filter that names only the disabled child test below.
    if (child == 0) {
        // Out of the bounding set, the capability is gone after exec even for root.
        if (::prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0)
            ::_exit(90);
        ::execl("/proc/self/exe", "packet_access_child", "--gtest_filter=NoRawAccess.DISABLED_Child",
                "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        ::_exit(91);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    // WNOHANG polling every 10 ms for up to 60 seconds keeps a hung child from hanging the whole
    // run.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // polling the child's exit
    // On timeout the child is killed and then reaped with a blocking waitpid, so no zombie is left
    // behind.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's output above";
}

// Runs only as the child above.
TEST(NoRawAccess, DISABLED_Child)
{
    // Opening a packet socket directly first proves the capability is really gone; otherwise the
    // checks below would prove nothing.
    const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
    ASSERT_LT(fd, 0) << "CAP_NET_RAW is still there";
    EXPECT_EQ(errno, EPERM);

    bool restart = true;
    EXPECT_FALSE(EnsurePacketDriver(&restart));
    EXPECT_FALSE(restart);
    EXPECT_FALSE(g_bPacketDriverUsable);

    CEthernetModule raw(nullptr);
    raw.m_strAdapterDevice = "lo";
    raw.Start();
    EXPECT_EQ(raw.GetError(), "Open : Operation not permitted");
    EXPECT_EQ(raw.GetState(), kStateDisconnected);
    EXPECT_EQ(raw.m_bRunning, 0);

    // As with the raw module, Start must fail with the errno text after "Open : " and leave the
    // module unconnected.
    CGComModule gcom(nullptr);
    gcom.m_strAdapterDevice = "lo";
    // The stored bytes are taken before and after the failed Start to show that the failure
    // changes no saved setting.
    wb::Archive before;
    gcom.Serialize(before);
    gcom.Start();
    EXPECT_EQ(gcom.GetError(), "Open : Operation not permitted");
    EXPECT_EQ(gcom.m_bConnected, 0u);
    EXPECT_FALSE(gcom.IsAdapterOpen());
    wb::Archive after;
    gcom.Serialize(after);
    EXPECT_EQ(before.Buffer(), after.Buffer()) << "what the document stores is untouched";
}
