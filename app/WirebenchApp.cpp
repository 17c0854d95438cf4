#include "app/WirebenchApp.h"

#include "app/MainFrame.h"
#include "app/MessageBox.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "document/WirebenchDoc.h"
#include "engine/PacketDriver.h"
#include "engine/UserNotifier.h"
#include "platform/TimerService.h"
#include "views/FormRegistry.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>

// The engine's few messages to the user, as message boxes.
class CWirebenchApp::Notifier : public IUserNotifier {
public:
    void ShowError(const std::string& text) override
    {
        WbMessageBox(QMessageBox::Critical, QString::fromStdString(text));
    }
};

QString MakeTitle(const char* version)
{
    if (!version || !*version)
        return QStringLiteral("Wirebench");
    return (QStringLiteral("Wirebench ") + QString::fromLatin1(version)).left(255);
}

CWirebenchApp::CWirebenchApp()
    : packetProbe(EnsurePacketDriver), makeDocument([] { return std::make_unique<CWirebenchDoc>(); })
{
}

CWirebenchApp::~CWirebenchApp() { ExitInstance(); }

bool CWirebenchApp::InitInstance(const QStringList& args)
{
    if (!socketInit || !socketInit()) {
        WbMessageBox(QMessageBox::Critical, QStringLiteral("Windows sockets initialization failed."));
        return false;
    }
    m_szTitle = MakeTitle(WIREBENCH_PRODUCT_VERSION);

    QCoreApplication::setOrganizationName(QStringLiteral("Wirebench"));
    QCoreApplication::setApplicationName(QStringLiteral("Wirebench"));
    if (!recentFiles)
        recentFiles = std::make_unique<RecentFiles>();

    bool bRestart = false;
    g_bPacketDriverUsable = packetProbe && packetProbe(&bRestart);
    if (bRestart)
        return false;

    m_notifier = std::make_unique<Notifier>();
    SetUserNotifier(m_notifier.get());

    // The timer service exists before the first module and ends after the
    // last one.
    wb::TimerService::Instance();
    m_bTimerService = true;

    m_controller = std::make_unique<SdiController>(makeDocument(), m_szTitle, g_bPacketDriverUsable,
                                                   recentFiles.get());
    // The forms this build has, before the first document shows one.
    m_controller->Frame()->SetViewFactory(&CreateProgramForm);
    // The program ends with its window. Not left to Qt's "last window
    // closed": a window shown after the frame (a message box) would keep an
    // event loop alive, with the modules sending and nothing on screen.
    // Leaving every loop also makes any later box return at once.
    QObject::connect(m_controller->Frame(), &CMainFrame::closed, m_controller->Frame(),
                     [] { QCoreApplication::exit(0); });
    // The first argument names the document; further ones are ignored.
    const bool ok = args.isEmpty() ? m_controller->NewDocument()
                                   : m_controller->OpenFile(QDir::current().absoluteFilePath(args.first()));
    if (!ok) {
        ExitInstance();
        return false;
    }
    m_controller->Frame()->show();
    return true;
}

void CWirebenchApp::ExitInstance()
{
    if (m_controller) {
        m_controller->Shutdown();
        m_controller.reset();
    }
    if (m_notifier) {
        SetUserNotifier(nullptr);
        m_notifier.reset();
    }
    if (m_bTimerService) {
        wb::TimerService::ShutdownInstance();
        m_bTimerService = false;
    }
}
