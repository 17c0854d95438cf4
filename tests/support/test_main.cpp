// Test entry point: a Qt application object exists for every test, so socket
// notifiers, queued calls and widgets all work. Widget test programs link
// Qt Widgets and get a QApplication; the others a QCoreApplication.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef WB_TEST_WIDGETS
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {

// Every temporary file of a test program goes into one directory of its own,
// wbtest-<pid>-XXXXXX: TMPDIR points there, and TempDir, QTemporaryDir and
// the tools the tests run all honour it. The program removes it when it ends.
// One that is killed (a time limit, a sanitizer's abort, a crash) cannot, nor
// can the objects that own the files inside; so each program first removes
// the directories of programs that are gone.
class TemporaryRoot {
public:
    TemporaryRoot()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return;
        RemoveOrphans(base);
        m_dir.emplace(base, "wbtest-" + std::to_string(::getpid()));
        if (m_dir->path().empty())
            return;
        ::setenv("TMPDIR", m_dir->path().c_str(), 1);
        // Qt wants a runtime directory of the user's own; without one it
        // makes one and says so in a line for every program, at every test
        // listing of the build too.
        const std::string runtime = m_dir->path() + "/runtime";
        if (!std::getenv("XDG_RUNTIME_DIR") && ::mkdir(runtime.c_str(), 0700) == 0)
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;

private:
    // Only names this class makes, and only when no process has that id any
    // more (one that does, even another program, keeps its directory).
    static void RemoveOrphans(const std::filesystem::path& base)
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("wbtest-", 0) != 0)
                continue;
            const size_t dash = name.find('-', 7);
            if (dash == std::string::npos || dash == 7 || name.size() != dash + 7 ||
                name.find_first_not_of("0123456789", 7) != dash)
                continue;
            const long pid = std::strtol(name.c_str() + 7, nullptr, 10);
            if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
                continue;
            std::error_code ignored;
            std::filesystem::remove_all(e.path(), ignored);
        }
    }

    std::optional<wbtest::TempDir> m_dir; // removed with everything in it at exit
};

} // namespace

int main(int argc, char** argv)
{
    TemporaryRoot temporaryRoot; // before the application, which may read TMPDIR
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TestApp app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
