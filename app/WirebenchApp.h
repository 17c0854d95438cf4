#pragma once
// The application object: start-up checks, the title with the product
// version, the recent files, the timer service's lifetime, the document
// with its main frame, and the about box.
#include "platform/ProcessSetup.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CWirebenchDoc;
class RecentFiles;
class SdiController;

// "Wirebench " + version, at most 255 characters; "Wirebench" for none.
QString MakeTitle(const char* version);

class CWirebenchApp {
public:
    CWirebenchApp();
    ~CWirebenchApp();

    // Injectable start-up steps (tests).
    std::function<bool()> socketInit = wb::InitSockets;
    // Whether raw Ethernet frames can be sent; *pbRestart asks to end quietly.
    std::function<bool(bool* pbRestart)> packetProbe;
    std::function<std::unique_ptr<CWirebenchDoc>()> makeDocument;
    std::unique_ptr<RecentFiles> recentFiles; // made in InitInstance when not given

    // args: the program's arguments without the program name. False ends
    // the program (a message has been shown where there is something to say).
    bool InitInstance(const QStringList& args);
    // Clears the document while the frame exists, then the frame, then
    // stops the timer service (waiting for running ticks).
    void ExitInstance();

    SdiController* Controller() const { return m_controller.get(); }

    QString m_szTitle;

private:
    class Notifier;
    std::unique_ptr<Notifier> m_notifier;
    bool m_bTimerService = false;
    std::unique_ptr<SdiController> m_controller;
};
