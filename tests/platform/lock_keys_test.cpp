/*
 * Checks that ReadLockKeys reports the Caps Lock state of the X server named by DISPLAY. It runs
 * on a private Xvfb server whose lock state the test sets through XKB.
 */
#include "platform/LockKeys.h"

#include <gtest/gtest.h>

#include "PrivateXServer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>

TEST(LockKeys, FollowTheServersLockState)
{
    if (!wbtest::HaveXvfb())
        GTEST_SKIP() << "no Xvfb to run an X server";
    wbtest::PrivateXDisplay x;
    ::Display* d = x.Display();
    ASSERT_NE(d, nullptr) << "no private X server came up in three attempts";
    ::setenv("DISPLAY", x.Name().c_str(), 1);

    wb::LockKeys keys;
    ASSERT_TRUE(wb::ReadLockKeys(keys));
    EXPECT_FALSE(keys.caps);

    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask); // Caps Lock on
    // XSync waits until the server has applied the lock before the state is read.
    XSync(d, False);
    ASSERT_TRUE(wb::ReadLockKeys(keys));
    EXPECT_TRUE(keys.caps);
    // Locking Caps leaves Scroll Lock off.
    EXPECT_FALSE(keys.scroll);

    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
    XSync(d, False);
    ASSERT_TRUE(wb::ReadLockKeys(keys));
    EXPECT_FALSE(keys.caps);
}
