// Wirebench: the program.
#include "app/WirebenchApp.h"
#include "controls/PanelCacheStyle.h"
#include "platform/Descriptors.h"
#include "platform/ProcessSetup.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    // Without a display Qt would only abort with a note about plugins; say
    // plainly what is missing and how to run anyway.
    if (!wb::HaveDisplay()) {
        std::fprintf(stderr,
                     "wirebench: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Run it in a desktop session, or under a virtual X server:\n"
                     "    xvfb-run -a -s \"-screen 0 1280x1024x24\" %s [file.tcp]\n",
                     argv[0]);
        return 2;
    }
    wb::RaiseDescriptorLimit(); // thousands of peers need thousands of descriptors
    // The event dispatcher stays Qt's default (glib's), measured against Qt's
    // own (QT_NO_GLIB=1) with bench/reconnect: see bench/README.md.
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationDisplayName(QString());
    // Forms repaint dozens of framed edits at every refresh and switch.
    CPanelCacheStyle::Install();

    QStringList args = QApplication::arguments();
    args.removeFirst();

    int rc = 1;
    {
        CWirebenchApp theApp;
        if (theApp.InitInstance(args))
            rc = app.exec();
        theApp.ExitInstance();
    }
    return rc;
}
