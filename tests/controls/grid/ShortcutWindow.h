#pragma once
// A main window whose action has a window-wide shortcut, around a central
// widget, shown and active: what the grid and its editor must not lose keys to.
#include <QAction>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace gridtest {

struct ShortcutWindow {
    QMainWindow win;
    int fired = 0;

    ShortcutWindow(const QKeySequence& shortcut, QWidget* central)
    {
        auto* act = new QAction("Command", &win);
        act->setShortcut(shortcut);
        win.addAction(act);
        QObject::connect(act, &QAction::triggered, [this] { ++fired; });
        win.setCentralWidget(central);
        win.resize(300, 200);
        win.show();
        win.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&win));
    }
};

} // namespace gridtest
