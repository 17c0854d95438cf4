// The status bar's CAP, NUM and SCRL indicators follow the lock keys: read
// again when a lock key is released in the main window and when the window
// is activated (a key may have been pressed while another one had the
// focus). The lock state comes from a private X server, whatever Qt draws on.
#include "ShellTestSupport.h"

#include "EventLoop.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Last: Xlib's macros (None, Bool, KeyPress..) clash with names in the
// headers above.
#include "PrivateXServer.h"
#include <X11/XKBlib.h>

using namespace shelltest;

namespace {

class LockIndicators : public ::testing::Test {
protected:
    // One server for the program: the indicators' reader keeps its
    // connection to the display it first found for the whole run.
    static void SetUpTestSuite()
    {
        if (!wbtest::HaveXvfb())
            return;
        s_x = std::make_unique<wbtest::PrivateXDisplay>();
        if (s_x->Display())
            ::setenv("DISPLAY", s_x->Name().c_str(), 1);
    }
    static void TearDownTestSuite() { s_x.reset(); }

    void SetUp() override
    {
        if (!wbtest::HaveXvfb())
            GTEST_SKIP() << "no Xvfb to run an X server";
        ASSERT_TRUE(s_x && s_x->Display()) << "no private X server came up in three attempts";
        SetLocks(0);
    }

    // Sets the server's locked modifiers: LockMask is Caps Lock.
    static void SetLocks(unsigned mask)
    {
        XkbLockModifiers(s_x->Display(), XkbUseCoreKbd, LockMask, mask);
        XSync(s_x->Display(), False);
    }
    static bool Lit(const Shell& s, const char* name)
    {
        auto* label = s.frame()->findChild<QLabel*>(QStringLiteral("indicator") + QLatin1String(name));
        return label && label->isEnabled();
    }

    static std::unique_ptr<wbtest::PrivateXDisplay> s_x;
};
std::unique_ptr<wbtest::PrivateXDisplay> LockIndicators::s_x;

} // namespace

TEST_F(LockIndicators, FollowALockKeyReleasedInTheWindow)
{
    Shell s;
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    QWindow* window = s.frame()->windowHandle();
    EXPECT_FALSE(Lit(s, "CAP"));

    // The key goes to the window as the platform delivers it, to whichever
    // widget has the focus.
    SetLocks(LockMask);
    QTest::keyRelease(window, Qt::Key_CapsLock);
    EXPECT_TRUE(Lit(s, "CAP"));
    EXPECT_FALSE(Lit(s, "NUM"));
    EXPECT_FALSE(Lit(s, "SCRL"));

    s.tree()->setFocus();
    SetLocks(0);
    QTest::keyRelease(window, Qt::Key_CapsLock);
    EXPECT_FALSE(Lit(s, "CAP"));
}

TEST_F(LockIndicators, AreReadAgainWhenTheWindowIsActivated)
{
    Shell s;
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.frame()));
    EXPECT_FALSE(Lit(s, "CAP"));

    // Caps Lock pressed while another window has the focus, which then goes.
    auto other = std::make_unique<QWidget>();
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    SetLocks(LockMask);
    other.reset();
    s.frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.frame()));
    EXPECT_TRUE(wbtest::WaitFor([&] { return Lit(s, "CAP"); }));
}
