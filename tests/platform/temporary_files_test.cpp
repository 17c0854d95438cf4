// Test programs leave no temporary files behind: each keeps them in a
// directory of its own, and one that is killed has its directory removed by
// the next test program that starts.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kChildVariable = "WB_TEMPORARY_FILES_CHILD";

struct ChildRun {
    std::string output;
    int status = -1;
};

// Runs this program again with `filter`, `childValue` in kChildVariable;
// its standard output, and how it ended. Bounded: a child that outlives
// 30 s is killed.
ChildRun RunSelf(const std::string& filter, const std::string& childValue)
{
    ChildRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + childValue);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filterArg = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break; // the child has closed its output: ended
        run.output.append(buf, size_t(n));
    }
    ::close(out[0]);
    while (::waitpid(pid, &run.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &run.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return run;
}

// The value after "<key> " on a line of `text`.
std::string Field(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + " ");
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size() + 1;
    return text.substr(from, text.find('\n', from) - from);
}

bool Inside(const std::string& path, const std::string& dir)
{
    return !dir.empty() && path.rfind(dir + "/", 0) == 0;
}

} // namespace

// The child side: runs only when the tests below start it.
TEST(TemporaryFiles, ChildSide)
{
    const char* role = std::getenv(kChildVariable);
    if (!role)
        GTEST_SKIP() << "runs in a child process of the tests below";
    if (std::string(role) != "killed")
        return; // a program that only starts and ends
    wbtest::TempDir dir;
    std::FILE* f = std::fopen(dir.file("dump.hex").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<char> bytes(1 << 20, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::printf("dir %s\n", dir.path().c_str());
    std::fflush(stdout);
    ::raise(SIGKILL); // as a time limit ends it: no destructor runs
}

TEST(TemporaryFiles, AProgramKeepsThemInADirectoryOfItsOwn)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    const std::string root = tmp;
    const std::string name = std::filesystem::path(root).filename().string();
    EXPECT_EQ(name.rfind("wbtest-" + std::to_string(::getpid()) + "-", 0), 0u) << root;
    EXPECT_TRUE(std::filesystem::is_directory(root));

    wbtest::TempDir mine;
    QTemporaryDir qt;
    EXPECT_TRUE(Inside(mine.path(), root)) << mine.path();
    EXPECT_TRUE(Inside(qt.path().toStdString(), root)) << qt.path().toStdString();
    EXPECT_TRUE(Inside(QDir::tempPath().toStdString() + "/x", root)) << QDir::tempPath().toStdString();
}

TEST(TemporaryFiles, AKilledProgramsFilesGoWhenTheNextProgramStarts)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    const ChildRun killed = RunSelf("TemporaryFiles.ChildSide", "killed");
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
        << "status " << killed.status << ": " << killed.output;
    const std::string dir = Field(killed.output, "dir");
    ASSERT_FALSE(dir.empty()) << killed.output;
    ASSERT_TRUE(std::filesystem::exists(dir + "/dump.hex")) << "the killed program could not clean up";

    const ChildRun next = RunSelf("TemporaryFiles.ChildSide", "plain");
    ASSERT_TRUE(WIFEXITED(next.status) && WEXITSTATUS(next.status) == 0) << "status " << next.status;
    EXPECT_FALSE(std::filesystem::exists(dir)) << "left behind: " << dir;
}
