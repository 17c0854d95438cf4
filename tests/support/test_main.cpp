// Test entry point: a Qt application object exists for every test, so socket
// notifiers, queued calls and widgets all work. Widget test programs link
// Qt Widgets and get a QApplication; the others a QCoreApplication.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <csignal>
#include <clocale>

#ifdef WB_TEST_WIDGETS
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TestApp app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
